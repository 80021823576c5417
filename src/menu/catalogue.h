#pragma once
#include <string>
#include <vector>
#include "scores/score_store.h"

struct CatalogueEntry {
    std::string path;
    std::string title;
    std::string artist;
    std::string difficultyName;
    ScoreRecord scores;
};

bool ScanCatalogue();
const std::vector<CatalogueEntry>& GetCatalogue();

// The chart key of a beatmap path: the file name without folder and last extension.
std::string ChartStem(const std::string& path);
