# Instruction decoding speed on real 32-bit code (the corpus built in tests/hooks).
pw_add_benchmark(host_decoder_bench
  SOURCES hooks/decoder_bench.cpp
  LIBS pw_hook_engine pw_hook_system_fake)
add_dependencies(host_decoder_bench hooks_x86_corpus)
target_compile_definitions(host_decoder_bench PRIVATE PW_X86_CORPUS="${CMAKE_BINARY_DIR}/tests/hooks/x86_corpus.bin")
