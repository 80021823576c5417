# Instruction decoding speed on real 32-bit code (the corpus built in tests/host).
pw_add_benchmark(host_decoder_bench
  SOURCES host/decoder_bench.cpp
  LIBS pw_host_engine pw_host_system_fake)
add_dependencies(host_decoder_bench host_x86_corpus)
target_compile_definitions(host_decoder_bench PRIVATE PW_X86_CORPUS="${CMAKE_BINARY_DIR}/tests/host/x86_corpus.bin")
