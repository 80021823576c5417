// The menu: navigation with edge-triggered keys, the list window, starting a
// chart, the scale easing, and what DrawMenu draws, against the drawing fake.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <future>
#include <thread>

#include "fakes/fake_audio.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "scores/score_store.h"
#include "screens/menu/calibration.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/menu/menu_state.h"
#include "settings/overlay_mode.h"
#include "settings/settings.h"
#include "support/chart_doubles.h"
#include "support/draw_log.h"
#include "support/screen_state.h"
#include "support/temp_folder.h"

namespace {
constexpr int VkUp = 38, VkDown = 40, VkLeft = 37, VkRight = 39;
constexpr uint32_t Amber = 0xFFB37A28u, Green = 0xFF00FF00u;

class MenuTest : public ::testing::Test {
protected:
    MenuTest() : folder_("menu") {}
    void SetUp() override {
        FakePlatform::Reset();
        FakeAudio::Reset();
        LoadSettings();  // no file: the arrow keys
        SetOverlayMode(Menu);
        GfxFake::Reset();
        ChartDouble::Reset();
        ForgetMenuState();
    }
    // One menu frame with exactly these keys down.
    void Frame(std::initializer_list<int> keys = {}, float dt = 0.016f) {
        FakePlatform::ReleaseAllKeys();
        for (int k : keys) FakePlatform::SetKeyDown(k, true);
        GfxFake::ClearCalls();
        UpdateMenu(dt);
        DrawMenu(nullptr);
    }
    void Press(int key) {
        Frame({key});
        Frame();
    }
    void MakeMaps(int n) {
        for (int i = 0; i < n; ++i)
            TempFolder::Write("PulsewickAssets/maps/m" + std::to_string(i) + ".json",
                              "{\"title\": \"T" + std::to_string(i) + "\", \"artist\": \"A\"}");
    }
    void EnterList() {
        Press(VkRight);  // "Select Beatmap"
        ASSERT_EQ(menuState.page, BeatmapList);
    }
    // Titles of the rows drawn this frame, top to bottom.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const Drawn& d : DrawnItems())
            if (d.isText && d.what.rfind("A - ", 0) == 0) rows.push_back(d.what.substr(4));
        return rows;
    }
    std::string SelectedTitle() { return GetCatalogue()[static_cast<size_t>(menuState.selectedEntry)].title; }

    TempFolder folder_;
};

TEST_F(MenuTest, TopMenuWrapsAndHoldingDoesNotRepeat) {
    struct Step { std::initializer_list<int> keys; int selected; };
    const Step steps[] = {
        {{VkUp}, 3},          // first to last
        {{VkUp}, 3},          // still held
        {{}, 3},
        {{VkDown}, 0},        // last to first
        {{}, 0},
        {{VkDown}, 1},
        {{}, 1},
        {{VkUp, VkDown}, 1},  // both in one frame: stays
        {{VkLeft}, 1},        // nothing on this page
    };
    for (const Step& s : steps) {
        Frame(s.keys);
        EXPECT_EQ(menuState.selectedItem, s.selected);
        EXPECT_EQ(menuState.page, TopMenu);
    }
}

TEST_F(MenuTest, TopMenuDrawsTitleAndItemsScaledAtTheirRows) {
    Frame({VkDown});
    auto title = DrawnWith("Beatlark v1.0.2");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].colour, Green);
    EXPECT_EQ(title[0].rect.left, 100);
    EXPECT_EQ(title[0].rect.top, 80);
    EXPECT_EQ(title[0].rect.right, 400);
    EXPECT_EQ(title[0].rect.bottom, 120);
    const char* items[] = {"Select Beatmap", "Beatmap Recorder", "Reload Config", "Calibrate Offset"};
    for (int i = 0; i < 4; ++i) {
        auto d = DrawnWith(items[i]);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].colour, i == 1 ? Amber : 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(d[0].transform.translation.x, 120.0f);
        EXPECT_FLOAT_EQ(d[0].transform.translation.y, 150.0f + 50.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(d[0].transform.centre.x, 0.0f);
        EXPECT_FLOAT_EQ(d[0].transform.centre.y, 0.0f);
        EXPECT_EQ(d[0].rect.right, 600);
        EXPECT_EQ(d[0].rect.bottom, 100);
    }
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

