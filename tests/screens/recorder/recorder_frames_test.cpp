// The recorder in whole host frames: the real frame driver, chart module,
// recorder and playfield against the platform, audio and drawing fakes, to
// see what a recording shows after a chart and after start-up.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio.h"
#include "driver/frame_driver.h"
#include "fakes/fake_audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "gameplay/dance.h"
#include "platform/fake/fake_platform.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "settings/settings.h"
#include "support/draw_log.h"
#include "support/screen_state.h"
#include "support/temp_folder.h"

namespace {
constexpr int F1 = 112, F2 = 113, VkEnter = 13, VkF4 = 115;
const std::string A = "PulsewickAssets/";

class RecorderFramesTest : public ::testing::Test {
protected:
    RecorderFramesTest() : folder_("recorder-frames") {}
    void SetUp() override {
        FakePlatform::Reset();
        FakeAudio::Reset();
        Audio::Initialize();
        GfxFake::Reset();
        ForgetPlayfieldObjects();
        ForgetRecorderState();
        LoadSettings();
        if (Beatmap::IsAutoplay()) Beatmap::ToggleAutoplay();
        Beatmap::Reset();  // as the start-up thread does
        Dance::SetTransformTarget(transform_);
        Dance::SetEnabled(false);
        SetOverlayMode(Off);
        // The host's end-of-scene code: it ends whatever scene is open.
        hostEndScene = [](HostDevice*) -> HostResult {
            GfxFake::HostEndedScene();
            return 0;
        };
        Frame();  // settle the driver's key memories and clock
    }
    // One host frame of 1/64 s with exactly these keys down.
    void Frame(std::initializer_list<int> keys = {}) {
        FakePlatform::ReleaseAllKeys();
        for (int k : keys) FakePlatform::SetKeyDown(k, true);
        counter_ += 15625;  // 1/64 s at the fake's 1 MHz counter
        FakePlatform::SetCounter(counter_);
        GfxFake::ClearCalls();
        FrameDriver(nullptr);
        // A device takes draws only inside a scene, and the frame leaves none open.
        for (const GfxFake::Call& c : GfxFake::Calls()) {
            if (c.op == GfxFake::Op::BeginSprite || c.op == GfxFake::Op::DrawImage || c.op == GfxFake::Op::DrawLabel) {
                ASSERT_TRUE(c.inScene) << "a draw outside a scene: " << c.text;
            }
        }
        ASSERT_FALSE(GfxFake::InScene());
    }
    // What the menu's "Beatmap Recorder" item does, then the start key.
    void StartRecordingFromTheMenu() {
        ResetRecorder();
        SetOverlayMode(Recorder);
        Frame({VkEnter});
        ASSERT_TRUE(IsRecording());
        ASSERT_EQ(GetOverlayMode(), Recorder);
    }

    TempFolder folder_;
    float transform_[16] = {};
    static inline uint64_t counter_ = 1000000;  // the driver's clock lives as long as the program
};

TEST_F(RecorderFramesTest, ARecordingShowsNothingLeftOfTheChartPlayedBefore) {
    TempFolder::Write("PulsewickAssets/maps/old.json",
                      R"({"bpm": 120, "offset": 0, "audio": "old.mp3", "notes": [
                          {"time": 1.0, "lane": 1}, {"time": 1.5, "lane": 2}, {"time": 2.0, "lane": 3},
                          {"time": 2.5, "lane": 4}, {"time": 3.0, "lane": 5}]})");
    ASSERT_TRUE(Beatmap::Load("PulsewickAssets/maps/old.json"));
    SetOverlayMode(Play);
    Frame({F1});  // autoplay plays the first two notes Perfect
    // Autoplay presses each note in the first frame whose song time reaches it.
    for (double position : {1.0, 1.0, 1.5, 1.5}) {
        FakeAudio::SetSongPosition(position);
        Frame();
    }
    ASSERT_EQ(Beatmap::GetCombo(), 2);
    ASSERT_GT(Beatmap::GetScore(), 0);
    Frame({F2});  // left mid-chart: three notes never judged
    ASSERT_EQ(GetOverlayMode(), Menu);

    StartRecordingFromTheMenu();
    Frame();
    ASSERT_EQ(DrawnWith(A + "PWArrowLeft_Land.png").size(), 1u) << "the playfield is drawn";
    for (const char* note : {"PWSpinSlow", "PWArrowLeft", "PWArrowDown", "PWArrowUp", "PWArrowRight", "PWSpinQuick"})
        EXPECT_TRUE(DrawnWith(A + note + ".png").empty()) << note;
    for (const char* judgement : {"Perfect", "Good", "Bad", "Miss"})
        EXPECT_TRUE(DrawnWith(A + "PWJudge" + judgement + ".png").empty()) << judgement;
    EXPECT_TRUE(DrawnWith(A + "PWNumX.png").empty()) << "no combo";
    EXPECT_EQ(DrawnWith(A + "PWNum0.png").size(), 7u) << "the score reads 0000000";
}

TEST_F(RecorderFramesTest, AutoplayNoticeFadesOnScheduleWhileRecordingWithNoChartPlayedSinceStartUp) {
    Beatmap::State::playDelta = 0.0f;  // as at load: no chart has played in this program
    Frame({F1});  // autoplay switched on while the overlay is closed
    Frame();
    StartRecordingFromTheMenu();  // the playfield's first frame announces it
    // Frames of 1/64 s: opaque for 64 draws, half faded at draw 96, alpha 0 at
    // draw 128, gone after. The start frame was draw 1.
    const struct { int draw; int alpha; } expected[] = {{2, 255}, {64, 255}, {65, 251}, {96, 127}, {128, 0}, {129, -1}};
    int draw = 1;
    for (const auto& e : expected) {
        while (draw < e.draw) {
            Frame();
            ++draw;
        }
        const auto notice = DrawnWith("AUTOPLAY ON");
        if (e.alpha < 0) {
            EXPECT_TRUE(notice.empty()) << "draw " << e.draw;
            continue;
        }
        ASSERT_EQ(notice.size(), 1u) << "draw " << e.draw;
        EXPECT_EQ(notice[0].colour >> 24, static_cast<uint32_t>(e.alpha)) << "draw " << e.draw;
    }
    EXPECT_TRUE(IsRecording());
    Frame({VkF4});
    EXPECT_EQ(GetOverlayMode(), Menu);
}
}  // namespace
