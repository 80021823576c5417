# Instruction decoding speed, ours against Zydis on the same real 32-bit code
# (the corpus that the decoder comparison test builds).
pw_add_benchmark(host_decoder_bench
  SOURCES host/decoder_bench.cpp
  LIBS pw_host_engine pw_host_system_fake Zydis Zycore)
add_dependencies(host_decoder_bench host_x86_corpus)
target_compile_definitions(host_decoder_bench PRIVATE PW_X86_CORPUS="${CMAKE_BINARY_DIR}/tests/host/x86_corpus.bin")
