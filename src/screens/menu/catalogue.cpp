// The beatmap list: every "*.json" file of the maps folder with its title,
// artist, difficulty name and stored results, kept in memory between entries.
#include "screens/menu/catalogue.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/file_text.h"
#include "platform/file_writer.h"
#include "platform/folder_watch.h"
#include "platform/platform.h"
#include "screens/menu/beatmap_metadata.h"

namespace {
const char* const MapsFolder = "PulsewickAssets\\maps\\";
const char* const MapsWatched = "PulsewickAssets\\maps";
const char* const ScoresWatched = "PulsewickAssets\\scores";
const char* const MapsPattern = "PulsewickAssets\\maps\\*.json";
const char* const ScoresPattern = "PulsewickAssets\\scores\\*.json";

// What the file search says of a file; a file that was not found has none.
struct Stamp {
    bool present = false;
    uint64_t size = 0, writeTime = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const Platform::FoundFile& f) { return {true, f.size, f.writeTime}; }

struct KnownMap {
    Stamp stamp;
    bool listed = false;  // false: broken, left out until it changes
    std::string title, artist, difficultyName;
    uint64_t seen = 0;  // the scan that last found it
};

struct KnownScore {
    Stamp stamp;
    uint64_t changes = 0;  // ScoreChangeCount when read
    ScoreRecord record;
    uint64_t seen = 0;
};

// One folder's search, kept while a watch armed before it has seen no change.
struct Listing {
    Platform::FolderWatch watch = 0;
    bool found = false;
    std::vector<Platform::FoundFile> files;

