// Our decoder against Zydis on real 32-bit code: .text sections compiled for
// i686 here, swept linearly. Zydis serves only as an independent reference.
#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/decoder.h"

namespace {

std::vector<std::vector<uint8_t>> LoadCorpus() {
    std::ifstream in(PW_X86_CORPUS, std::ios::binary);
    std::vector<std::vector<uint8_t>> sections;
    uint32_t size = 0;
    while (in.read(reinterpret_cast<char*>(&size), 4)) {
        std::vector<uint8_t> code(size);
        if (!in.read(reinterpret_cast<char*>(code.data()), size)) break;
        sections.push_back(std::move(code));
    }
    return sections;
}

std::string Hex(uint8_t b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

// The opcode an instruction is known by: its mandatory prefix, map and opcode byte(s).
std::string OpcodeKey(const DecodedInstruction& d) {
    std::string key;
    if (d.opcode == 0x0F) {
        if (d.repPrefix) key += Hex(d.repPrefix) + " ";
        else if (d.operandSizePrefix) key += "66 ";
        key += "0F " + Hex(d.opcode2);
        if (d.opcode2 == 0x38 || d.opcode2 == 0x3A) key += " (three-byte map)";
    } else {
        key = Hex(d.opcode);
    }
    return key;
}

TEST(DecoderReference, AgreesWithZydisOnRealCode) {
    const auto sections = LoadCorpus();
    ASSERT_GT(sections.size(), 100u);

    ZydisDecoder zydis;
    ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)));

    uint64_t total = 0, agreed = 0, bytes = 0;
    std::map<std::string, uint64_t> classes;
    for (const auto& section : sections) {
        std::vector<uint8_t> padded(section);
        padded.resize(section.size() + 32, 0xCC);  // our decoder is not told the size
        size_t at = 0;
        while (at < section.size()) {
            ZydisDecoderContext context;
            ZydisDecodedInstruction reference;
            const bool referenceOk = ZYAN_SUCCESS(
                ZydisDecoderDecodeInstruction(&zydis, &context, section.data() + at, section.size() - at, &reference));
            DecodedInstruction ours;
            const uint32_t length = DecodeInstruction(padded.data() + at, ours);
            const bool oursOk = !(ours.flags & Error);
            ++total;
            if (referenceOk && oursOk && reference.length == length) {
                ++agreed;
            } else {
                std::string kind = !referenceOk ? "only Zydis rejects"
                                   : !oursOk    ? "only we reject"
                                                : "lengths differ";
                ++classes[kind + ": " + OpcodeKey(ours)];
            }
            at += referenceOk ? reference.length : length;
        }
        bytes += section.size();
    }

    const double agreement = 100.0 * double(agreed) / double(total);
    std::printf("sections %zu, bytes %llu, instructions %llu, agreed %llu (%.4f%%)\n", sections.size(),
                (unsigned long long)bytes, (unsigned long long)total, (unsigned long long)agreed, agreement);
    for (const auto& [key, count] : classes) std::printf("  %8llu  %s\n", (unsigned long long)count, key.c_str());
    EXPECT_GE(agreement, 99.0);
}

}  // namespace
