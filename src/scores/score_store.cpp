// Per-chart score files under "PulsewickAssets/scores/".
#include "scores/score_store.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/file_text.h"
#include "platform/file_writer.h"
#include "platform/local_time.h"
#include "platform/platform.h"

namespace {
using json = nlohmann::json;

constexpr const char* ScoresFolder = "PulsewickAssets/scores/";

std::string selectedStem;

// A chart saved anew sets its score aside on the file writer's thread.
std::mutex changesLock;
uint64_t scoreChanges = 0;
std::unordered_map<std::string, uint64_t> lastChangeOf;  // stem -> scoreChanges at its latest change
uint64_t forgottenAt = 0;  // a stem not in the map last changed at most then

void NoteChange(const std::string& stem) {
    std::lock_guard<std::mutex> guard(changesLock);
    try {
        lastChangeOf[stem] = ++scoreChanges;
    } catch (const std::exception&) {  // out of memory: forget every stem's count, which reads as a change of each
        lastChangeOf.clear();
        forgottenAt = ++scoreChanges;
    }
}

// A score file is a few hundred bytes; anything past this is damaged, reads as
// defaults like any other damaged file, and is never held whole.
constexpr size_t MaxScoreFileBytes = 1 << 20;

// Each field is read on its own: a value of the wrong type (or out of range)
// keeps that field's default and spoils nothing else.
void ReadInt(const json& object, const char* key, int32_t& field) {
    auto it = object.find(key);
    if (it == object.end()) return;
    if (it->is_number_unsigned()) {
        uint64_t v = it->get<uint64_t>();
        if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) field = static_cast<int32_t>(v);
    } else if (it->is_number_integer()) {
        int64_t v = it->get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            field = static_cast<int32_t>(v);
    } else if (it->is_number_float()) {
        double v = it->get<double>();
        if (v > -2147483649.0 && v < 2147483648.0) field = static_cast<int32_t>(v);
    }
}

void ReadDouble(const json& object, const char* key, double& field) {
    auto it = object.find(key);
    if (it != object.end() && it->is_number()) field = it->get<double>();
}

void ReadString(const json& object, const char* key, std::string& field) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) field = it->get<std::string>();
}

// The present local time in strftime's `format`; empty when it cannot be had.
std::string LocalTimeNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!LocalTimeOf(now, local)) return "";
    char text[32];
    size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string ScoreFileText(const ScoreRecord& record) {
    json root;
    root["bestScore"] = record.bestScore;
    root["bestCombo"] = record.bestCombo;
    root["bestAccuracy"] = record.bestAccuracy;
    root["plays"] = record.plays;
    root["lastResult"] = {{"score", record.lastScore},
                          {"combo", record.lastCombo},
                          {"accuracy", record.lastAccuracy},
                          {"date", record.lastDate}};
    return root.dump(4);
}

}  // namespace

void SetSelectedStem(const std::string& stem) { selectedStem = stem; }

const std::string& SelectedStem() { return selectedStem; }

std::string ScoreFilePath(const std::string& stem) {
    std::error_code ignored;  // a folder we cannot create shows as a file we cannot open
    std::filesystem::create_directories(ScoresFolder, ignored);
    return ScoresFolder + stem + ".json";
}

ScoreRecord ReadScore(const std::string& stem) {
    ScoreRecord record;
    try {
        // A result still on its way to the file is the newest.
        std::string text;
        const std::string path = ScoreFilePath(stem);
        if (!FileWriter::Pending(path, text) && !FileText::Read(path, text, MaxScoreFileBytes)) return record;
        json root;
        if (!FileText::ParseLeadingJson(text, root) || !root.is_object()) return record;
        ReadInt(root, "bestScore", record.bestScore);
        ReadInt(root, "bestCombo", record.bestCombo);
        ReadDouble(root, "bestAccuracy", record.bestAccuracy);
        ReadInt(root, "plays", record.plays);
        auto last = root.find("lastResult");
        if (last != root.end() && last->is_object()) {
            ReadInt(*last, "score", record.lastScore);
            ReadInt(*last, "combo", record.lastCombo);
            ReadDouble(*last, "accuracy", record.lastAccuracy);
            ReadString(*last, "date", record.lastDate);
        }
    } catch (const std::exception&) {  // out of memory on a monstrous file: the fields read so far stand
    }
    return record;
}

