// Reads a beatmap file into the chart module and starts its song.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "gameplay/dance.h"
#include "platform/file_text.h"
#include "platform/platform.h"

namespace {
using json = nlohmann::json;

// Everything a file gives, checked before any of it touches the chart, so that
// a malformed file cannot leave half a chart behind.
struct ChartFile {
    double bpm = 0.0;
    double offset = 0.0;
    std::string audio;
    std::vector<BpmChange> tempoMap;
    // Judge windows that hold unless the file names its own: a difficulty of {"good": 0.12} gives
    // 0.08, 0.12 and 0.14.
    double perfect = 0.08, good = 0.1, bad = 0.14;
    bool hasDance = false;
    float jellyBpm = 0, returnSpeed = 0, inputSpeed = 0, spinLinearSpeed = 0, spinEaseSpeed = 0;
    std::vector<std::pair<double, LaneMask>> notes;
};

// A number; true and false read as 1 and 0, as the JSON library's typed reads do.
bool ReadNumber(const json& value, double& out) {
    if (!value.is_number() && !value.is_boolean()) return false;
    out = value.get<double>();
    return true;
}

// An absent key succeeds and leaves the caller's default in place; a key that is present with
// another type, null included, fails.
bool ReadOptionalNumber(const json& object, const char* key, double& out) {
    auto it = object.find(key);
    return it == object.end() || ReadNumber(*it, out);
}

// The set of one lane number: fractions truncate toward zero; numbers outside
// 0..31 stand for no lane (there is no bit for them).
bool ReadLane(const json& value, LaneMask& lanes) {
    int64_t lane = -1;
    // Tested before is_number_integer, which is true for unsigned values as well.
    if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        lane = n > 31 ? -1 : static_cast<int64_t>(n);
    } else if (value.is_number_integer()) {
        lane = value.get<int64_t>();
    } else if (value.is_number_float()) {
        double d = value.get<double>();
        // The range is checked before the cast, since converting a double that does not fit is
        // undefined. 5.9 gives lane 5, -0.5 gives lane 0, and NaN fails both comparisons and gives
        // no lane.
        lane = (d > -1.0 && d < 32.0) ? static_cast<int64_t>(d) : -1;
    } else if (value.is_boolean()) {
        lane = value.get<bool>() ? 1 : 0;
    } else {
        return false;
    }
    lanes = (lane >= 0 && lane <= 31) ? static_cast<LaneMask>(1u << lane) : 0;
    return true;
}

// Takes one lane number or an array of them, joined into one mask: [1, 4] gives 2 | 16 = 18.
// Duplicates collapse, an empty array gives an empty mask, and a nested array fails in ReadLane.
bool ReadNoteLanes(const json& value, LaneMask& lanes) {
    if (!value.is_array()) return ReadLane(value, lanes);
    lanes = 0;
    for (const json& element : value) {
        LaneMask one = 0;
        if (!ReadLane(element, one)) return false;
        lanes |= one;
    }
    return true;
}

