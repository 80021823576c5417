// Chart loading against the bare JSON parse of the same file, and the cost of
// one play frame for a small and a huge chart.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/audio.h"
#include "fakes/fake_audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/fake/fake_platform.h"

namespace {
float transform[16];

// A chart of `notes` notes, one every 0.1 s, singles and chords, with a few tempo changes.
std::string ChartFile(int notes) {
    static std::string path;
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / "pw-bench-chart.json").string();
    std::ofstream out(path, std::ios::binary);
    out << R"({"title": "Bench", "bpm": 150, "offset": -0.05, "audio": "song.mp3",)"
        << R"( "bpmChanges": [{"time": 600, "bpm": 170}, {"time": 3000, "bpm": 140}, {"time": 7000, "bpm": 180}],)"
        << R"( "difficulty": {"perfect": 0.05, "good": 0.09, "bad": 0.13},)"
        << R"( "dance": {"jellyBPM": 150, "returnSpeed": 3, "inputSpeed": 3, "spinLinearSpeed": 1, "spinEaseSpeed": 2},)"
        << "\n    \"notes\": [\n";
    for (int i = 0; i < notes; ++i) {
        out << "        {\"time\": " << (0.1 * i + 0.5) << ", \"lane\": ";
        if (i % 7 == 3) out << "[" << (i % 6) << ", " << ((i + 2) % 6) << "]";
        else out << (i % 6);
        out << (i + 1 < notes ? "},\n" : "}\n");
    }
    out << "    ]\n}";
    return path;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_BareJsonParse(benchmark::State& state) {
    const std::string path = ChartFile(100000);
    for (auto _ : state) {
        nlohmann::json root = nlohmann::json::parse(ReadAll(path));
        benchmark::DoNotOptimize(root);
    }
}

void BM_BareJsonParseFromStream(benchmark::State& state) {
    const std::string path = ChartFile(100000);
    for (auto _ : state) {
        std::ifstream in(path);
        nlohmann::json root;
        in >> root;
        benchmark::DoNotOptimize(root);
    }
}

void BM_BeatmapLoad(benchmark::State& state) {
    const std::string path = ChartFile(100000);
    FakeAudio::Reset();
    for (auto _ : state) {
        bool loaded = Beatmap::Load(path);
        benchmark::DoNotOptimize(loaded);
        FakePlatform::ClearDebugLog();
    }
    if (!Beatmap::HasNote(99999) || Beatmap::HasNote(100000)) state.SkipWithError("chart not loaded");
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Load and bare parse of the same file taken in turns within each iteration, on
// this thread's CPU clock, so that a busy machine weighs on both alike.
void TimeLoadAgainstParse(benchmark::State& state, const std::string& path) {
    FakeAudio::Reset();
    double parseSeconds = 0, loadSeconds = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        {
            nlohmann::json root = nlohmann::json::parse(ReadAll(path));
            benchmark::DoNotOptimize(root);
        }
        double t1 = ThreadSeconds();
        bool loaded = Beatmap::Load(path);
        benchmark::DoNotOptimize(loaded);
        double t2 = ThreadSeconds();
        FakePlatform::ClearDebugLog();
        parseSeconds += t1 - t0;
        loadSeconds += t2 - t1;
    }
    state.counters["parse_ms"] = parseSeconds * 1000 / state.iterations();
    state.counters["load_ms"] = loadSeconds * 1000 / state.iterations();
    state.counters["load_over_parse"] = loadSeconds / parseSeconds;
}

void BM_LoadOverParse(benchmark::State& state) { TimeLoadAgainstParse(state, ChartFile(100000)); }

// A chart of `notes` notes one every 0.1 s and `changes` tempo changes spread
// evenly over the same stretch of song, written once per shape.
std::string ScalingChartFile(int notes, int changes) {
    const auto path = (std::filesystem::temp_directory_path() /
                       ("pw-bench-scaling-" + std::to_string(notes) + "x" + std::to_string(changes) + ".json"))
                          .string();
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    out << R"({"title": "Scaling", "bpm": 150, "offset": -0.05, "audio": "song.mp3", "bpmChanges": [)";
    const double span = 0.1 * notes;
    for (int c = 0; c < changes; ++c)
        out << (c ? ", " : "") << "{\"time\": " << span * (c + 1) / (changes + 1) << ", \"bpm\": " << 100 + c % 97 << "}";
    out << "],\n\"notes\": [";
    for (int i = 0; i < notes; ++i) out << (i ? ",\n" : "") << "{\"time\": " << (0.1 * i + 0.05) << ", \"lane\": " << i % 6 << "}";
    out << "]}";
    return path;
}

// The scaling table: load and bare parse of the same file in turns, on this
// thread's CPU clock, for notes x tempo changes.
void BM_LoadScaling(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0)), changes = static_cast<int>(state.range(1));
    TimeLoadAgainstParse(state, ScalingChartFile(notes, changes));
    if (!Beatmap::HasNote(static_cast<uint32_t>(notes - 1)) || Beatmap::HasNote(static_cast<uint32_t>(notes)))
        state.SkipWithError("chart not loaded");
}

// One play frame (chart update and dance) in the middle of a chart of
// state.range(0) notes, with a press that reaches no note.
void BM_PlayFrame(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    FakePlatform::Reset();
    FakeAudio::Reset();
    Beatmap::Reset();
    Beatmap::SetOffset(0.0);
    Beatmap::SetJudgeWindows(0.08, 0.1, 0.14);
    Beatmap::SetBpm(150);
    for (int i = 0; i < notes; ++i) Beatmap::AddNote(0.1 * i, 1 << (i % 6));
    Audio::Initialize();
    Audio::LoadSong("song.mp3");
    Audio::PlaySong();
    // Half the chart passes as misses in one frame; then the song stands half a
    // second earlier, where nothing passes and the press lies outside every window.
    const double middle = 0.1 * (notes / 2) - 0.2;
    FakeAudio::SetSongPosition(middle);
    Beatmap::Update();
    FakeAudio::SetSongPosition(middle - 0.5);
    const uint32_t cursor = Beatmap::GetNoteIndex();
    Dance::SetTransformTarget(transform);
    Dance::SetEnabled(true);
    FakePlatform::SetKeyDown('U', true);
    Beatmap::UpdateInput();  // SlowSpin pressed: judged against the cursor's note every frame
    uint64_t counter = 1000;
    for (auto _ : state) {
        FakePlatform::SetCounter(counter += 16667);
        Beatmap::Update();
        Dance::Update(0.016f);
    }
    if (Beatmap::GetNoteIndex() != cursor || cursor == 0) state.SkipWithError("cursor moved");
    benchmark::DoNotOptimize(transform);
}
}  // namespace

BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJsonParseFromStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeatmapLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOverParse)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoadScaling)
    ->ArgsProduct({{1000, 10000, 100000}, {10, 1000, 10000}})
    ->ArgNames({"notes", "changes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PlayFrame)->Arg(10)->Arg(100000)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
