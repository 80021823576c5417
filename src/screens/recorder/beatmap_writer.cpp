// Writes a finished recording as a beatmap: every press a note snapped to the
// beat grid, metadata, judge windows and dance values from the settings. The
// file is built at the stop key and written on the file writer's thread.
#include <cmath>
#include <cstdio>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "scores/score_store.h"
#include "screens/recorder/recorder_state.h"
#include "settings/settings.h"

double SnapRecordedTime(double time, double bpm, int32_t division) {
    if (division > 0 && bpm > 0.0) {
        const double step = 60.0 / bpm / division;
        // An infinite BPM (or a time beyond the grid) cannot be snapped: keep the time.
        const double snapped = std::round(time / step) * step;
        if (step > 0.0 && std::isfinite(snapped)) time = snapped;
    }
    return std::floor(time * 1000000.0) / 1000000.0;
}

namespace {
// What the save needs, taken at the moment the player stops.
struct SavedRecording {
    Settings settings;
    std::vector<RecordedPress> presses;
    double bpm = 0.0;
    double offset = 0.0;
};

nlohmann::json BuildBeatmap(const SavedRecording& r) {
    const Settings& s = r.settings;
    nlohmann::json notes = nlohmann::json::array();
    for (const RecordedPress& press : r.presses)
        notes.push_back({{"time", SnapRecordedTime(press.time, r.bpm, s.QuantizeDivision)}, {"lane", press.lane}});
    return {
        {"title", s.Title},
        {"artist", s.Artist},
        {"difficultyName", s.DifficultyName},
        {"audio", s.AudioPath},
        {"bpm", r.bpm},
        {"offset", r.offset},
        {"difficulty", {{"perfect", s.Perfect}, {"good", s.Good}, {"bad", s.Bad}}},
        {"dance",
         {{"jellyBPM", s.JellyBPM},
          {"returnSpeed", s.ReturnSpeed},
          {"inputSpeed", s.InputSpeed},
          {"spinLinearSpeed", s.SpinLinearSpeed},
          {"spinEaseSpeed", s.SpinEaseSpeed}}},
        {"notes", std::move(notes)},
    };
}

}  // namespace

void WriteRecordedBeatmap(const std::string& outputPath) {
    try {
        const SavedRecording recording{GetSettings(), recorderState.presses, recorderState.recordBpm,
                                       recorderState.recordOffset};
        // Built whole here, once, at the stop key: the writer's thread, and the
        // exit path if the game quits first, only write what is made. Bytes
        // that are still not UTF-8 become U+FFFD rather than losing the recording.
        const std::string text = BuildBeatmap(recording).dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        // Written beside the target and swapped in whole, so a failed write
        // never destroys a beatmap that was there (e.g. no maps folder: nothing
        // is written). The new chart must not inherit the results of the one it
        // replaces: they are moved aside first; if they cannot be moved, the new
        // chart is written all the same and shows them (the recording matters
        // more); if the chart cannot take its name, they are moved back.
        ReplaceChartMovingScoresAside(outputPath, text);
    } catch (const std::exception&) {
        // Nothing may reach the host's frame; the recording is lost.
    }
}
