# Decoder and trampoline builder against random machine code. The code under
# test is compiled into each target with coverage instrumentation.
pw_add_fuzzer(decoder_fuzzer
  SOURCES host/decoder_fuzzer.cpp ${PW_ROOT}/src/host/decoder.cpp)
pw_add_fuzzer(trampoline_fuzzer
  SOURCES host/trampoline_fuzzer.cpp ${PW_ROOT}/src/host/decoder.cpp ${PW_ROOT}/src/host/trampoline.cpp
          ${PW_ROOT}/src/host/fake/hook_system_fake.cpp)
foreach(f decoder_fuzzer trampoline_fuzzer)
  target_compile_options(${f} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