TEST_F(MenuTest, SelectedItemEasesToExactly125AndRowsApproach115) {
    float expected = 1.0f;
    bool settled = false;
    for (int frame = 0; frame < 60; ++frame) {
        Frame({}, 0.05f);
        const float d = 1.25f - expected;
        expected = std::fabs(d) < 0.001f ? 1.25f : expected + d * 8.0f * 0.05f;
        EXPECT_FLOAT_EQ(menuState.itemScales[0], expected);
        EXPECT_EQ(menuState.itemScales[1], 1.0f);
        settled = settled || menuState.itemScales[0] == 1.25f;
    }
    EXPECT_TRUE(settled);
    EXPECT_EQ(menuState.itemScales[0], 1.25f);
    auto drawn = DrawnWith("Select Beatmap");
    EXPECT_EQ(drawn[0].transform.scaling.x, 1.25f);

    MakeMaps(2);
    EnterList();
    for (int frame = 0; frame < 10; ++frame) Frame({}, 0.05f);
    EXPECT_GT(menuState.entryScales[0], 1.149f);
    EXPECT_LT(menuState.entryScales[0], 1.15f);  // approaches without settling
    EXPECT_EQ(menuState.entryScales[1], 1.0f);
}

TEST_F(MenuTest, ListOfEightWrapsAndTheSixRowWindowFollows) {
    MakeMaps(8);
    EnterList();
    ASSERT_EQ(GetCatalogue().size(), 8u);
    const std::string first = GetCatalogue()[0].title;
    Frame({VkUp});
    EXPECT_EQ(menuState.selectedEntry, 7);
    EXPECT_EQ(menuState.firstVisibleRow, 2);
    std::vector<std::string> expected;
    for (int i = 2; i < 8; ++i) expected.push_back(GetCatalogue()[static_cast<size_t>(i)].title);
    EXPECT_EQ(Rows(), expected);
    Frame();
    Frame({VkDown});
    EXPECT_EQ(menuState.selectedEntry, 0);
    EXPECT_EQ(menuState.firstVisibleRow, 0);
    EXPECT_EQ(Rows().size(), 6u);
    EXPECT_EQ(Rows()[0], first);
    Frame();
    Frame({VkUp, VkDown});
    EXPECT_EQ(menuState.selectedEntry, 0);
}

TEST_F(MenuTest, ListRowsShowFourLinesScaledAboutTheirMiddle) {
    TempFolder::Write("PulsewickAssets/maps/song.json", R"({"title": "Song", "artist": "Band", "difficultyName": "Hard"})");
    TempFolder::Write("PulsewickAssets/scores/song.json", R"({"bestScore": 4321, "bestAccuracy": 9.5, "plays": 3})");
    TempFolder::Write("PulsewickAssets/maps/new.json", R"({"title": "New", "artist": "Band"})");
    EnterList();
    const bool songFirst = GetCatalogue()[0].title == "Song";
    const float songRow = songFirst ? 0.0f : 1.0f;

    auto title = DrawnWith("Select Beatmap");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].colour, Green);
    EXPECT_EQ(title[0].rect.right, 800);

    struct Line { std::string text; int top; uint32_t colour; };
    const Line lines[] = {{"Band - Song", 0, songFirst ? Amber : 0xFFFFFFFFu},
                          {"Difficulty: Hard", 25, 0xC8B4B4B4u},
                          {"Best: 4321", 50, 0xC8C8C8FFu},
                          {"Acc: 9.50% | Plays: 3", 75, 0xB4A0A0A0u}};
    for (const Line& l : lines) {
        auto d = DrawnWith(l.text);
        ASSERT_EQ(d.size(), 1u) << l.text;
        EXPECT_EQ(d[0].colour, l.colour) << l.text;
        EXPECT_EQ(d[0].rect.left, 0);
        EXPECT_EQ(d[0].rect.top, l.top);
        EXPECT_EQ(d[0].rect.right, 600);
        EXPECT_EQ(d[0].rect.bottom, l.top + 25);
        EXPECT_TRUE(d[0].transform.hasCentre);
        EXPECT_FLOAT_EQ(d[0].transform.centre.x, 0.0f);
        EXPECT_FLOAT_EQ(d[0].transform.centre.y, 55.0f);
        EXPECT_FLOAT_EQ(d[0].transform.translation.x, 120.0f);
        EXPECT_FLOAT_EQ(d[0].transform.translation.y, 150.0f + 110.0f * songRow);
    }
    // Never played.
    EXPECT_EQ(DrawnWith("Best: 0").size(), 1u);
    EXPECT_EQ(DrawnWith("Acc: 0.00% | Plays: 0").size(), 1u);
}

