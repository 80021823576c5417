# Beatmap loader and score file reader: outside input that must never stop the host.
pw_add_fuzzer(beatmap_load_fuzzer
  SOURCES gameplay/beatmap_load_fuzzer.cpp
  LIBS pw_core pw_fake pw_fake_audio)
pw_add_fuzzer(score_read_fuzzer
  SOURCES gameplay/score_read_fuzzer.cpp
  LIBS pw_core pw_fake)
# Seeds: a plain and a full chart, and a written score file.
file(COPY gameplay/corpus/minimal.json gameplay/corpus/full.json
     DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/corpus-beatmap_load_fuzzer)
file(COPY gameplay/corpus/score.json DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/corpus-score_read_fuzzer)
