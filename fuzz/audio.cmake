# Sound files from outside: WAV parsing and conversion, MP3 frame search, Ogg Vorbis decoding.
pw_add_fuzzer(fuzz_audio_formats SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/audio_formats_fuzz.cpp
  LIBS pw_audio pw_audio_fake)
# Seeds: small Ogg Vorbis files of our own (sox: a pluck, noise, a tone then a square wave).
file(COPY audio/corpus/pluck-stereo.ogg audio/corpus/noise-mono.ogg audio/corpus/tone-click.ogg
     DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/corpus-fuzz_audio_formats)