TEST_F(MenuTest, EmptyListShowsOnlyItsTitleAndLeftGoesBack) {
    EnterList();
    EXPECT_TRUE(GetCatalogue().empty());
    Frame({VkUp});
    Frame({VkDown});
    Frame({VkRight});
    EXPECT_EQ(menuState.selectedEntry, 0);
    EXPECT_TRUE(ChartDouble::Log().empty());
    EXPECT_EQ(GetOverlayMode(), Menu);
    int texts = 0;
    for (const Drawn& d : DrawnItems()) texts += d.isText;
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(DrawnWith("Select Beatmap").size(), 1u);
    Frame({VkLeft});
    EXPECT_EQ(menuState.page, TopMenu);
}

TEST_F(MenuTest, AListEnteredWhileTheStartUpScanRunsWaitsForItWithoutKeysActing) {
    MakeMaps(3);
    // The start-up scan is held where it begins until the test lets it go on.
    const auto game = std::this_thread::get_id();
    std::promise<void> entered, release;
    std::shared_future<void> go = release.get_future().share();
    std::atomic<bool> held{false};
    FakePlatform::SetFindFilesGate([&, go] {
        if (std::this_thread::get_id() == game || held.exchange(true)) return;
        entered.set_value();
        go.wait();
    });
    std::thread startup(ScanCatalogueAtStartup);
    entered.get_future().wait();

    EnterList();
    for (int key : {VkDown, VkRight}) {
        Frame({key});
        EXPECT_EQ(DrawnWith("Loading beatmaps...").size(), 1u);
        EXPECT_TRUE(Rows().empty());
    }
    Frame();
    Frame({VkLeft});
    EXPECT_EQ(menuState.page, TopMenu);
    EnterList();  // again, still waiting
    EXPECT_EQ(DrawnWith("Loading beatmaps...").size(), 1u);

    release.set_value();
    startup.join();
    FakePlatform::SetFindFilesGate(nullptr);
    Frame({VkDown});  // the list appears; the key held as it does starts nothing
    EXPECT_TRUE(DrawnWith("Loading beatmaps...").empty());
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(menuState.selectedEntry, 0);
    EXPECT_TRUE(ChartDouble::Log().empty());
    Frame();
    Frame({VkDown});
    EXPECT_EQ(menuState.selectedEntry, 1);
}

TEST_F(MenuTest, RightStartsTheSelectedChartAndLeftInTheSameFrameReturnsToTheTop) {
    TempFolder::Write("PulsewickAssets/maps/a.b.json", "{}");
    EnterList();
    Frame({VkRight, VkLeft});
    EXPECT_EQ(ChartDouble::Log(), (std::vector<std::string>{"Beatmap::Reset",
                                                            "Beatmap::Load PulsewickAssets\\maps\\a.b.json",
                                                            "Dance::SetEnabled 1"}));
    EXPECT_EQ(SelectedStem(), "a.b");
    EXPECT_EQ(GetOverlayMode(), Play);
    EXPECT_EQ(menuState.page, TopMenu);
    EXPECT_EQ(menuState.selectedEntry, 0);  // the selection stays
}

TEST_F(MenuTest, AChartThatCannotStartStaysInTheListAndShowsWhyForTwoSeconds) {
    TempFolder::Write("PulsewickAssets/maps/broken.json", "{}");
    EnterList();
    ChartDouble::State().loadFailure = "AUDIO LOAD FAILED: PulsewickAssets/songs/broken.ogg (damaged)";
    ChartDouble::Log().clear();
    Frame({VkRight}, 0.5f);
    EXPECT_EQ(ChartDouble::Log(), (std::vector<std::string>{"Beatmap::Reset",
                                                            "Beatmap::Load PulsewickAssets\\maps\\broken.json",
                                                            "Beatmap::Reset"}));
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_EQ(menuState.page, BeatmapList);
    // Shown at once at the top right, opaque, below the autoplay notice's row; fading in its last second.
    // The file, by its name, and the reason on a second line: the whole path would run off the window.
    const std::string notice = "AUDIO LOAD FAILED\nbroken.ogg (damaged)";
    std::vector<Drawn> shown = DrawnWith(notice);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].colour >> 24, 255u);
    EXPECT_EQ(shown[0].rect.right, 1920);
    EXPECT_EQ(shown[0].rect.top, 60);
    Frame({}, 0.5f);
    Frame({}, 0.5f);
    shown = DrawnWith(notice);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].colour >> 24, 127u);  // half a second left
    Frame({}, 0.5f);
    Frame({}, 0.5f);
    EXPECT_TRUE(DrawnWith(notice).empty());
    EXPECT_FALSE(std::filesystem::exists("PulsewickAssets/scores/broken.json"));
}

