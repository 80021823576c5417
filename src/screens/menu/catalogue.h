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

// The list entry, on the game's thread: the catalogue brought up to date with
// the maps folder, entries in the order of the file search, broken files left
// out. Files are known by name, size and last-write time: only a beatmap or
// score file that changed since it was last read is read again (a score file
// also when this process changed it). A folder is searched again only when its
// watch saw a change in it or this process wrote a file since the last search.
// False when no beatmap file was found.
bool ScanCatalogue();
const std::vector<CatalogueEntry>& GetCatalogue();

// The first full scan, once at start-up, on the calling thread (the start-up
// thread, never the game's): reads every beatmap and score file and hands what
// it read to the next ScanCatalogue, which then only checks it.
void ScanCatalogueAtStartup();
// False while that scan runs. A list entry before it ends would read every file
// on the game's thread; the menu waits for it frame by frame instead.
bool CatalogueReady();