    Listing() = default;
    Listing(Listing&& other) noexcept { *this = std::move(other); }
    Listing& operator=(Listing&& other) noexcept {
        if (this != &other) {
            Unwatch();
            watch = std::exchange(other.watch, 0);
            found = other.found;
            files = std::move(other.files);
        }
        return *this;
    }
    ~Listing() { Unwatch(); }
    void Unwatch() {
        if (watch) Platform::EndWatch(std::exchange(watch, 0));
    }
};

// Searches the folder again unless its watch says nothing in it changed since
// the last search (`anyway`: search in any case).
void Search(Listing& listing, const char* folder, const char* pattern, bool anyway) {
    if (!anyway && listing.watch && Platform::FolderUnchanged(listing.watch)) return;
    listing.Unwatch();
    // Armed first: a change while the search runs is seen by the next entry.
    listing.watch = Platform::WatchFolder(folder);
    listing.found = Platform::FindFiles(pattern, listing.files);
}

// Everything read from one folder's files, by beatmap file name and chart stem.
struct Known {
    std::string folder;  // the current directory the relative paths lie in
    std::unordered_map<std::string, KnownMap> maps;
    std::unordered_map<std::string, KnownScore> scores;
    uint64_t scans = 0;
    Listing mapFiles, scoreFiles;
    // The file writer's jobs (a recording saved) when the maps folder was last
    // searched: a file this process wrote a moment ago is listed whether or
    // not the system has told the watch yet. Its score writes the score store
    // counts by chart.
    uint64_t writesHandedOver = 0;
};

std::vector<CatalogueEntry> catalogue;
Known known;  // the game's thread's

// The start-up scan's hand-over: complete or absent.
std::mutex handoverLock;
std::unique_ptr<Known> handover;
std::atomic<bool> startupScanRunning{false};

// The search and the entries use backslashes; natively the file is opened
// with the platform's separator.
std::string OpenablePath(std::string path) {
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
}

// Score files are found by name; Windows matches names without regard to case.
std::string ScoreKey(std::string name) {
#ifdef _WIN32
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return name;
}

// As UTF-8: a folder named in any script must neither throw nor lose its name
// to the narrow code page.
std::string CurrentFolder() {
    try {
        std::error_code ec;
        const std::u8string folder = std::filesystem::current_path(ec).u8string();
        return ec ? std::string() : std::string(folder.begin(), folder.end());
    } catch (const std::exception&) {
        return {};
    }
}

// Reads one beatmap's keys into `map`; false when the file could not be read
// at all (in use, say), which is worth another try even without a change.
bool ReadMap(const std::string& name, std::string& text, KnownMap& map) {
    if (!FileText::Read(OpenablePath(MapsFolder + name), text)) return false;
    BeatmapMetadata m;
    map.listed = ReadBeatmapMetadata(text, m);
    if (!map.listed) return true;
    map.title = m.hasTitle ? m.title : name;
    map.artist = m.hasArtist ? m.artist : "Unknown";
    map.difficultyName = m.hasDifficultyName ? m.difficultyName : "Normal";
    return true;
}

// Brings `k` up to date with the folder, reading only what changed, and fills
// `entries` when given. `countChanges`: ask the score store for this
// process's own score writes (the game's thread only).
bool Refresh(Known& k, std::vector<CatalogueEntry>* entries, bool countChanges) {
    if (entries) entries->clear();
    const uint64_t scan = ++k.scans;
    const uint64_t written = FileWriter::JobsHandedOver();
    const bool ownWrites = written != k.writesHandedOver;
    k.writesHandedOver = written;
    Search(k.mapFiles, MapsWatched, MapsPattern, ownWrites);  // where a recording is saved
    Search(k.scoreFiles, ScoresWatched, ScoresPattern, false);
    const std::vector<Platform::FoundFile>& maps = k.mapFiles.files;
    const bool found = k.mapFiles.found;
    std::unordered_map<std::string, Stamp> scoreStamps;
    scoreStamps.reserve(k.scoreFiles.files.size());
    for (const auto& f : k.scoreFiles.files) scoreStamps.emplace(ScoreKey(f.name), StampOf(f));
    if (entries) entries->reserve(maps.size());

    std::string text;  // one buffer for every file read
    for (const Platform::FoundFile& f : maps) {
        try {
            const Stamp stamp = StampOf(f);
            auto it = k.maps.find(f.name);
            if (it == k.maps.end() || it->second.stamp != stamp) {
                // Stamped before reading: a file changed meanwhile is read again next time.
                KnownMap read;
                read.stamp = stamp;
                if (!ReadMap(f.name, text, read)) {
                    if (it != k.maps.end()) k.maps.erase(it);
                    continue;
                }
                it = k.maps.insert_or_assign(f.name, std::move(read)).first;
            }
            KnownMap& map = it->second;
            map.seen = scan;
            if (!map.listed) continue;

            const std::string stem = ChartStem(f.name);
            const auto s = scoreStamps.find(ScoreKey(stem + ".json"));
            const Stamp scoreStamp = s == scoreStamps.end() ? Stamp{} : s->second;
            const uint64_t changes = countChanges ? ScoreChangeCount(stem) : 0;
            auto [score, added] = k.scores.try_emplace(stem);
            if (added || score->second.stamp != scoreStamp || score->second.changes != changes) {
                // A score this process wrote may still be on its way to the file.
                score->second.record = scoreStamp.present || changes != 0 ? ReadScore(stem) : ScoreRecord{};
                score->second.stamp = scoreStamp;
                score->second.changes = changes;
            }
            score->second.seen = scan;

            if (entries)
                entries->push_back({MapsFolder + f.name, map.title, map.artist, map.difficultyName,
                                    score->second.record});
        } catch (const std::exception&) {
            continue;  // a file that cannot be read is left out; the scan goes on
        }
    }
    // Files gone from the folder are forgotten.
    std::erase_if(k.maps, [scan](const auto& m) { return m.second.seen != scan; });
    std::erase_if(k.scores, [scan](const auto& s) { return s.second.seen != scan; });
    return found;
}

// Takes over what the start-up scan read, once it has ended.
void TakeHandover(const std::string& folder) {
    if (startupScanRunning) return;
    std::unique_ptr<Known> taken;
    {
        std::lock_guard<std::mutex> lock(handoverLock);
        taken = std::move(handover);
    }
    if (!taken || taken->folder != folder) return;
    if (known.folder != folder || known.maps.empty()) {
        taken->scans = known.scans;
        known = std::move(*taken);
        return;
    }
    // Read on both sides (an entry raced the start-up): the stamps decide on the next refresh.
    known.maps.merge(taken->maps);
    known.scores.merge(taken->scores);
}
}  // namespace

bool ScanCatalogue() {
    // A recording saved a moment ago is in the list it was saved for.
    FileWriter::WaitForJobs();
    try {
        const std::string folder = CurrentFolder();
        TakeHandover(folder);
        if (known.folder != folder) {
            known = Known{};
            known.folder = folder;
        }
        return Refresh(known, &catalogue, true);
    } catch (const std::exception&) {  // out of memory: nothing kept, the list as far as it got
        known = Known{};
        return false;
    }
}

const std::vector<CatalogueEntry>& GetCatalogue() { return catalogue; }

void ScanCatalogueAtStartup() {
    startupScanRunning = true;
    // Its folder watches go to the game's thread with the rest, so they are
    // armed where they outlive the start-up thread.
    Platform::RunWhereWatchesLast([] {
        try {
            auto scanned = std::make_unique<Known>();
            scanned->folder = CurrentFolder();
            Refresh(*scanned, nullptr, false);
            std::lock_guard<std::mutex> lock(handoverLock);
            handover = std::move(scanned);
        } catch (const std::exception&) {  // out of memory: the first list entry reads everything itself
        }
    });
    startupScanRunning = false;
}

bool CatalogueReady() { return !startupScanRunning; }
