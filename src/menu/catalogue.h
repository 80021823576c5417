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
