#pragma once
// The three keys of a beatmap that the catalogue lists, read from its text.
#include <string>
#include <string_view>

struct BeatmapMetadata {
    std::string title, artist, difficultyName;  // UTF-8, as in the file
    bool hasTitle = false, hasArtist = false, hasDifficultyName = false;
};

// Reads one JSON value from the start of `text` (what follows it is not
// examined) and takes the top-level "title", "artist" and "difficultyName".
// False when that value is not well-formed JSON, not an object, or one of the
// three keys holds something other than a string (for a repeated key, its last
// value counts). Accepts and refuses exactly what the JSON library's parser
// does, without building a tree: the notes of a chart cost one pass over their
// bytes.
bool ReadBeatmapMetadata(std::string_view text, BeatmapMetadata& out);
