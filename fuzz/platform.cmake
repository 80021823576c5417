# The UTF-8 <-> UTF-16 conversions that every name and text crossing the platform seam goes through.
pw_add_fuzzer(utf16_fuzzer SOURCES platform/utf16_fuzzer.cpp LIBS pw_text)
