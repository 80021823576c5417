// On Windows a chart and its song are opened by their UTF-8 names through the
// wide calls: names in any script open on a Western (code page 1252) system,
// where the narrow calls would see question marks.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_audio.h"
#include "gameplay/beatmap.h"
#include "platform/platform.h"

namespace {

TEST(AudioPathWin, ChartsAndSongsNamedInAnyScriptOpen) {
    // The lane's prefix is Western: none of the names below but the first fits its ANSI code page.
    EXPECT_EQ(GetACP(), 1252u);
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pw-gameplay-names";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    struct Case {
        const wchar_t* chart;
        const wchar_t* song;
        const char* chartUtf8;
        const char* songUtf8;
    };
    const Case cases[] = {
        {L"caf\u00e9.json", L"caf\u00e9.mp3", "caf\xc3\xa9.json", "caf\xc3\xa9.mp3"},
        {L"\u30cf\u30fc\u30c8\u30d3\u30fc\u30c8.json", L"\u30cf\u30fc\u30c8\u30d3\u30fc\u30c8.mp3",
         "\xe3\x83\x8f\xe3\x83\xbc\xe3\x83\x88\xe3\x83\x93\xe3\x83\xbc\xe3\x83\x88.json",
         "\xe3\x83\x8f\xe3\x83\xbc\xe3\x83\x88\xe3\x83\x93\xe3\x83\xbc\xe3\x83\x88.mp3"},
        {L"\u0401\u043b\u043a\u0430 \U0001F384.json", L"\u0401\u043b\u043a\u0430.wav",
         "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0 \xf0\x9f\x8e\x84.json", "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0.wav"},
    };
    for (const Case& c : cases) {
        // Both files made by their wide names, as a user's tools would.
        FILE* song = _wfopen(c.song, L"wb");
        ASSERT_NE(song, nullptr);
        std::fclose(song);
        FILE* chart = _wfopen(c.chart, L"wb");
        ASSERT_NE(chart, nullptr);
        const std::string json =
            std::string("{\"bpm\": 120, \"offset\": 0, \"audio\": \"") + c.songUtf8 + "\", \"notes\": []}";
        std::fwrite(json.data(), 1, json.size(), chart);
        std::fclose(chart);

        FakeAudio::Reset();
        Beatmap::Reset();
        EXPECT_TRUE(Beatmap::Load(c.chartUtf8)) << c.chartUtf8;
        EXPECT_EQ(FakeAudio::SongPath(), c.songUtf8) << "the song's name reaches the audio output as it is";
        FILE* opened = Platform::OpenFile(FakeAudio::SongPath(), "rb");
        EXPECT_NE(opened, nullptr) << c.songUtf8;
        if (opened) std::fclose(opened);
    }

    std::vector<std::string> names;
    ASSERT_TRUE(Platform::FindFiles("*.json", names));
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {cases[0].chartUtf8, cases[2].chartUtf8, cases[1].chartUtf8};
    EXPECT_EQ(names, expected) << "the file search gives the names in UTF-8";

    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
