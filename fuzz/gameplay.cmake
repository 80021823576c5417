# Beatmap loader and score file reader: outside input that must never stop the host.
# The code under test is compiled here once more with coverage instrumentation,
# so that libFuzzer is guided by it; linked ahead of pw_core, it stands in for
# the copies there.
add_library(pw_gameplay_fuzzed STATIC
  ${PW_ROOT}/src/gameplay/chart_data.cpp
  ${PW_ROOT}/src/gameplay/beatmap_loader.cpp
  ${PW_ROOT}/src/gameplay/song_timeline.cpp
  ${PW_ROOT}/src/gameplay/lane_input.cpp
  ${PW_ROOT}/src/gameplay/chart_play.cpp
  ${PW_ROOT}/src/gameplay/dance.cpp
  ${PW_ROOT}/src/gameplay/dance_values.cpp
  ${PW_ROOT}/src/scores/score_store.cpp)
target_compile_options(pw_gameplay_fuzzed PRIVATE -fsanitize=fuzzer-no-link)
target_link_libraries(pw_gameplay_fuzzed PUBLIC pw_json)
target_include_directories(pw_gameplay_fuzzed PUBLIC ${PW_ROOT}/src)

pw_add_fuzzer(beatmap_load_fuzzer
  SOURCES gameplay/beatmap_load_fuzzer.cpp
  LIBS pw_gameplay_fuzzed pw_core pw_fake pw_fake_audio)
pw_add_fuzzer(score_read_fuzzer
  SOURCES gameplay/score_read_fuzzer.cpp
  LIBS pw_gameplay_fuzzed pw_core pw_fake)
# Seeds: a plain and a full chart, and a written score file.
file(COPY gameplay/corpus/minimal.json gameplay/corpus/full.json
     DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/corpus-beatmap_load_fuzzer)
file(COPY gameplay/corpus/score.json DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/corpus-score_read_fuzzer)
