// Screens: the list entry over 500 beatmaps with score files (cold, after
// the start-up scan, warm), and one
// playfield frame's own work with 16 notes on screen (drawing fake, log off).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "render/fake/gfx_fake.h"
#include "scores/score_store.h"
#include "screens/menu/catalogue.h"
#include "screens/play/playfield.h"
#include "support/chart_doubles.h"
#include "support/screen_state.h"

namespace {
constexpr int MapCount = 500;

// A maps folder of 500 charts of `notes` notes each, every one with a score file.
void MakeMaps(int notes) {
    const auto root = std::filesystem::temp_directory_path() / ("pw-bench-catalogue-" + std::to_string(notes));
    if (!std::filesystem::exists(root / "done")) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "PulsewickAssets" / "maps");
        std::filesystem::create_directories(root / "PulsewickAssets" / "scores");
        for (int m = 0; m < MapCount; ++m) {
            nlohmann::json map = {{"title", "Song " + std::to_string(m)}, {"artist", "Artist"},
                                  {"difficultyName", "Hard"}, {"audio", "song.mp3"}, {"bpm", 128.0},
                                  {"offset", -0.05},
                                  {"difficulty", {{"perfect", 0.03}, {"good", 0.06}, {"bad", 0.09}}}};
            nlohmann::json list = nlohmann::json::array();
            for (int n = 0; n < notes; ++n) list.push_back({{"time", 0.234375 * n + 1.0}, {"lane", n % 6}});
            map["notes"] = list;
            const std::string stem = "chart" + std::to_string(m);
            std::ofstream(root / "PulsewickAssets" / "maps" / (stem + ".json")) << map.dump(4);
            std::ofstream(root / "PulsewickAssets" / "scores" / (stem + ".json"))
                << R"({"bestAccuracy": 97.25, "bestCombo": 310, "bestScore": 912345, "lastResult": {"accuracy": 95.5, "combo": 200, "date": "2026-12-01 20:15", "score": 800000}, "plays": 12})";
        }
        std::ofstream(root / "done") << "1";
    }
    std::filesystem::current_path(root);
}

void BM_ScanCatalogue(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScanCatalogue());
        if (GetCatalogue().size() != MapCount) state.SkipWithError("not every map listed");
    }
    state.counters["maps"] = static_cast<double>(GetCatalogue().size());
}
BENCHMARK(BM_ScanCatalogue)->Arg(0)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// A change of folder makes the catalogue forget what it read.
void ForgetCatalogue(const std::filesystem::path& maps) {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    ScanCatalogue();
    std::filesystem::current_path(maps);
}

// A list entry with nothing known: every file read on the game's thread.
void BM_ListEntryCold(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    const auto maps = std::filesystem::current_path();
    for (auto _ : state) {
        state.PauseTiming();
        ForgetCatalogue(maps);
        state.ResumeTiming();
        ScanCatalogue();
        if (GetCatalogue().size() != MapCount) state.SkipWithError("not every map listed");
    }
}
BENCHMARK(BM_ListEntryCold)->Arg(1000)->Unit(benchmark::kMillisecond);

// The start-up scan, which runs on a thread of its own, and the first list
// entry after it, which takes its results over and checks them.
void BM_StartupScan(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    for (auto _ : state) ScanCatalogueAtStartup();
}
BENCHMARK(BM_StartupScan)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ListEntryAfterStartupScan(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    const auto maps = std::filesystem::current_path();
    for (auto _ : state) {
        state.PauseTiming();
        ForgetCatalogue(maps);
        ScanCatalogueAtStartup();
        state.ResumeTiming();
        ScanCatalogue();
        if (GetCatalogue().size() != MapCount) state.SkipWithError("not every map listed");
    }
}
BENCHMARK(BM_ListEntryAfterStartupScan)->Arg(1000)->Unit(benchmark::kMillisecond);

// Every later entry with no file changed.
void BM_ListEntryWarm(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    ScanCatalogue();
    for (auto _ : state) {
        ScanCatalogue();
        if (GetCatalogue().size() != MapCount) state.SkipWithError("not every map listed");
    }
}
BENCHMARK(BM_ListEntryWarm)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same with the folders' watches answering at no cost (the fake's watch
// otherwise looks at every file to tell a change): the catalogue's own work.
void BM_ListEntryWarmWatchesFree(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    ScanCatalogue();
    FakePlatform::HoldFolderChanges(true);
    for (auto _ : state) {
        ScanCatalogue();
        if (GetCatalogue().size() != MapCount) state.SkipWithError("not every map listed");
    }
    FakePlatform::HoldFolderChanges(false);
}
BENCHMARK(BM_ListEntryWarmWatchesFree)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Baseline for comparison: the same scan building each beatmap's full JSON tree.
void BM_ScanCatalogueWithFullTree(benchmark::State& state) {
    MakeMaps(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<CatalogueEntry> entries;
        std::vector<std::string> names;
        Platform::FindFiles("PulsewickAssets\\maps\\*.json", names);
        for (const std::string& name : names) {
            std::ifstream file("PulsewickAssets/maps/" + name);
            nlohmann::json j;
            try {
                file >> j;
            } catch (const std::exception&) {
                continue;
            }
            CatalogueEntry e;
            e.path = "PulsewickAssets\\maps\\" + name;
            e.title = j.value("title", name);
            e.artist = j.value("artist", std::string("Unknown"));
            e.difficultyName = j.value("difficultyName", std::string("Normal"));
            e.scores = ReadScore(ChartStem(name));
            entries.push_back(std::move(e));
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ScanCatalogueWithFullTree)->Arg(0)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlayfieldFrame(benchmark::State& state) {
    GfxFake::Reset();
    GfxFake::SetRecording(false);
    ForgetPlayfieldObjects();
    ChartDouble::Reset();
    auto& v = ChartDouble::State();
    for (int n = 0; n < 400; ++n) v.notes.push_back({100.0 + 0.25 * n, 1 << (n % 6)});
    v.queueHead = 0;
    v.songBeat = 99.5;  // the first 16 notes lie between 0.5 and 4.25 beats ahead: all on screen
    v.held = 0b101010;
    v.autoplay = true;  // the notice is drawn (no time passes)
    v.lastJudgement = Perfect;
    v.combo = 1234;
    v.score = 98765432;
    DrawPlayfield(nullptr, 0.0f);  // creates everything
    const uint64_t before = GfxFake::CallCount();
    for (auto _ : state) DrawPlayfield(nullptr, 0.0f);
    state.counters["calls/frame"] =
        static_cast<double>(GfxFake::CallCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayfieldFrame);
}  // namespace

BENCHMARK_MAIN();