TEST_F(MenuTest, RecorderItemAsksForTheRecorder) {
    Press(VkDown);
    FakePlatform::ReleaseAllKeys();
    FakePlatform::SetKeyDown(VkRight, true);
    EXPECT_EQ(UpdateMenu(0.016f), MenuRequest::OpenRecorder);
    // The frame driver opens it; the menu itself touches nothing else.
    EXPECT_TRUE(ChartDouble::Log().empty());
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_EQ(menuState.page, TopMenu);
    EXPECT_EQ(UpdateMenu(0.016f), MenuRequest::None);  // held, not pressed again
}

TEST_F(MenuTest, ReloadConfigRereadsTheSettings) {
    FakePlatform::SetProfileText(GetSettingsPath(), "[Keybinds]\nMenuUp=87\n");
    Press(VkUp);
    Press(VkUp);  // to "Reload Config"
    ASSERT_EQ(menuState.selectedItem, 2);
    Frame({VkRight});
    EXPECT_EQ(GetKeyTable()[MenuUp], 87);
    EXPECT_EQ(GetOverlayMode(), Menu);
    Frame({87});
    EXPECT_EQ(menuState.selectedItem, 1);
}

class CalibrationTest : public MenuTest {
protected:
    static constexpr int VkEnter = 13, VkBack = 8;
    void Open() {
        FakePlatform::SetProfileText(GetSettingsPath(), "; the player's own\n[Controls]\nLeft=65\n");
        LoadSettings();
        Press(VkUp);  // last item
        Frame({VkRight});
        ASSERT_EQ(menuState.page, CalibrationPage);
    }
    // A frame in which a lane key was pressed with the beat at `position`.
    void Tap(double position) {
        FakeAudio::SetSongPosition(position);
        ChartDouble::State().pressed = 1 << 2;
        Frame();
        ChartDouble::State().pressed = 0;
    }
    std::string ResultLine() {
        for (const Drawn& d : DrawnItems())
            if (d.isText && d.what.rfind("Taps: ", 0) == 0) return d.what;
        return "";
    }
};

TEST_F(CalibrationTest, TapsAgainstTheBeatGiveTheOffsetAndEnterSavesIt) {
    Open();
    EXPECT_EQ(FakeAudio::SongPath(), "PulsewickAssets/PWClick.wav");
    EXPECT_TRUE(FakeAudio::IsSongPlaying());
    EXPECT_EQ(ResultLine(), "Taps: 0");
    // Late by 20, 30 and 10 ms against clicks every 0.5 s (the third one past the
    // track's loop back to 0, the fourth early by 40 ms just before a click).
    for (double at : {0.52, 1.03, 0.01, 1.46}) Tap(at);
    const Calibration::Result r = Calibration::GetResult();
    EXPECT_EQ(r.taps, 4);
    EXPECT_NEAR(r.offset, -0.005, 1e-9);
    EXPECT_NEAR(r.spread, std::sqrt((0.015 * 0.015 + 0.025 * 0.025 + 0.005 * 0.005 + 0.045 * 0.045) / 4), 1e-9);
    EXPECT_EQ(ResultLine(), "Taps: 4   Offset: -5 ms   Spread: 27 ms");
    ChartDouble::State().timedInput = true;  // stamped presses count at their own positions
    ChartDouble::State().timedPresses = {{1 << 1, 1.0}, {1 << 3, 1.51}};
    Frame();
    ChartDouble::State().timedInput = false;
    EXPECT_EQ(Calibration::GetResult().taps, 6);
    Frame({VkEnter});
    EXPECT_EQ(menuState.page, TopMenu);
    EXPECT_FALSE(FakeAudio::IsSongPlaying());
    const double saved = -(0.02 + 0.03 + 0.01 - 0.04 + 0.0 + 0.01) / 6;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", saved);
    EXPECT_EQ(GetSettings().PlayerOffset, std::atof(text));
    EXPECT_EQ(Platform::ReadProfileString("Timing", "PlayerOffset", "", 32, GetSettingsPath().c_str()), text);
    EXPECT_EQ(GetKeyTable()[LaneLeft], 65);  // the rest of the file stands
}

