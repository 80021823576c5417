// Timing program (not a test): what file work costs the calling thread, which
// in the game is the game's own. Prints per case the median and the worst of
// several runs, in milliseconds.
//   store_bench [folder]   (a scratch folder; default: one under the temp folder)
// 1. The list entry over 500 charts of 1000 notes with score files: cold (the
//    catalogue knows nothing), the first entry after the start-up scan (and the
//    scan itself, which runs on the start-up thread), warm (nothing changed),
//    and with both folders searched again (a name came or went in each).
// 2. A chart's end: the score file read, updated and handed to the file
//    writer; and the same until it is on disk.
// 3. A recording of 500 and of 5000 presses saved as a beatmap: handed over,
//    and on disk.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_writer.h"
#include "scores/score_store.h"
#include "screens/menu/catalogue.h"
#include "screens/recorder/recorder.h"
#include "screens/recorder/recorder_state.h"

namespace {
namespace fs = std::filesystem;
constexpr int Charts = 500, Notes = 1000;

void MakeMaps(const fs::path& root) {
    fs::create_directories(root / "PulsewickAssets" / "maps");
    fs::create_directories(root / "PulsewickAssets" / "scores");
    for (int m = 0; m < Charts; ++m) {
        nlohmann::json map = {{"title", "Song " + std::to_string(m)}, {"artist", "Artist"},
                              {"difficultyName", "Hard"}, {"audio", "song.mp3"}, {"bpm", 128.0},
                              {"offset", -0.05}, {"difficulty", {{"perfect", 0.03}, {"good", 0.06}, {"bad", 0.09}}}};
        nlohmann::json list = nlohmann::json::array();
        for (int n = 0; n < Notes; ++n) list.push_back({{"time", 0.234375 * n + 1.0}, {"lane", n % 6}});
        map["notes"] = list;
        const std::string stem = "chart" + std::to_string(m);
        std::ofstream(root / "PulsewickAssets" / "maps" / (stem + ".json"), std::ios::binary) << map.dump(4);
        std::ofstream(root / "PulsewickAssets" / "scores" / (stem + ".json"), std::ios::binary)
            << R"({"bestAccuracy": 97.25, "bestCombo": 310, "bestScore": 912345, "lastResult": {"accuracy": 95.5, "combo": 200, "date": "2026-12-01 20:15", "score": 800000}, "plays": 12})";
    }
}

// Runs `prepare` untimed and `work` timed, `runs` times.
void Measure(const char* what, int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %9.3f ms   worst %9.3f ms   (%d runs)\n", what, ms[ms.size() / 2], ms.back(), runs);
}

void Listed() {
    if (GetCatalogue().size() != Charts) {
        std::printf("wrong list: %zu entries\n", GetCatalogue().size());
        std::exit(1);
    }
}
}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "pw-store-bench";
    const fs::path elsewhere = root / "elsewhere";
    fs::remove_all(root);
    fs::create_directories(elsewhere);
    MakeMaps(root);
    fs::current_path(root);

    const auto forget = [&] {  // a change of folder makes the catalogue forget what it read
        fs::current_path(elsewhere);
        ScanCatalogue();
        fs::current_path(root);
    };
    Measure("list entry, cold", 5, forget, [] { ScanCatalogue(); Listed(); });
    Measure("start-up scan (start-up thread)", 5, [] {}, [] { ScanCatalogueAtStartup(); });
    Measure("list entry after the start-up scan", 5, [&] { forget(); ScanCatalogueAtStartup(); },
            [] { ScanCatalogue(); Listed(); });
    ScanCatalogue();
    Measure("list entry, warm", 50, [] {}, [] { ScanCatalogue(); Listed(); });
    // A name that comes and goes in both folders (no chart, no score) makes the
    // entry search both again: what every warm entry cost before the folders
    // were watched, and the same entry, warm, right after it.
    bool touched = false;
    const auto touch = [&] {
        for (const char* folder : {"maps", "scores"}) {
            const fs::path name = root / "PulsewickAssets" / folder / "touched.txt";
            if (touched) fs::remove(name);
            else std::ofstream(name) << "x";
        }
        touched = !touched;
    };
    for (int pair = 0; pair < 3; ++pair) {
        Measure("list entry, both folders searched", 20, touch, [] { ScanCatalogue(); Listed(); });
        Measure("list entry, warm", 20, [] {}, [] { ScanCatalogue(); Listed(); });
    }
    Measure("list entry after one result recorded", 20, [] { RecordResult("chart7", 1000, 10, 90.0); },
            [] { ScanCatalogue(); Listed(); });

    // The game's thread only hands a write over; "and on disk" waits for the
    // file writer too, which is what the game's thread paid when it wrote itself.
    const auto idle = [] { FileWriter::Flush(); };
    Measure("score write at a chart's end", 50, idle, [] { RecordResult("chart3", 500000, 100, 95.0); });
    Measure("score write at a chart's end, and on disk", 50, idle, [] {
        RecordResult("chart3", 500000, 100, 95.0);
        FileWriter::Flush();
    });
    for (int presses : {500, 5000}) {
        recorderState.presses.clear();
        for (int i = 0; i < presses; ++i) recorderState.presses.push_back({0.25 * i + 1.0, i % 6});
        recorderState.recordBpm = 120.0;
        const std::string what = "recording of " + std::to_string(presses) + " presses saved";
        Measure(what.c_str(), 20, idle, [] { WriteRecordedBeatmap("PulsewickAssets/maps/output.json"); });
        Measure((what + ", and on disk").c_str(), 20, idle, [] {
            WriteRecordedBeatmap("PulsewickAssets/maps/output.json");
            FileWriter::Flush();
        });
    }
    fs::current_path(elsewhere.parent_path().parent_path());
    return 0;
}
