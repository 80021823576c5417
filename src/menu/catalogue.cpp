// The beatmap list: every "*.json" file of the maps folder with its title,
// artist, difficulty name and stored results.
#include "menu/catalogue.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace {
std::vector<CatalogueEntry> catalogue;

const char* const MapsFolder = "PulsewickAssets\\maps\\";

// Reads the three listed keys of a beatmap while checking that the whole first
// JSON value is well formed. Only those keys are kept, so a chart's notes cost
// a scan, not a tree.
class MetadataReader : public nlohmann::json_sax<nlohmann::json> {
public:
    enum Field { Title, Artist, DifficultyName, FieldCount, Other };
    std::string values[FieldCount];
    bool present[FieldCount] = {};

    bool null() override { return Value(false); }
    bool boolean(bool) override { return Value(false); }
    bool number_integer(number_integer_t) override { return Value(false); }
    bool number_unsigned(number_unsigned_t) override { return Value(false); }
    bool number_float(number_float_t, const string_t&) override { return Value(false); }
    bool string(string_t& text) override {
        if (depth_ == 1 && field_ < FieldCount) values[field_] = text;
        return Value(true);
    }
    bool binary(binary_t&) override { return Value(false); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) topIsObject_ = true;
        if (!Value(false)) return false;
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            field_ = name == "title" ? Title
                   : name == "artist" ? Artist
                   : name == "difficultyName" ? DifficultyName
                                              : Other;
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (!Value(false)) return false;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool TopIsObject() const { return topIsObject_; }

private:
    // A value at the top level of the object: one of ours must be a string.
    bool Value(bool isString) {
        if (depth_ == 0) return true;  // the top-level value itself
        if (depth_ != 1 || field_ >= FieldCount) return true;
        if (!isString) return false;  // wrong type: the file is left out
        present[field_] = true;
        return true;
    }

    int depth_ = 0;
    int field_ = Other;
    bool topIsObject_ = false;
};

// The search and the entries use backslashes; natively the file is opened
// with the platform's separator.
std::string OpenablePath(std::string path) {
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
}

bool ReadMetadata(const std::string& path, MetadataReader& reader) {
    std::ifstream file(OpenablePath(path), std::ios::binary);
    if (!file) return false;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Not strict: one value is read from the start; what follows is not examined.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                              nlohmann::json::input_format_t::json, false);
    return ok && reader.TopIsObject();
}
}  // namespace

std::string ChartStem(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return name;
    const size_t dot = name.rfind('.');
    // A leading dot belongs to the name, as with a filesystem path's stem.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool ScanCatalogue() {
    catalogue.clear();
    std::vector<std::string> names;
    if (!Platform::FindFiles("PulsewickAssets\\maps\\*.json", names)) return false;
    for (const std::string& name : names) {
        CatalogueEntry entry;
        entry.path = MapsFolder + name;
        try {
            MetadataReader reader;
            if (!ReadMetadata(entry.path, reader)) continue;
            using F = MetadataReader;
            entry.title = reader.present[F::Title] ? Platform::Utf8ToAnsi(reader.values[F::Title]) : name;
            entry.artist = reader.present[F::Artist] ? Platform::Utf8ToAnsi(reader.values[F::Artist]) : "Unknown";
            entry.difficultyName = reader.present[F::DifficultyName]
                                       ? Platform::Utf8ToAnsi(reader.values[F::DifficultyName])
                                       : "Normal";
            entry.scores = ReadScore(ChartStem(name));
        } catch (const std::exception&) {
            continue;  // a file that cannot be read is left out; the scan goes on
        }
        catalogue.push_back(std::move(entry));
    }
    return true;
}

const std::vector<CatalogueEntry>& GetCatalogue() { return catalogue; }
