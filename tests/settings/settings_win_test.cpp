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

// Text values arrive as UTF-8 whatever the file's encoding: ANSI (code page
// 1252 here) as earlier versions read it, or UTF-16 with a byte-order mark, as
// Notepad saves "Unicode", for names the ANSI code page cannot hold.
TEST(Settings, AnsiAndUtf16FilesGiveUtf8Text) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* title;
        const char* outputName;
    };
    auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
        return bytes;
    };
    const Case cases[] = {
        {"ANSI, ASCII", "[Metadata]\r\nTitle=Plain\r\n[Recorder]\r\nOutputName=out\r\n", "Plain", "out"},
        {"ANSI, accented", "[Metadata]\r\nTitle=Caf\xE9 \xC5\r\n[Recorder]\r\nOutputName=na\xEFve\r\n",
         "Caf\xC3\xA9 \xC3\x85", "na\xC3\xAFve"},
        {"UTF-16 with BOM",
         utf16(u"[Metadata]\r\nTitle=\u0401\u043b\u043a\u0430 \u00e9 \U0001F384\r\n[Recorder]\r\n"
               u"OutputName=\u30cf\u30fc\u30c8\u30d3\u30fc\u30c8\r\nBPM=90\r\n"),
         "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xC3\xA9 \xF0\x9F\x8E\x84",
         "\xE3\x83\x8F\xE3\x83\xBC\xE3\x83\x88\xE3\x83\x93\xE3\x83\xBC\xE3\x83\x88"},
    };
    for (const Case& c : cases) {
        InstallIni(c.bytes.c_str());
        if (c.bytes[0] == '\xFF') {  // embedded zero bytes: written whole
            std::ofstream(IniBesideUs(), std::ios::binary | std::ios::trunc).write(c.bytes.data(), c.bytes.size());
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, IniBesideUs().c_str());
        }
        LoadSettings();
        EXPECT_EQ(GetSettings().Title, c.title) << c.what;
        EXPECT_EQ(GetSettings().OutputName, c.outputName) << c.what;
        EXPECT_EQ(GetSettings().Artist, "Unknown") << c.what << ": a missing key keeps its default";
    }
    EXPECT_EQ(GetSettings().BPM, 90) << "numbers read from the UTF-16 file";
    InstallIni(nullptr);
}
