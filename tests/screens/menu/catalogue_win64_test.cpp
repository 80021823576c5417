// The catalogue on the real system, which tells a folder's watch of a change
// on a thread of its own: a chart changed just before a list entry is in that
// entry's list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "screens/menu/catalogue.h"

namespace {
namespace fs = std::filesystem;

TEST(CatalogueWin64Test, AChartChangedJustBeforeAnEntryIsInItsList) {
    const fs::path previous = fs::current_path();
    const fs::path root = previous / "catalogue-win64";
    fs::remove_all(root);
    fs::create_directories(root / "PulsewickAssets" / "maps");
    fs::create_directories(root / "PulsewickAssets" / "scores");
    fs::current_path(root);
    std::map<std::string, std::string> titleOf;  // file name -> title written
    const auto write = [&](const std::string& name, const std::string& title) {
        std::ofstream(fs::path("PulsewickAssets") / "maps" / name, std::ios::binary)
            << R"({"title": ")" + title + R"(", "notes": []})";
        titleOf[name] = title;
    };
    for (int i = 0; i < 20; ++i) write("chart" + std::to_string(i) + ".json", "Chart " + std::to_string(i));
    ASSERT_TRUE(ScanCatalogue());

    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "chart" + std::to_string(round % 20) + ".json";
        switch (round % 4) {
            case 0: write(name, "Edited " + std::to_string(round)); break;  // longer
            case 1: write(name, "Chart " + std::to_string(round % 20 + 70)); break;  // maybe the same size
            case 2:
                fs::remove(fs::path("PulsewickAssets") / "maps" / name);
                titleOf.erase(name);
                break;
            case 3: write("added" + std::to_string(round) + ".json", "Added"); break;
        }
        ASSERT_TRUE(ScanCatalogue());  // at once
        std::vector<std::string> names, expected, listed;
        Platform::FindFiles("PulsewickAssets\\maps\\*.json", names);
        for (const auto& n : names) expected.push_back(titleOf.at(n));
        for (const auto& e : GetCatalogue()) listed.push_back(e.title);
        ASSERT_EQ(listed, expected);
        if (round % 4 == 2) write(name, "Chart back");
    }
    // The catalogue watches the folders until it is used in another: only then
    // can they go.
    fs::current_path(previous);
    ScanCatalogue();
    fs::remove_all(root);
}
}  // namespace
