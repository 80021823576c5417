// Settings against the fake profile reads.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

void InstallIni(const char* text) {
    FakePlatform::ClearProfiles();
    FakePlatform::SetOwnLibraryPath("C:\\Games\\Host\\Pulsewick.dll");
    if (text) FakePlatform::SetProfileText("C:\\Games\\Host\\Pulsewick.ini", text);
}

#include "settings_cases.inc"

TEST(Settings, PathIsTheLibraryFolderPlusFileName) {
    InstallIni(nullptr);
    LoadSettings();
    EXPECT_EQ(GetSettingsPath(), "C:\\Games\\Host\\Pulsewick.ini");
    FakePlatform::SetOwnLibraryPath("Pulsewick.dll");  // no backslash: appended to the whole path
    LoadSettings();
    EXPECT_EQ(GetSettingsPath(), "Pulsewick.dllPulsewick.ini");
}

TEST(Settings, PathThatDoesNotFitReadsNothingAndKeepsDefaults) {
    // Folder of 250 characters: folder + "Pulsewick.ini" needs 263 with its terminator.
    const std::string folder = "C:\\" + std::string(246, 'd') + "\\";
    ASSERT_EQ(folder.size(), 250u);
    FakePlatform::ClearProfiles();
    FakePlatform::SetOwnLibraryPath(folder + "Pw.dll");
    // What a cut path would name: it must not be read.
    const std::string cut = (folder + "Pulsewick.ini").substr(0, 259);
    FakePlatform::SetProfileText(cut, "[Keybinds]\nMenuToggle=65\n[Recorder]\nBPM=99\n");
    LoadSettings();
    EXPECT_EQ(GetSettingsPath(), "");
    EXPECT_EQ(GetKeyTable()[MenuToggle], 113);
    EXPECT_EQ(GetSettings().BPM, 120);
}

// Values are UTF-8; the 259-character cut counts characters (UTF-16 units, as
// the wide profile read does), never splitting one.
TEST(Settings, LongUtf8StringIsCutTo259CharactersNotBytes) {
    std::string title;
    for (int i = 0; i < 300; ++i) title += "\xC3\xA9";  // é
    InstallIni(("[Metadata]\nTitle=" + title + "\n").c_str());
    LoadSettings();
    EXPECT_EQ(GetSettings().Title, title.substr(0, 2 * 259));
}

TEST(Settings, AWrongKeyNameIsSaidOnTheDebuggerOutputAtEachRead) {
    InstallIni("[Controls]\nLeft=Jay\n");
    FakePlatform::ClearDebugLog();
    LoadSettings();
    ReloadSettings();
    const std::string line = "Pulsewick: Pulsewick.ini: [Controls] Left=Jay is not a key: J is used\n";
    EXPECT_EQ(FakePlatform::DebugLog(), (std::vector<std::string>{line, line}));
}
