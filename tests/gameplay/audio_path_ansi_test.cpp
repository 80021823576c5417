// On Windows the beatmap's "audio" path (UTF-8 in the file) reaches the audio
// output in the ANSI code page, so a song whose name has accents opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/fake_audio.h"
#include "gameplay/beatmap.h"

namespace {

TEST(AudioPathAnsi, AccentedSongNameFromTheBeatmapOpens) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pw-gameplay-ansi";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    // The song file, created by its wide name: "café.mp3".
    const wchar_t* wideName = L"caf\u00e9.mp3";
    FILE* song = _wfopen(wideName, L"wb");
    ASSERT_NE(song, nullptr);
    std::fclose(song);
    std::ofstream("chart.json", std::ios::binary)
        << "{\"bpm\": 120, \"offset\": 0, \"audio\": \"caf\xc3\xa9.mp3\", \"notes\": []}";

    FakeAudio::Reset();
    Beatmap::Reset();
    ASSERT_TRUE(Beatmap::Load("chart.json"));

    char ansi[64] = {};
    WideCharToMultiByte(CP_ACP, 0, wideName, -1, ansi, sizeof ansi, nullptr, nullptr);
    EXPECT_EQ(FakeAudio::SongPath(), std::string(ansi));
    if (GetACP() != CP_UTF8) EXPECT_NE(FakeAudio::SongPath(), "caf\xc3\xa9.mp3") << "code page " << GetACP();
    FILE* opened = std::fopen(FakeAudio::SongPath().c_str(), "rb");  // the narrow (ANSI) open
    EXPECT_NE(opened, nullptr);
    if (opened) std::fclose(opened);

    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
