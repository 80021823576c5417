// Decoding speed in MB/s: a linear sweep over real 32-bit code (every code
// section of i686 objects compiled here and of the toolchain's libraries),
// by our decoder.
#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "hooks/decoder.h"

namespace {

struct Corpus {
    std::vector<uint8_t> bytes;       // sections back to back, padded
    std::vector<std::pair<size_t, size_t>> sections;  // offset, size
    size_t codeBytes = 0;
};

const Corpus& LoadCorpus() {
    static Corpus corpus = [] {
        Corpus c;
        std::ifstream in(PW_X86_CORPUS, std::ios::binary);
        uint32_t size = 0;
        while (in.read(reinterpret_cast<char*>(&size), 4)) {
            const size_t at = c.bytes.size();
            c.bytes.resize(at + size + 32, 0xCC);
            if (!in.read(reinterpret_cast<char*>(c.bytes.data() + at), size)) break;
            c.sections.push_back({at, size});
            c.codeBytes += size;
        }
        return c;
    }();
    return corpus;
}

void BM_DecodeInstruction(benchmark::State& state) {
    const Corpus& c = LoadCorpus();
    uint64_t instructions = 0;
    for (auto _ : state) {
        for (const auto& [offset, size] : c.sections) {
            const uint8_t* code = c.bytes.data() + offset;
            size_t at = 0;
            while (at < size) {
                DecodedInstruction d;
                at += DecodeInstruction(code + at, d);
                benchmark::DoNotOptimize(d.flags);
                ++instructions;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * c.codeBytes));
    state.counters["instructions"] = double(instructions) / double(state.iterations());
}
BENCHMARK(BM_DecodeInstruction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
