# Sound file headers from outside: WAV parsing and conversion, MP3 frame search.
pw_add_fuzzer(fuzz_audio_formats SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/audio_formats_fuzz.cpp
  LIBS pw_audio pw_audio_fake)
