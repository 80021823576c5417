#pragma once
#include <cstdint>
#include <string>

struct ScoreRecord {
    int32_t bestScore = 0;
    int32_t bestCombo = 0;
    double bestAccuracy = 0.0;
    int32_t plays = 0;
    int32_t lastScore = 0;
    int32_t lastCombo = 0;
    double lastAccuracy = 0.0;
    std::string lastDate;
};

// The chart key of a beatmap path, which names its score file: the file name
// without folder and last extension.
std::string ChartStem(const std::string& path);

void SetSelectedStem(const std::string& stem);
const std::string& SelectedStem();
std::string ScoreFilePath(const std::string& stem);
ScoreRecord ReadScore(const std::string& stem);
// Folds a play into the chart's record; returns the record as it stood before
// (a new record when it could not be read).
ScoreRecord RecordResult(const std::string& stem, int32_t score, int32_t combo, double accuracy);

// Counts this process's changes to a chart's score file (a result recorded, the
// file moved aside or back): 0 until the first, then larger after each. Lets a
// reader that keeps scores in memory see a change that the file's size and
// write time may not show (two writes within the clock's step).
uint64_t ScoreChangeCount(const std::string& stem);

// A chart saved anew under the name of an existing one starts without plays:
// its score file is moved aside, not deleted, to
// "<stem>.replaced-<YYYYMMDD-HHMMSS>.json" (then "-2", "-3", ... while that
// name is taken, on disk or by an earlier save still on its way). Hands the
// chart's bytes to the file writer with that move, which happens just before
// the chart takes its name, and is undone if it cannot. Everything is made
// here, so that a save still waiting when the game quits is written without
// taking memory or a lock. Returns the name chosen for the scores; empty when
// none could be had (no clock), and then the scores stay with the new chart.
std::string ReplaceChartMovingScoresAside(const std::string& chartPath, const std::string& text);
