# Decoder and trampoline builder against random machine code.
pw_add_fuzzer(decoder_fuzzer
  SOURCES host/decoder_fuzzer.cpp ${PW_ROOT}/src/host/decoder.cpp)
pw_add_fuzzer(trampoline_fuzzer
  SOURCES host/trampoline_fuzzer.cpp ${PW_ROOT}/src/host/decoder.cpp ${PW_ROOT}/src/host/trampoline.cpp
          ${PW_ROOT}/src/host/fake/hook_system_fake.cpp)