// Requires bpm, offset and audio; the other sections may be absent. On false the chart may be
// partly filled, so the caller must drop it.
bool ReadChart(const json& root, ChartFile& chart) {
    if (!root.is_object()) return false;
    auto bpm = root.find("bpm");
    auto offset = root.find("offset");
    auto audio = root.find("audio");
    if (bpm == root.end() || !ReadNumber(*bpm, chart.bpm)) return false;
    if (offset == root.end() || !ReadNumber(*offset, chart.offset)) return false;
    if (audio == root.end() || !audio->is_string()) return false;
    chart.audio = audio->get<std::string>();

    auto changes = root.find("bpmChanges");
    // A bpmChanges that is not an array is ignored, whereas a difficulty, dance or notes of the
    // wrong type rejects the file.
    if (changes != root.end() && changes->is_array()) {
        for (const json& element : *changes) {
            if (!element.is_object()) continue;
            auto time = element.find("time");
            auto tempo = element.find("bpm");
            // An entry lacking either key is skipped, but one whose value is not a number fails
            // the whole file.
            if (time == element.end() || tempo == element.end()) continue;
            BpmChange change{};
            if (!ReadNumber(*time, change.time) || !ReadNumber(*tempo, change.bpm)) return false;
            chart.tempoMap.push_back(change);
        }
        // Stable, so changes at the same time keep their order in the file.
        std::stable_sort(chart.tempoMap.begin(), chart.tempoMap.end(),
                         [](const BpmChange& a, const BpmChange& b) { return a.time < b.time; });
    }

    auto difficulty = root.find("difficulty");
    if (difficulty != root.end()) {
        if (!difficulty->is_object()) return false;
        if (!ReadOptionalNumber(*difficulty, "perfect", chart.perfect) ||
            !ReadOptionalNumber(*difficulty, "good", chart.good) ||
            !ReadOptionalNumber(*difficulty, "bad", chart.bad))
            return false;
    }

    auto dance = root.find("dance");
    if (dance != root.end()) {
        if (!dance->is_object()) return false;
        // In the order of the keys below. The first default is the chart's own tempo, so bpm must
        // have been read by now.
        double values[5] = {chart.bpm, 3.0, 3.0, 1.0, 2.0};
        const char* keys[5] = {"jellyBPM", "returnSpeed", "inputSpeed", "spinLinearSpeed", "spinEaseSpeed"};
        for (int i = 0; i < 5; ++i)
            if (!ReadOptionalNumber(*dance, keys[i], values[i])) return false;
        chart.hasDance = true;
        chart.jellyBpm = static_cast<float>(values[0]);
        chart.returnSpeed = static_cast<float>(values[1]);
        chart.inputSpeed = static_cast<float>(values[2]);
        chart.spinLinearSpeed = static_cast<float>(values[3]);
        chart.spinEaseSpeed = static_cast<float>(values[4]);
    }

    auto notes = root.find("notes");
    if (notes != root.end()) {
        if (!notes->is_array()) return false;
        chart.notes.reserve(notes->size());
        for (const json& element : *notes) {
            if (!element.is_object()) return false;
            auto time = element.find("time");
            auto lane = element.find("lane");
            double t = 0.0;
            LaneMask lanes = 0;
            // One incomplete note rejects the whole chart. Notes stay in file order here; AddNotes
            // deals with unsorted ones.
            if (time == element.end() || lane == element.end()) return false;
            if (!ReadNumber(*time, t) || !ReadNoteLanes(*lane, lanes)) return false;
            chart.notes.emplace_back(t, lanes);
        }
    }
    return true;
}

bool ReadChartFile(const std::string& text, ChartFile& chart) {
    // The try spans both parsing and reading, so an allocation failure in either ends as a
    // malformed file.
    try {
        json root;
        return FileText::ParseLeadingJson(text, root) && ReadChart(root, chart);
    } catch (const std::exception&) {  // out of memory on a monstrous file; never into the host
        return false;
    }
}
}  // namespace

namespace Beatmap {

namespace {
std::string loadFailure;

// The reason goes to the debugger and stays for the menu to show.
bool Fail(const std::string& reason) {
    loadFailure = reason;
    Platform::DebugOutput((loadFailure + "\n").c_str());
    return false;
}
}  // namespace

// Parses the whole file into a local ChartFile before installing any of it, then starts the song
// last. A file that cannot be read leaves the current notes alone; a malformed one clears them.
bool Load(const std::string& path) {
    Platform::DebugOutput("Beatmap::Load called\n");
    loadFailure.clear();
    std::string text;
    if (!FileText::Read(path, text)) return Fail("Beatmap file failed to open");
    ChartFile chart;
    if (!ReadChartFile(text, chart)) {
        ClearNotes();
        return Fail("Beatmap file malformed");
    }

    // The old notes go first, so the tempo and windows set next never apply to them.
    ClearNotes();
    SetBpmChanges(chart.tempoMap);
    SetJudgeWindows(chart.perfect, chart.good, chart.bad);
    if (chart.hasDance)
        Dance::SetParams(chart.jellyBpm, chart.returnSpeed, chart.inputSpeed, chart.spinLinearSpeed,
                         chart.spinEaseSpeed);
    SetBpm(chart.bpm);
    SetOffset(chart.offset);
    // Tempo and tempo map are in place, so every beat uses the chart's own tempo.
    AddNotes(chart.notes);

    // The chart is already installed here, so a failure in either audio step returns false with
    // its notes and tempo in place.
    if (!Audio::Initialize()) return Fail("BASS INIT FAILED");
    // The player sees which file failed and why.
    if (!Audio::LoadSong(chart.audio)) return Fail("AUDIO LOAD FAILED: " + Audio::GetSongLoadFailure());
    Audio::PlaySong();
    return true;
}

// Refers to the one shared string, which the next Load clears or rewrites; copy it to keep it
// longer.
const std::string& GetLoadFailure() { return loadFailure; }

}  // namespace Beatmap
