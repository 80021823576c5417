// Any bytes as a score file: reading gives a record and the next play rewrites
// the file; nothing crashes or throws.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "scores/score_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The store works relative to the current folder: a private one, only while this input runs
    // (libFuzzer's own paths may be relative).
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pw-fuzz-scores-" + std::to_string(getpid()));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    const std::string path = ScoreFilePath("fuzz");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    ScoreRecord record = ReadScore("fuzz");
    RecordResult("fuzz", record.bestScore, record.bestCombo, record.bestAccuracy);

    std::filesystem::current_path(previous);
    return 0;
}
