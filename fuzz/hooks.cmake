# Decoder and trampoline builder against random machine code.
pw_add_fuzzer(decoder_fuzzer
  SOURCES hooks/decoder_fuzzer.cpp ${PW_ROOT}/src/hooks/decoder.cpp)
pw_add_fuzzer(trampoline_fuzzer
  SOURCES hooks/trampoline_fuzzer.cpp ${PW_ROOT}/src/hooks/decoder.cpp ${PW_ROOT}/src/hooks/trampoline.cpp
          ${PW_ROOT}/src/hooks/fake/hook_system_fake.cpp)