TEST_F(CalibrationTest, BackLeftAndClosingTheMenuLeaveWithoutSaving) {
    struct Case {
        const char* name;
        int key;  // 0: the menu closes instead
    };
    for (const Case c : {Case{"Backspace", VkBack}, Case{"Left", VkLeft}, Case{"menu closed", 0}}) {
        SCOPED_TRACE(c.name);
        Open();
        Tap(0.56);
        if (c.key) Frame({c.key});
        else CloseMenu();
        EXPECT_EQ(menuState.page, TopMenu);
        EXPECT_FALSE(FakeAudio::IsSongPlaying());
        EXPECT_EQ(GetSettings().PlayerOffset, 0.0);
        EXPECT_EQ(Platform::ReadProfileString("Timing", "PlayerOffset", "none", 32, GetSettingsPath().c_str()), "none");
        Frame();
        ForgetMenuState();
    }
    // Enter without a single tap saves nothing either.
    Open();
    Frame({VkEnter});
    EXPECT_EQ(menuState.page, TopMenu);
    EXPECT_EQ(Platform::ReadProfileString("Timing", "PlayerOffset", "none", 32, GetSettingsPath().c_str()), "none");
}

TEST_F(MenuTest, KeyHeldFromBeforeTheMenuClosedIsNotAPress) {
    Frame({VkDown});
    EXPECT_EQ(menuState.selectedItem, 1);
    // Closed with Down still held; reopened with it held: no press.
    Frame({VkDown});
    EXPECT_EQ(menuState.selectedItem, 1);
    // Closed with nothing held; Down went down meanwhile: a press on the first frame.
    Frame();
    Frame({VkDown});
    EXPECT_EQ(menuState.selectedItem, 2);
}

TEST_F(MenuTest, BackgroundAloneFollowsTheViewport) {
    GfxFake::SetViewport(1280, 720);
    Frame();
    auto loads = CallsOf(GfxFake::Op::LoadTextureAnsi);
    EXPECT_EQ(loads, (std::vector<std::string>{"PulsewickAssets/PWBGFade.png"}));
    auto bg = DrawnWith("PulsewickAssets/PWBGFade.png");
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_FLOAT_EQ(bg[0].transform.scaling.x, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(bg[0].transform.scaling.y, 2.0f / 3.0f);
    EXPECT_FALSE(bg[0].hasCentre);
    EXPECT_EQ(bg[0].colour, 0xFFFFFFFFu);
    auto title = DrawnWith("Beatlark v1.0.2");
    EXPECT_EQ(title[0].rect.left, 100);
    EXPECT_FLOAT_EQ(title[0].transform.scaling.x, 1.0f);
}

TEST_F(MenuTest, MenuHasItsOwnNoticeAndFont) {
    ChartDouble::State().autoplay = true;
    Frame({}, 0.5f);
    EXPECT_EQ(CallsOf(GfxFake::Op::MakeFont).size(), 1u);
    EXPECT_EQ(GfxFake::Calls()[0].height, 22);
    auto d = DrawnWith("AUTOPLAY ON");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].rect.left, 1670);
    Frame({}, 0.75f);
    Frame({}, 0.5f);  // 2 - 1.75 = 0.25 left
    d = DrawnWith("AUTOPLAY ON");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].colour >> 24, 63u);
}

TEST_F(MenuTest, DeviceResetReleasesTheBackgroundWhichTheNextDrawReloads) {
    Frame();
    GfxFake::ClearCalls();
    ReleaseMenuDeviceObjects();
    RestoreMenuDeviceObjects();
    std::vector<GfxFake::Op> ops;
    for (const auto& c : GfxFake::Calls()) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<GfxFake::Op>{GfxFake::Op::FontLost, GfxFake::Op::SpriteLost,
                                             GfxFake::Op::ReleaseTexture, GfxFake::Op::FontReset,
                                             GfxFake::Op::SpriteReset}));
    Frame();
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTextureAnsi).size(), 1u);
    EXPECT_EQ(DrawnWith("PulsewickAssets/PWBGFade.png").size(), 1u);
    EXPECT_EQ(GfxFake::Misuses(), 0);
    EXPECT_EQ(GfxFake::Decodes("PulsewickAssets/PWBGFade.png"), 1);  // made again from the kept pixels
}

TEST_F(MenuTest, WithoutFontNoTextAndWithoutSpriteNothing) {
    GfxFake::SetFontsFail(true);
    Frame();
    for (const Drawn& d : DrawnItems()) EXPECT_FALSE(d.isText);
    EXPECT_EQ(DrawnWith("PulsewickAssets/PWBGFade.png").size(), 1u);
    GfxFake::SetFontsFail(false);
    Frame();
    EXPECT_EQ(DrawnWith("Beatlark v1.0.2").size(), 1u);
}
}  // namespace
