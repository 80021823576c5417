// Settings through the real GetPrivateProfileIntA / GetPrivateProfileStringA,
// against a real Pulsewick.ini written beside this test program.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace {
std::string IniBesideUs() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    return p.substr(0, p.rfind('\\') + 1) + "Pulsewick.ini";
}
}  // namespace

void InstallIni(const char* text) {
    const std::string path = IniBesideUs();
    DeleteFileA(path.c_str());
    if (text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());  // drop any cached copy
}

#include "settings_cases.inc"

TEST(Settings, ReadsTheFileBesideTheLibrary) {
    InstallIni(nullptr);
    LoadSettings();
    EXPECT_EQ(GetSettingsPath(), IniBesideUs());
    InstallIni(nullptr);
}

// Lines of the file beside us, without their line ends.
std::vector<std::string> IniLines() {
    std::ifstream in(IniBesideUs(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(Settings, SavingThePlayerOffsetSetsOneKeyAndKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"key in place",
         "; mine\r\n[Controls]\r\n; the left lane\r\nLeft=65\r\n\r\n[Timing]\r\n; as I hear it\r\nPlayerOffset=0.010\r\n"
         "PreciseInput=1\r\n",
         {"; mine", "[Controls]", "; the left lane", "Left=65", "[Timing]", "; as I hear it", "PlayerOffset=-0.021",
          "PreciseInput=1"}},
        {"no such section yet", "; mine\r\n[Controls]\r\nLeft=65\r\n",
         {"; mine", "[Controls]", "Left=65", "[Timing]", "PlayerOffset=-0.021"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallIni(c.text);
        LoadSettings();
        ASSERT_TRUE(SavePlayerOffset(-0.0214));
        EXPECT_EQ(GetSettings().PlayerOffset, -0.021);
        // Blank lines are the profile writer's own business (Wine drops them, Windows keeps them).
        std::vector<std::string> lines;
        for (const std::string& line : IniLines())
            if (!line.empty()) lines.push_back(line);
        EXPECT_EQ(lines, c.expected);
        LoadSettings();  // what the next start reads
        EXPECT_EQ(GetSettings().PlayerOffset, -0.021);
        EXPECT_EQ(GetKeyTable()[LaneLeft], 65);
    }
    InstallIni(nullptr);
}
