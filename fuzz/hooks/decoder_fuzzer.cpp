// Random bytes as one instruction: the length is 1 to 15, the error bits come
// with Error, and decoding the same bytes from an exact-size copy reads
// nothing past them (AddressSanitizer) and gives the same result.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hooks/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t roomy[48] = {};
    std::memcpy(roomy, data, size < sizeof roomy ? size : sizeof roomy);
    DecodedInstruction first;
    const uint32_t length = DecodeInstruction(roomy, first);
    if (length < 1 || length > 15 || first.length != length) std::abort();
    const uint32_t errors = ErrorOpcode | ErrorLength | ErrorLock | ErrorOperand;
    if (bool(first.flags & errors) != bool(first.flags & Error)) std::abort();
    if (first.flags & ErrorLength) return 0;  // more bytes were consumed than the length tells

    auto exact = std::make_unique<uint8_t[]>(length);
    std::memcpy(exact.get(), roomy, length);
    DecodedInstruction second;
    DecodeInstruction(exact.get(), second);
    if (std::memcmp(&first, &second, sizeof first) != 0) std::abort();
    return 0;
}
