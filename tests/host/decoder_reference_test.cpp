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

// Reads records of a 4-byte length in host byte order followed by that many code bytes: 03 00 00
// 00 90 90 C3 gives one section of three bytes. Reading ends quietly at the first incomplete
// record, and a file that can't be opened gives an empty list.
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
    // Prefixes enter the key only for 0F opcodes, where they can select a different instruction,
    // and a rep prefix wins over 66. So F3 0F B8 keeps its F3, while 66 90 is filed under plain
    // 90.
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
    // LoadCorpus reports no errors, so a missing or badly truncated corpus has to be caught here.
    ASSERT_GT(sections.size(), 100u);

    ZydisDecoder zydis;
    ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)));

    uint64_t total = 0, agreed = 0, bothReject = 0, sameLength = 0, bytes = 0;
    std::map<std::string, uint64_t> classes;
    std::map<std::string, std::string> examples;
    for (const auto& section : sections) {
        std::vector<uint8_t> padded(section);
        // An x86 instruction is at most 15 bytes, so 32 bytes of padding cover a decode that
        // starts on the section's last byte. Zydis gets the true remaining size instead, so it can
        // reject a cut-off final instruction that ours completes from the padding.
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
            if (referenceOk && reference.length == length) ++sameLength;
            if (referenceOk == oursOk && (!oursOk || reference.length == length)) {
                ++agreed;  // the same instruction, or both see no valid one (data between functions)
                bothReject += !oursOk;
            } else {
                const std::string kind = !referenceOk ? "only Zydis rejects" : !oursOk ? "only we reject" : "lengths differ";
                const std::string key = kind + ": " + OpcodeKey(ours);
                // The count is zero only the first time a class is seen, so each class keeps its
                // first occurrence as the example.
                if (!classes[key]++) {
                    std::string example;
                    for (size_t i = 0; i < 8 && at + i < section.size(); ++i) example += Hex(section[at + i]) + " ";
                    examples[key] = example + "(Zydis " + (referenceOk ? std::to_string(reference.length) : "-") +
                                    ", ours " + std::to_string(length) + ")";
                }
            }
            // Both decoders restart from the same offset, so one length mismatch doesn't spread
            // into later steps. Zydis sets the stride when it accepts; otherwise ours does, and it
            // must then be at least 1 or the sweep would never end.
            at += referenceOk ? reference.length : length;
        }
        bytes += section.size();
    }

    const double agreement = 100.0 * double(agreed) / double(total);
    std::printf("sections %zu, bytes %llu, instructions %llu\n", sections.size(), (unsigned long long)bytes,
                (unsigned long long)total);
    std::printf("agreed %llu (%.4f%%), of which both reject %llu; same length as Zydis %.4f%%\n",
                (unsigned long long)agreed, agreement, (unsigned long long)bothReject,
                100.0 * double(sameLength) / double(total));
    for (const auto& [key, count] : classes)
        std::printf("  %8llu  %-42s e.g. %s\n", (unsigned long long)count, key.c_str(), examples[key].c_str());
    // In 100000 steps, at most 100 may disagree.
    EXPECT_GE(agreement, 99.9);

    // Every disagreement must be one the decoder's tables make on purpose.
    for (const auto& [key, count] : classes) {
        // This check ignores frequency: a single occurrence of an unlisted class fails the test
        // even when the percentage passes. The find() entries accept any kind of disagreement for
        // that opcode, the == entries just the one named: "lengths differ: F3 0F B8" passes,
        // "lengths differ: 0F 0B" does not.
        const bool known = key.find("(three-byte map)") != std::string::npos ||  // not in the tables
                           key == "only we reject: 0F 0B" ||                     // ud2: invalid by definition
                           key.find("F3 0F B8") != std::string::npos ||          // popcnt: no ModRM in the table
                           key == "only we reject: F3 0F BC" || key == "only we reject: F3 0F BD";  // tzcnt, lzcnt
        EXPECT_TRUE(known) << key;
    }
}

}  // namespace