ScoreRecord RecordResult(const std::string& stem, int32_t score, int32_t combo, double accuracy) {
    ScoreRecord before;
    try {
        ScoreRecord record = ReadScore(stem);
        before = record;
        if (record.plays < std::numeric_limits<int32_t>::max()) record.plays += 1;
        if (score > record.bestScore) record.bestScore = score;
        if (combo > record.bestCombo) record.bestCombo = combo;
        if (accuracy > record.bestAccuracy) record.bestAccuracy = accuracy;  // false for NaN
        record.lastScore = score;
        record.lastCombo = combo;
        record.lastAccuracy = accuracy;
        record.lastDate = LocalTimeNow("%Y-%m-%d %H:%M");
        // Off the game's thread; replaced whole, so a failed write leaves the
        // old record. Until it is written, ReadScore answers from it.
        if (FileWriter::Replace(ScoreFilePath(stem), ScoreFileText(record))) NoteChange(stem);
    } catch (const std::exception&) {  // never into the host; only this play is lost
    }
    return before;
}

namespace {
// Aside names handed to the writer by this process and not yet done: taken,
// though perhaps not on disk yet.
std::set<std::string> asideNamesHandedOut;

std::string FreeAsideName(const std::string& stem) {
    const std::string stamp = LocalTimeNow("%Y%m%d-%H%M%S");
    if (stamp.empty()) return "";
    const std::string base = ScoresFolder + stem + ".replaced-" + stamp;
    std::lock_guard<std::mutex> guard(changesLock);
    for (int n = 1; n <= 99; ++n) {
        const std::string aside = n == 1 ? base + ".json" : base + "-" + std::to_string(n) + ".json";
        if (asideNamesHandedOut.count(aside)) continue;
        if (std::FILE* taken = Platform::OpenFile(aside, "rb")) {
            std::fclose(taken);
            continue;
        }
        asideNamesHandedOut.insert(aside);
        return aside;
    }
    return "";
}
}  // namespace

std::string ReplaceChartMovingScoresAside(const std::string& chartPath, const std::string& text) {
    try {
        const std::string stem = ChartStem(chartPath);
        const std::string aside = FreeAsideName(stem);
        if (aside.empty()) {
            FileWriter::Replace(chartPath, text);
            return "";
        }
        // Readers see the scores gone from now on (the writer's pending move
        // answers for the file), and again once the move is done or undone.
        // Once the writer is done, the name is the disk's to tell.
        const auto done = [stem, aside] {
            {
                std::lock_guard<std::mutex> guard(changesLock);
                asideNamesHandedOut.erase(aside);
            }
            NoteChange(stem);
        };
        if (!FileWriter::ReplaceMovingAside(chartPath, text, ScoreFilePath(stem), aside, done)) {
            std::lock_guard<std::mutex> guard(changesLock);
            asideNamesHandedOut.erase(aside);
            return "";
        }
        NoteChange(stem);
        return aside;
    } catch (const std::exception&) {  // out of memory: nothing is handed over
        return "";
    }
}

uint64_t ScoreChangeCount(const std::string& stem) {
    std::lock_guard<std::mutex> guard(changesLock);
    const auto it = lastChangeOf.find(stem);
    return it == lastChangeOf.end() ? forgottenAt : it->second;
}

std::string ChartStem(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return name;
    const size_t dot = name.rfind('.');
    // A leading dot belongs to the name, as with a filesystem path's stem.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
