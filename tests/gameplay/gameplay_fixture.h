#pragma once
// Shared set-up for gameplay tests: a temporary working folder, the platform
// and audio fakes at rest, the chart module reset, and the dance writing into
// a buffer. Frame() runs one host frame the way the frame driver orders it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/audio.h"
#include "fakes/fake_audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/fake/fake_platform.h"
#include "settings/overlay_mode.h"
#include "settings/settings.h"

namespace gameplay_test {

// Default lane keys: U J K I L O.
constexpr int LaneKey[6] = {85, 74, 75, 73, 76, 79};

constexpr LaneMask Bit(Lane lane) { return 1 << lane; }

class GameplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("pw-gameplay-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);

        FakePlatform::Reset();
        LoadSettings();  // no file: every setting at its default
        FakeAudio::Reset();
        counter_ = 1000000;  // a cleared frame clock is a reading of 0
        FakePlatform::SetCounter(counter_);
        for (uint32_t lane = 0; lane < 6; ++lane) Beatmap::SetLaneKey(lane, LaneKey[lane]);
        if (Beatmap::IsAutoplay()) Beatmap::ToggleAutoplay();
        Beatmap::UpdateInput();  // nothing down now or before
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(0.08, 0.1, 0.14);
        Beatmap::SetOffset(0.0);
        Dance::SetTransformTarget(transform);
        Dance::SetEnabled(false);
        Dance::SetParams(120, 4, 5, 1, 2);
        SetOverlayMode(Off);
        FakePlatform::ClearDebugLog();
    }

    void TearDown() override {
        std::filesystem::current_path(previousDir_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A song stream whose clock the test moves with SetSongPosition.
    static void StartSong() {
        Audio::Initialize();
        Audio::LoadSong("song.mp3");
        Audio::PlaySong();
    }

    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    static void HoldLanes(LaneMask lanes) {
        for (int lane = 0; lane < 6; ++lane) FakePlatform::SetKeyDown(LaneKey[lane], (lanes >> lane) & 1);
    }

    // One host frame in Play: input step, chart update, dance; the play clock
    // advances by dt and the song stands at songPosition.
    void Frame(double songPosition, LaneMask keysDown = 0, float dt = 0.0625f) {
        counter_ += static_cast<uint64_t>(dt * 1000000.0);
        FakePlatform::SetCounter(counter_);
        FakeAudio::SetSongPosition(songPosition);
        HoldLanes(keysDown);
        Beatmap::UpdateInput();
        Beatmap::Update();
        Dance::Update(dt);
    }

    // A press in one frame, released in the next so that another press can follow.
    void Press(double songPosition, LaneMask lanes) {
        Frame(songPosition, lanes);
        HoldLanes(0);
        Beatmap::UpdateInput();
    }

    // The settings file holds `ini` (as its text) from now on.
    static void UseSettings(const std::string& ini) {
        FakePlatform::SetProfileText("C:\\Game\\Pulsewick.ini", ini);
        LoadSettings();
    }

    float transform[16] = {};
    uint64_t counter_ = 0;

private:
    std::filesystem::path dir_;
    std::filesystem::path previousDir_;
};

}  // namespace gameplay_test
