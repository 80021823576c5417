// The menu: navigation with edge-triggered keys, the list window, starting a
// chart, the scale easing, and what DrawMenu draws, against the drawing fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "fakes/fake_audio.h"
#include "platform/fake/fake_platform.h"
#include "platform/memory_count.h"
#include "platform/platform.h"
#include "render/image_store.h"
#include "render/text_panel.h"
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

// Rows fit the window's height: a window too short for six rows shows as
// many as it holds, of the same six-row window, scrolled with the selection;
// at 1080 px the rows stand exactly where they always have. The selected row
// is always drawn whole, and "3 / 12" says where it is in the list.
TEST_F(MenuTest, ListRowsFitTheWindowAndScrollWithTheSelection) {
    struct Case {
        uint32_t w, h;
        size_t rows;
    };
    MakeMaps(12);
    for (const Case& c : {Case{800, 600, 4}, Case{1024, 768, 5}, Case{1920, 1080, 6}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ForgetMenuState();
        GfxFake::SetViewport(c.w, c.h);
        EnterList();
        // Down through the whole list and round, then back up.
        for (int step = 0; step < 26; ++step) {
            Frame({step < 13 ? VkDown : VkUp});
            Frame();
            const int selected = menuState.selectedEntry;
            std::vector<Drawn> rows;
            for (const Drawn& d : DrawnItems())
                if (d.isText && d.what.rfind("A - ", 0) == 0) rows.push_back(d);
            ASSERT_EQ(rows.size(), c.rows) << "step " << step;
            bool selectedShown = false;
            for (size_t r = 0; r < rows.size(); ++r) {
                const float y = rows[r].transform.translation.y;
                EXPECT_FLOAT_EQ(y, 150.0f + 110.0f * static_cast<float>(r));
                // Grown 1.15 times about its middle, a row reaches from 8.25 above its top to 106.75 below.
                EXPECT_LE(y + 106.75f, static_cast<float>(c.h));
                const int i = std::stoi(rows[r].what.substr(5));  // "A - T<i>" in file order
                const int index = static_cast<int>(
                    std::find_if(GetCatalogue().begin(), GetCatalogue().end(),
                                 [&](const CatalogueEntry& e) { return e.title == "T" + std::to_string(i); }) -
                    GetCatalogue().begin());
                // The same six-row window as ever: rows from it, in order.
                EXPECT_GE(index, menuState.firstVisibleRow);
                EXPECT_LT(index, menuState.firstVisibleRow + 6);
                if (c.rows == 6) {
                    EXPECT_EQ(index, menuState.firstVisibleRow + static_cast<int>(r));
                }
                if (index == selected) {
                    selectedShown = true;
                    EXPECT_EQ(rows[r].colour, Amber);
                }
            }
            EXPECT_TRUE(selectedShown) << "step " << step;
            const std::string cue = std::to_string(selected + 1) + " / 12";
            auto shown = DrawnWith(cue);
            ASSERT_EQ(shown.size(), 1u) << cue;
            EXPECT_LE(shown[0].rect.right, static_cast<int32_t>(c.w));
            EXPECT_EQ(shown[0].rect.top, 80);
        }
    }
}

// In a short window the rows move only when the selection would leave them.
TEST_F(MenuTest, ShortWindowScrollsOnlyWhenTheSelectionLeavesTheRowsShown) {
    MakeMaps(8);
    GfxFake::SetViewport(800, 600);
    EnterList();
    auto firstShown = [this] { return Rows().front(); };
    auto title = [](int i) { return GetCatalogue()[static_cast<size_t>(i)].title; };
    const int firsts[] = {0, 0, 0, 1, 2, 3, 3, 3, 3, 2};  // first row shown after each step
    for (int step = 0; step < 10; ++step) {
        Press(step < 6 ? VkDown : VkUp);
        SCOPED_TRACE(step);
        EXPECT_EQ(firstShown(), title(firsts[step]));
        EXPECT_EQ(Rows().size(), 4u);
    }
}

// A dark panel of our own lies behind the text of every page, inside the window.
TEST_F(MenuTest, APanelLiesBehindTheTextOfEveryPage) {
    MakeMaps(3);
    const std::string Panel = "PulsewickAssets/PWPanel.png";
    struct Case {
        uint32_t w, h;
    };
    for (const Case& c : {Case{800, 600}, Case{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ForgetMenuState();
        GfxFake::SetViewport(c.w, c.h);
        for (MenuPage page : {TopMenu, BeatmapList, CalibrationPage}) {
            SCOPED_TRACE(static_cast<int>(page));
            if (page == BeatmapList) EnterList();
            if (page == CalibrationPage) {
                Press(VkLeft);
                Press(VkUp);
                Frame({VkRight});
                ASSERT_EQ(menuState.page, CalibrationPage);
            }
            Frame();
            const std::vector<Drawn> items = DrawnItems();
            ASSERT_GE(items.size(), 3u);
            EXPECT_EQ(items[0].what, "PulsewickAssets/PWBGFade.png");
            ASSERT_EQ(items[1].what, Panel) << "under every text";
            const Gfx::Transform2D& t = items[1].transform;
            const float left = t.translation.x, top = t.translation.y;
            const float right = left + 128.0f * t.scaling.x, bottom = top + 128.0f * t.scaling.y;  // 128 x 128 image
            EXPECT_GE(left, 0.0f);
            EXPECT_GE(top, 0.0f);
            EXPECT_LE(right, static_cast<float>(c.w));
            EXPECT_LE(bottom, static_cast<float>(c.h));
            // It holds the page's title and first line.
            EXPECT_LE(left, 100.0f);
            EXPECT_LE(top, 80.0f);
            EXPECT_GE(bottom, 150.0f + 25.0f);
            EXPECT_GE(right, 340.0f);  // the widest item at its largest: 16 characters of 11 px, 1.25 times
            EXPECT_EQ(DrawnWith(Panel).size(), 1u);
        }
        CloseMenu();
    }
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

TEST_F(MenuTest, ReloadConfigSaysSettingsReloadedOrWhatIsWrong) {
    constexpr uint32_t Red = 0xFFFF5040u;
    struct Case {
        const char* ini;
        const char* shown;
        uint32_t colour;
        float seconds;  // how long it stays
    } cases[] = {
        {"[Keybinds]\nMenuUp=W\n", "Settings reloaded", Green, 2.0f},
        {"[Keybinds]\nMenuUp=Jay\n",
         "Pulsewick.ini has a problem (see Pulsewick.log):\n[Keybinds] MenuUp=Jay is not a key: Up is used", Red, 6.0f},
        {"[Controls]\nLeft=Jey\n[Keybinds]\nMenuUp=Jay\n",
         "Pulsewick.ini has 2 problems (all in Pulsewick.log); the first:\n[Controls] Left=Jey is not a key: J is used",
         Red, 6.0f},
    };
    GfxFake::SetViewport(800, 600);
    Press(VkDown);
    Press(VkDown);  // to "Reload Config"
    ASSERT_EQ(menuState.selectedItem, 2);
    for (const Case& c : cases) {
        FakePlatform::SetProfileText(GetSettingsPath(), c.ini);
        Frame({VkRight});
        std::vector<Drawn> shown = DrawnWith(c.shown);
        ASSERT_EQ(shown.size(), 1u) << c.ini;
        EXPECT_EQ(shown[0].colour, c.colour) << c.ini;
        EXPECT_EQ(shown[0].rect.left, 100) << "across the window's width, under the items";
        EXPECT_EQ(shown[0].rect.top, 500);
        Frame({}, c.seconds - 1.5f);
        EXPECT_EQ(DrawnWith(c.shown).size(), 1u) << c.ini << ": still there";
        Frame({}, 1.5f);  // its last, faded-out draw
        Frame();
        EXPECT_TRUE(DrawnWith(c.shown).empty()) << c.ini << ": gone";
    }
}

TEST_F(MenuTest, AProblemOfTheStartUpsReadShowsWhenTheMenuFirstOpens) {
    FakePlatform::SetProfileText(GetSettingsPath(), "[Controls]\nUp=Eye\n");
    LoadSettings();  // as the start-up does
    Frame();
    EXPECT_EQ(DrawnWith("Pulsewick.ini has a problem (see Pulsewick.log):\n[Controls] Up=Eye is not a key: I is used")
                  .size(),
              1u);
    // A start-up read with nothing wrong shows nothing.
    ForgetMenuState();
    FakePlatform::SetProfileText(GetSettingsPath(), "[Controls]\nUp=I\n");
    LoadSettings();
    Frame();
    for (const Drawn& d : DrawnItems()) EXPECT_EQ(d.what.find("Settings"), std::string::npos) << d.what;
    for (const Drawn& d : DrawnItems()) EXPECT_EQ(d.what.find("Pulsewick.ini"), std::string::npos) << d.what;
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
    const int untilReset = GfxFake::LiveUntilReset();  // of earlier tests: they live on in the fake
    Frame();
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTextureAnsi).size(), 1u);
    for (const GfxFake::Call& c : GfxFake::Calls())
        if (c.op == GfxFake::Op::LoadTextureAnsi) EXPECT_EQ(c.life, Gfx::Lifetime::UntilReset);
    GfxFake::ClearCalls();
    ReleaseMenuDeviceObjects();
    EXPECT_EQ(GfxFake::LiveUntilReset(), untilReset) << "a reset would fail";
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
    // Decoded again (here, without a loader thread, by the caller): the texture had taken the pixels.
    EXPECT_EQ(GfxFake::Decodes("PulsewickAssets/PWBGFade.png"), 2);
}

// Objects a call made: fonts, sprites and textures.
size_t ObjectsMade() {
    size_t n = 0;
    for (const GfxFake::Call& c : GfxFake::Calls())
        n += c.op == GfxFake::Op::MakeFont || c.op == GfxFake::Op::MakeSprite || c.op == GfxFake::Op::LoadTexture ||
             c.op == GfxFake::Op::LoadTextureAnsi;
    return n;
}

// PrepareMenu until it says all is made: at most one object a call, and
// whatever it draws, unseen. The calls it took; the characters it drew.
int PrepareMenuUntilDone(std::string* drawnText = nullptr) {
    for (int call = 1; call <= 2000; ++call) {
        // With the loader thread running, an image may still be on its way.
        if (call > 1 && ImageStore::LoaderRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        GfxFake::ClearCalls();
        const bool done = PrepareMenu(nullptr, 3.0);
        EXPECT_LE(ObjectsMade(), 1u) << "call " << call;
        for (const Drawn& d : DrawnItems()) {
            EXPECT_EQ(d.colour >> 24, 0u) << d.what << " unseen";
            if (d.isText && drawnText) *drawnText += d.what;
        }
        EXPECT_EQ(GfxFake::Misuses(), 0);
        if (done) return call;
    }
    return -1;
}

// Made ahead a piece a call (the Off frames'), each drawn once unseen, with
// every printable character through the menu's font: the first frame of each
// page then makes nothing.
TEST_F(MenuTest, MadeAheadAPieceAFrameTheFirstFrameOfEveryPageMakesNothing) {
    MakeMaps(2);
    EXPECT_FALSE(PrepareMenu(nullptr, 0.0));
    EXPECT_TRUE(GfxFake::Calls().empty()) << "no time left in the frame";
    GfxFake::SetCanDraw(false);
    EXPECT_FALSE(PrepareMenu(nullptr, 3.0));
    EXPECT_TRUE(GfxFake::Calls().empty()) << "a device that cannot draw";
    GfxFake::SetCanDraw(true);

    std::string drawn;
    EXPECT_GE(PrepareMenuUntilDone(&drawn), 5);
    for (char c = ' '; c <= '~'; ++c) EXPECT_NE(drawn.find(c), std::string::npos) << c;
    GfxFake::ClearCalls();
    EXPECT_TRUE(PrepareMenu(nullptr, 3.0));
    EXPECT_TRUE(GfxFake::Calls().empty()) << "all made: nothing more";

    Frame();
    EXPECT_EQ(ObjectsMade(), 0u) << "top menu";
    EXPECT_EQ(DrawnWith("Beatlark v1.0.2").size(), 1u);
    EXPECT_EQ(DrawnWith("PulsewickAssets/PWBGFade.png").size(), 1u);
    Press(VkRight);
    EXPECT_EQ(ObjectsMade(), 0u) << "list";
    EXPECT_EQ(Rows().size(), 2u);
    Press(VkLeft);
    Press(VkUp);
    Frame({VkRight});
    ASSERT_EQ(menuState.page, CalibrationPage);
    EXPECT_EQ(ObjectsMade(), 0u) << "calibration";
}

// The first draw through the menu's sprite costs a frame several milliseconds
// on the device: the background's pieces come in later frames, on their own.
TEST_F(MenuTest, MadeAheadTheBackgroundIsDrawnInFramesOfItsOwnAfterTheFirstDraw) {
    std::vector<std::vector<std::string>> drawnPerFrame;
    bool done = false;
    for (int call = 0; call < 200 && !done; ++call) {
        GfxFake::ClearCalls();
        done = PrepareMenu(nullptr, 3.0);
        std::vector<std::string> images;
        for (const Drawn& d : DrawnItems())
            if (!d.isText) images.push_back(d.what);
        if (!images.empty()) drawnPerFrame.push_back(images);
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(drawnPerFrame.size(), 2u);
    EXPECT_EQ(drawnPerFrame[0], (std::vector<std::string>{TextPanel::PanelFile, "PulsewickAssets/PWTick.png"}));
    EXPECT_EQ(drawnPerFrame[1], std::vector<std::string>{MenuBackgroundFile});
}

// A device reset releases some of what was made ahead: the making starts
// again and makes only that, once, and leaves nothing half-made or twice.
TEST_F(MenuTest, ADeviceResetWhileMakingAheadLeavesNothingHalfMade) {
    // Textures of earlier tests live on in the fake: counted from here.
    const int panels = GfxFake::LiveTextures(TextPanel::PanelFile);
    const int backgrounds = GfxFake::LiveTextures(MenuBackgroundFile);
    for (int call = 0; call < 3; ++call) PrepareMenu(nullptr, 3.0);  // font, sprite, panel
    ASSERT_EQ(GfxFake::LiveTextures(TextPanel::PanelFile), panels + 1);
    PrepareMenu(nullptr, 3.0);
    ASSERT_EQ(GfxFake::LiveTextures(MenuBackgroundFile), backgrounds + 1);
    ReleaseMenuDeviceObjects();
    RestoreMenuDeviceObjects();
    EXPECT_EQ(GfxFake::LiveTextures(MenuBackgroundFile), backgrounds);
    GfxFake::ClearCalls();
    PrepareMenu(nullptr, 3.0);
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTextureAnsi), (std::vector<std::string>{MenuBackgroundFile}))
        << "the font, sprite and panel kept through the reset are not made again";
    EXPECT_GT(PrepareMenuUntilDone(), 0);

    // Another reset after all was made: made ahead again, then the next open makes nothing.
    ReleaseMenuDeviceObjects();
    RestoreMenuDeviceObjects();
    EXPECT_GT(PrepareMenuUntilDone(), 0);
    Frame();
    EXPECT_EQ(ObjectsMade(), 0u);
    EXPECT_EQ(GfxFake::LiveTextures(MenuBackgroundFile), backgrounds + 1);
    EXPECT_EQ(GfxFake::LiveTextures(TextPanel::PanelFile), panels + 1);
    EXPECT_EQ(GfxFake::Decodes(MenuBackgroundFile), 3) << "decoded once at first and once after each reset";
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

// An image still being decoded is waited for, not taken for a failure.
TEST_F(MenuTest, MakingAheadWaitsForAnImageStillBeingDecoded) {
    const int panels = GfxFake::LiveTextures(TextPanel::PanelFile);  // of earlier tests
    ImageStore::StartLoader({});
    GfxFake::HoldDecoding(TextPanel::PanelFile, true);
    for (int call = 0; call < 10; ++call) EXPECT_FALSE(PrepareMenu(nullptr, 3.0));
    EXPECT_EQ(GfxFake::LiveTextures(TextPanel::PanelFile), panels);
    GfxFake::HoldDecoding(TextPanel::PanelFile, false);
    EXPECT_GT(PrepareMenuUntilDone(), 0);
    Frame();
    EXPECT_EQ(ObjectsMade(), 0u);
    EXPECT_EQ(GfxFake::LiveTextures(TextPanel::PanelFile), panels + 1);
    ImageStore::StopLoader();
}

// The background is kept at the window's size, with no smaller levels (it is
// drawn at that size), and once its texture holds it the decoded pixels go. A
// reset to a window of a new size gets that size from the loader thread; the
// old size is not decoded again meanwhile.
TEST_F(MenuTest, BackgroundIsMadeAtTheWindowsSizeAndItsPixelsGoOnceMade) {
    const std::string Bg = "PulsewickAssets/PWBGFade.png";
    const auto form = ImageStore::PathForm::Ansi;
    const int64_t heldBefore = MemoryCount::Held(MemoryCount::Kind::DecodedPixels);
    GfxFake::SetTextureSize(Bg, 1920, 1080);
    {
        const ImageStore::Pixels* pixels = nullptr;
        ASSERT_EQ(ImageStore::Find(Bg, form, pixels, ImageStore::WindowFit(640, 480)), ImageStore::Status::Ready);
        EXPECT_EQ(pixels->width, 640u);
        EXPECT_EQ(pixels->height, 480u);
        EXPECT_EQ(pixels->levels.size(), 1u);
        ImageStore::Release(Bg, form, ImageStore::WindowFit(640, 480));
    }
    GfxFake::SetViewport(800, 600);
    Frame();
    EXPECT_EQ(GfxFake::Decodes(Bg), 2);  // the 640x480 above, then the window's; never the file's own size
    auto bg = DrawnWith(Bg);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_FLOAT_EQ(bg[0].transform.scaling.x, 800.0f / 1920.0f);  // drawn as the whole file
    EXPECT_EQ(MemoryCount::Held(MemoryCount::Kind::DecodedPixels), heldBefore) << "the texture holds it";

    // A reset to a bigger window, its size still being decoded.
    ImageStore::StartLoader({});
    GfxFake::HoldDecoding(Bg, true);
    ReleaseMenuDeviceObjects();
    GfxFake::SetViewport(1024, 768);
    RestoreMenuDeviceObjects();
    Frame();
    EXPECT_TRUE(DrawnWith(Bg).empty()) << "nothing to draw until the new size is decoded";
    GfxFake::HoldDecoding(Bg, false);
    for (int i = 0; i < 5000 && DrawnWith(Bg).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Frame();
    }
    bg = DrawnWith(Bg);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_FLOAT_EQ(bg[0].transform.scaling.x, 1024.0f / 1920.0f);
    EXPECT_EQ(GfxFake::Decodes(Bg), 3) << "the new size only";
    EXPECT_EQ(MemoryCount::Held(MemoryCount::Kind::DecodedPixels), heldBefore);
    EXPECT_EQ(GfxFake::Misuses(), 0);
    ImageStore::StopLoader();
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

// ---- the results page ----

class ResultsPageTest : public MenuTest {
protected:
    // A chart started from the list that then played to its end.
    void PlayToTheEnd(const PlayResult& result, const std::vector<HitError>& hits) {
        TempFolder::Write("PulsewickAssets/maps/song.json",
                          "{\"title\": \"Song\", \"artist\": \"A\", \"difficultyName\": \"Hard\"}");
        EnterList();
        Press(VkRight);
        ASSERT_EQ(GetOverlayMode(), Play);
        ChartDouble::State().playResult = result;
        ChartDouble::State().playHits = hits;
        ChartDouble::State().chartEnded = true;
        SetOverlayMode(Menu);  // what the chart's end does
        ChartDouble::Log().clear();
    }
    static bool Shows(const std::string& text) { return !DrawnWith(text).empty(); }
};

TEST_F(ResultsPageTest, ShowsThePlayUntilAnyMenuKeyGoesOnToTheListAsItWasLeft) {
    PlayResult r;
    r.score = 123456;
    r.accuracy = 98.5;
    r.maxCombo = 77;
    r.perfect = 70, r.good = 5, r.bad = 2, r.miss = 1;
    r.hitCount = 77;
    r.meanErrorMs = -3.25;
    r.spreadMs = 12.5;
    r.newBest = true;
    r.autoplay = true;
    PlayToTheEnd(r, {{-0.02, Perfect}, {0.0, Perfect}, {0.001, Perfect}, {0.05, Good}});
    Frame();
    EXPECT_TRUE(ShowingResults());
    for (const char* text : {"Results", "A - Song", "Difficulty: Hard", "Score: 123456", "Accuracy: 98.50%",
                             "Max combo: 77", "Perfect: 70", "Good: 5", "Bad: 2", "Miss: 1",
                             "Hit error: mean -3.2 ms, spread 12.5 ms (77 hits)", "New best", "Autoplay"})
        EXPECT_TRUE(Shows(text)) << text;
    EXPECT_FALSE(Shows("Best: 0")) << "the list is not drawn under it";
    // The panel, the histogram's two rules, three filled bins and the mean's mark, from the tick image.
    EXPECT_EQ(DrawnWith("PulsewickAssets/PWTick.png").size(), 1u + 2u + 3u + 1u);

    // Each of the four menu keys goes on; the menu key (F2) is the frame driver's.
    for (int key : {VkUp, VkDown, VkLeft, VkRight}) {
        SCOPED_TRACE(key);
        ChartDouble::State().chartEnded = true;
        Frame();
        ASSERT_TRUE(ShowingResults());
        const int entry = menuState.selectedEntry;
        Frame({key});
        EXPECT_FALSE(ShowingResults());
        EXPECT_EQ(menuState.page, BeatmapList);
        EXPECT_EQ(menuState.selectedEntry, entry) << "the key only goes on";
        EXPECT_EQ(GetOverlayMode(), Menu);
        EXPECT_EQ(Rows(), std::vector<std::string>{"Song"});
        EXPECT_TRUE(Shows("Best: 0")) << "the list's row";
        Frame();
    }
}

TEST_F(ResultsPageTest, NoMarksForAPlayBelowTheBestWithoutAutoplayAndNoHits) {
    PlayResult r;
    r.miss = 3;
    PlayToTheEnd(r, {{0.01, Miss}});
    Frame();
    EXPECT_TRUE(Shows("Hit error: no hits"));
    EXPECT_FALSE(Shows("New best"));
    EXPECT_FALSE(Shows("Autoplay"));
    EXPECT_EQ(DrawnWith("PulsewickAssets/PWTick.png").size(), 1u + 2u) << "the panel and the rules only";
    CloseMenu();  // the menu key closes the overlay, and the page with it
    EXPECT_FALSE(ShowingResults());
}

TEST_F(ResultsPageTest, RetryStartsTheChartOfTheResultsAgain) {
    PlayToTheEnd(PlayResult{}, {});
    Frame();
    ASSERT_TRUE(ShowingResults());
    RetryChart();
    EXPECT_FALSE(ShowingResults());
    EXPECT_EQ(GetOverlayMode(), Play);
    EXPECT_EQ(ChartDouble::Log(),
              (std::vector<std::string>{"Dance::SetEnabled 0", "Beatmap::Reset",
                                        "Beatmap::Load PulsewickAssets\\maps\\song.json", "Dance::SetEnabled 1"}));
    EXPECT_EQ(SelectedStem(), "song");
}
