# The catalogue's one-pass metadata reader, checked against the JSON library.
pw_add_fuzzer(beatmap_metadata_fuzzer
  SOURCES screens/beatmap_metadata_fuzzer.cpp ${PW_ROOT}/src/screens/menu/beatmap_metadata.cpp
  LIBS pw_json)
