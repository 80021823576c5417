# Chart loading against the bare JSON parse; one play frame for 10 and 100,000 notes.
pw_add_benchmark(gameplay_bench
  SOURCES gameplay/gameplay_bench.cpp
  LIBS pw_core pw_fake pw_fake_audio)
