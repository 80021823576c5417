// Frame driver: order of work, edge-triggered keys, mode dispatch, the host's result.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "driver/frame_driver.h"
#include "driver/frame_work.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/fake/fake_platform.h"
#include "render/fake/gfx_fake.h"
#include "render/frame_slice.h"
#include "screens/menu/menu.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "settings/settings.h"

namespace {
std::vector<std::string> calls;
HostResult hostResult = 0;
bool recording = false;
std::string throwIn;  // name of the double that throws
float lastMenuDt = -1, lastDanceDt = -1, lastPlayfieldDt = -1;
double lastPrepareBudgetMs = -1;
bool menuStartsChart = false;  // the menu's update starts a chart
bool showingResults = false;
PauseState pauseState = PauseState::Running;
MenuRequest menuRequest = MenuRequest::None;  // what the menu's update asks for

void Record(const std::string& name) {
    calls.push_back(name);
    if (name == throwIn) throw std::runtime_error("boom");
}

// The host's end-of-scene code: it ends the host's scene, or the overlay's own.
HostResult PW_STDCALL FakeHostEndScene(HostDevice*) {
    calls.push_back(GfxFake::InScene() ? "end overlay scene" : "host");
    GfxFake::HostEndedScene();
    return hostResult;
}

// A screen's drawing: only inside a scene will a device take it.
bool drewAtBackBuffer = false;  // the last draw went to the back buffer, the game's target set aside
void Draw(const std::string& name) {
    drewAtBackBuffer = GfxFake::AimedAtBackBuffer();
    Record(GfxFake::InScene() ? name : name + " OUTSIDE A SCENE");
}
}  // namespace

// Doubles of the calls the frame driver makes.
namespace Beatmap {
void ToggleAutoplay() { Record("autoplay"); }
void UpdateInput() { Record("input"); }
void Update() { Record("beatmap"); }
void TogglePause() {
    Record("pause");
    pauseState = pauseState == PauseState::Paused ? PauseState::CountingIn : PauseState::Paused;
}
PauseState GetPauseState() { return pauseState; }
}  // namespace Beatmap
namespace Audio {
void StopSong() { Record("stop"); }
}  // namespace Audio
namespace Dance {
void SetEnabled(bool on) { Record(on ? "dance on" : "dance off"); }
void Update(float dt) { lastDanceDt = dt; Record("dance"); }
}  // namespace Dance
MenuRequest UpdateMenu(float dt) {
    lastMenuDt = dt;
    Record("update menu");
    if (menuStartsChart) SetOverlayMode(Play);
    return menuRequest;
}
void CloseMenu() { Record("close menu"); }
bool ShowingResults() { return showingResults; }
void RetryChart() {
    Record("retry");
    showingResults = false;
    SetOverlayMode(Play);
}
void DrawMenu(HostDevice*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Draw("draw menu");
}
void PrepareMenuBackground(HostDevice*) {}
void DrawPlayfield(HostDevice*, float dt) { lastPlayfieldDt = dt; Draw("playfield"); }
void PreparePlayfield(HostDevice*, double budgetMs) {
    lastPrepareBudgetMs = budgetMs;
    Draw("prepare playfield");
}
// Pieces the screens' making-ahead has still to make; each call makes one.
int menuPiecesLeft = 0, recorderPiecesLeft = 0;
double lastAheadBudgetMs = -1;
bool MadeAPiece(const std::string& name, int& left, double budgetMs) {
    lastAheadBudgetMs = budgetMs;
    Draw(name);
    if (left > 0) --left;
    return left == 0;
}
bool PrepareMenu(HostDevice*, double budgetMs) { return MadeAPiece("prepare menu", menuPiecesLeft, budgetMs); }
bool PrepareRecorderScreen(HostDevice*, double budgetMs) {
    return MadeAPiece("prepare recorder screen", recorderPiecesLeft, budgetMs);
}
void RecorderFrame() { Record("recorder"); }
void ResetRecorder() { Record("reset recorder"); }
bool IsRecording() { return recording; }
void DrawRecorderScreen(HostDevice*) { Draw("recorder screen"); }

namespace {
constexpr int F1 = 112, F2 = 113;

class FrameDriverTest : public ::testing::Test {
protected:
    static inline uint64_t counter = 1000;
    void SetUp() override {
        FakePlatform::Reset();
        GfxFake::Reset();
        LoadSettings();  // no file: F2 menu, F1 autoplay
        SetOverlayMode(Off);
        hostEndScene = FakeHostEndScene;
        hostResult = 0;
        recording = false;
        menuStartsChart = false;
        menuRequest = MenuRequest::None;
        showingResults = false;
        pauseState = PauseState::Running;
        throwIn.clear();
        Frame();  // settle the key memories and the clock
        // Nothing left to make ahead: an Off frame is the host's and the input's only.
        menuPiecesLeft = recorderPiecesLeft = 0;
        MakeAheadAgain();
        Frame();
        Frame();
        calls.clear();
    }
    HostResult Frame() {
        counter += 16667;  // 16.7 ms at the fake's 1 MHz counter
        FakePlatform::SetCounter(counter);
        return FrameDriver(nullptr);
    }
    // One frame with the given keys down; everything else up.
    HostResult FrameWith(std::initializer_list<int> keys) {
        FakePlatform::ReleaseAllKeys();
        for (int k : keys) FakePlatform::SetKeyDown(k, true);
        return Frame();
    }
    std::vector<std::string> Calls() {
        auto c = calls;
        calls.clear();
        return c;
    }
};

using V = std::vector<std::string>;

TEST_F(FrameDriverTest, OffRunsHostThenInputOnly) {
    EXPECT_EQ(FrameWith({}), 0);
    EXPECT_EQ(Calls(), (V{"host", "input"}));
}

// Off frames make the menu's objects ahead, then the recorder screen's, one
// piece a frame in a scene of their own, and open no scene once all are made;
// a device reset (or a new device) starts them again. A frame whose host
// scene failed makes nothing.
TEST_F(FrameDriverTest, OffFramesMakeTheScreensAheadAPieceAFrameUntilAllAreMade) {
    menuPiecesLeft = 2;
    recorderPiecesLeft = 1;
    MakeAheadAgain();
    const V menuPiece{"host", "input", "prepare menu", "end overlay scene"};
    const V recorderPiece{"host", "input", "prepare recorder screen", "end overlay scene"};
    FrameWith({});
    EXPECT_EQ(Calls(), menuPiece);
    EXPECT_GT(lastAheadBudgetMs, 0.0);
    EXPECT_LE(lastAheadBudgetMs, FrameSlice::SliceMs);
    hostResult = static_cast<HostResult>(0x88760868);
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input"})) << "no scene of ours after a failed one of the host's";
    hostResult = 0;
    FrameWith({});
    EXPECT_EQ(Calls(), menuPiece);
    FrameWith({});
    EXPECT_EQ(Calls(), recorderPiece);
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input"}));

    // In the menu nothing is made ahead for it; after a reset the Off frames go through both again.
    FrameWith({F2});
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "draw menu", "prepare playfield", "end overlay scene"}));
    FrameWith({});
    FrameWith({F2});
    Calls();
    MakeAheadAgain();
    FrameWith({});
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "prepare menu", "end overlay scene", "host", "input",
                          "prepare recorder screen", "end overlay scene"}));
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

TEST_F(FrameDriverTest, MenuKeyInOffShowsMenuInSameFrameAndIsEdgeTriggered) {
    FrameWith({F2});
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "draw menu", "prepare playfield", "end overlay scene"}));
    FrameWith({F2});  // still held: no second switch
    EXPECT_EQ(GetOverlayMode(), Menu);
    FrameWith({});
    FrameWith({F2});
    EXPECT_EQ(GetOverlayMode(), Off);
    const V c = Calls();
    EXPECT_EQ(V(c.end() - 3, c.end()), (V{"host", "input", "close menu"}));  // a page's beat stops with the menu
}

TEST_F(FrameDriverTest, AutoplayKeyWorksInEveryModeOncePerPress) {
    for (OverlayMode mode : {Off, Menu, Play, Recorder}) {
        SetOverlayMode(mode);
        FrameWith({F1});
        FrameWith({F1});
        FrameWith({});
        auto c = Calls();
        EXPECT_EQ(std::count(c.begin(), c.end(), "autoplay"), 1) << mode;
        EXPECT_EQ(c[1], "autoplay") << "right after the host's end-of-scene";
    }
}

TEST_F(FrameDriverTest, PlayFrameOrderAndMenuKeyLeavesPlayWithoutRecording) {
    SetOverlayMode(Play);
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "beatmap", "dance", "playfield", "end overlay scene"}));
    FrameWith({F2});
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_EQ(Calls(), (V{"host", "input", "stop", "dance off", "update menu", "draw menu", "prepare playfield", "end overlay scene"}));
}

TEST_F(FrameDriverTest, RecorderWaitingDrawsScreenRecordingDancesAndIgnoresMenuKey) {
    SetOverlayMode(Recorder);
    FrameWith({F2});
    EXPECT_EQ(GetOverlayMode(), Recorder);
    EXPECT_EQ(Calls(), (V{"host", "input", "recorder", "recorder screen", "end overlay scene"}));
    recording = true;
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "recorder", "dance", "playfield", "end overlay scene"}));
}

TEST_F(FrameDriverTest, AtAPresentTheOverlayDrawsIntoTheBackBufferInItsOwnSceneAndGivesTheTargetBack) {
    // Off: nothing drawn, so the game's target is never set aside.
    PresentFrame(nullptr);
    EXPECT_EQ(Calls(), (V{"input"}));
    EXPECT_FALSE(GfxFake::AimedAtBackBuffer());
    // The menu key works as at an end-of-scene; the game's own scene is not ended by us.
    FakePlatform::SetKeyDown(F2, true);
    counter += 16667;
    FakePlatform::SetCounter(counter);
    PresentFrame(nullptr);
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_EQ(Calls(), (V{"input", "update menu", "draw menu", "prepare playfield", "end overlay scene"}));
    EXPECT_TRUE(drewAtBackBuffer);
    EXPECT_FALSE(GfxFake::AimedAtBackBuffer());
    EXPECT_FALSE(GfxFake::InScene());
    // A screen that throws still has its scene closed and the target given back.
    throwIn = "draw menu";
    PresentFrame(nullptr);
    EXPECT_FALSE(GfxFake::AimedAtBackBuffer());
    EXPECT_FALSE(GfxFake::InScene());
    EXPECT_EQ(GfxFake::Misuses(), 0);
    // The end-of-scene path leaves the game's target as it is.
    throwIn.clear();
    Calls();
    FrameWith({});
    EXPECT_FALSE(drewAtBackBuffer);
}

TEST_F(FrameDriverTest, MenuAskingForTheRecorderResetsItAndItRunsFromTheNextFrame) {
    SetOverlayMode(Menu);
    menuRequest = MenuRequest::OpenRecorder;
    FrameWith({});
    EXPECT_EQ(GetOverlayMode(), Recorder);
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "reset recorder", "draw menu", "end overlay scene"}));
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "recorder", "recorder screen", "end overlay scene"}));
}

TEST_F(FrameDriverTest, UnknownModeBehavesLikeOffAndNoMenuKeyLeavesIt) {
    SetOverlayMode(7);
    FrameWith({F2});
    EXPECT_EQ(GetKeyTable()[OverlayModeSlot], 7);
    EXPECT_EQ(Calls(), (V{"host", "input"}));
}

TEST_F(FrameDriverTest, HostResultPassesThroughInEveryModeEvenWhenOverlayThrows) {
    hostResult = static_cast<HostResult>(0x88760868);  // device lost
    for (OverlayMode mode : {Off, Menu, Play, Recorder}) {
        SetOverlayMode(mode);
        EXPECT_EQ(FrameWith({}), hostResult) << mode;
    }
    SetOverlayMode(Menu);
    Calls();
    throwIn = "update menu";
    EXPECT_EQ(FrameWith({}), hostResult);
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu"}));
    // The next frame runs normally: nothing was left half-done in the driver.
    throwIn.clear();
    hostResult = 0;
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "draw menu", "prepare playfield", "end overlay scene"}));
    // A screen that throws while drawing still has its scene closed.
    throwIn = "draw menu";
    EXPECT_EQ(FrameWith({}), 0);
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "draw menu", "end overlay scene"}));
    EXPECT_FALSE(GfxFake::InScene());
}

TEST_F(FrameDriverTest, OverlayDrawsOnlyInASceneOfItsOwnAfterTheHostsEndedCleanly) {
    struct Case {
        const char* name;
        OverlayMode mode;
        HostResult hostResult;
        bool beginSceneFails;
        V calls;
    };
    const HostResult lost = static_cast<HostResult>(0x88760868);
    const Case cases[] = {
        {"off: no scene", Off, 0, false, {"host", "input"}},
        {"menu", Menu, 0, false, {"host", "input", "update menu", "draw menu", "prepare playfield", "end overlay scene"}},
        {"host failed: the play goes on undrawn", Play, lost, false, {"host", "input", "beatmap", "dance"}},
        {"BeginScene refused", Play, 0, true, {"host", "input", "beatmap", "dance"}},
        {"recorder, host failed", Recorder, lost, false, {"host", "input", "recorder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetOverlayMode(c.mode);
        hostResult = c.hostResult;
        GfxFake::SetBeginSceneFails(c.beginSceneFails);
        Calls();
        EXPECT_EQ(FrameWith({}), c.hostResult);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_FALSE(GfxFake::InScene());
        EXPECT_EQ(GfxFake::Misuses(), 0);
    }
}

TEST_F(FrameDriverTest, FrameTimeReachesMenuDanceAndPlayfield) {
    SetOverlayMode(Menu);
    FrameWith({});
    EXPECT_NEAR(lastMenuDt, 0.016667f, 1e-6);
    SetOverlayMode(Play);
    counter += 5'000'000;  // a five-second stall counts as 0.1
    FrameWith({});
    EXPECT_FLOAT_EQ(lastDanceDt, 0.1f);
    EXPECT_FLOAT_EQ(lastPlayfieldDt, 0.1f);
    SetOverlayMode(Recorder);
    recording = true;
    FrameWith({});
    EXPECT_NEAR(lastPlayfieldDt, 0.016667f, 1e-6);
}

// The playfield is made ahead in menu frames, with what is left of the frame's
// slice after the menu's own work (here at least 1 ms); not in the frame that
// starts a chart, which has work of its own.
TEST_F(FrameDriverTest, MenuFramesPrepareThePlayfieldWithWhatIsLeftOfTheirSlice) {
    SetOverlayMode(Menu);
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "draw menu", "prepare playfield", "end overlay scene"}));
    EXPECT_LE(lastPrepareBudgetMs, FrameSlice::SliceMs - 1.0);
    menuStartsChart = true;
    FrameWith({});
    EXPECT_EQ(Calls(), (V{"host", "input", "update menu", "draw menu", "end overlay scene"}));
}

TEST_F(FrameDriverTest, ReloadedMenuKeyTakesEffectNextFrameAndModeSurvivesReload) {
    SetOverlayMode(Menu);
    FakePlatform::SetProfile(GetSettingsPath(), {{"Keybinds", {{"MenuToggle", "120"}}}});
    ReloadSettings();
    EXPECT_EQ(GetOverlayMode(), Menu);
    FrameWith({F2});
    EXPECT_EQ(GetOverlayMode(), Menu);
    FrameWith({120});
    EXPECT_EQ(GetOverlayMode(), Off);
}
}  // namespace

// Retry and Pause act in a play (and Retry on the results of one), once per
// press; a key held into a play does nothing there, and 0 binds no key.
TEST_F(FrameDriverTest, RetryAndPauseKeysActInPlayOncePerPress) {
    constexpr int Retry = DefaultRetryKey, Pause = DefaultPauseKey;
    FrameWith({Pause});  // held from before the play
    SetOverlayMode(Play);
    Calls();
    FrameWith({Pause});
    EXPECT_EQ(Calls(), (V{"host", "input", "beatmap", "dance", "playfield", "end overlay scene"}));
    FrameWith({});
    FrameWith({Pause});
    Calls();
    FrameWith({});  // the frame after a pause: no judging, no dance
    EXPECT_EQ(Calls(), (V{"host", "input", "beatmap", "playfield", "end overlay scene"}));
    FrameWith({Pause});
    EXPECT_EQ(Calls(), (V{"host", "input", "pause", "beatmap", "dance", "playfield", "end overlay scene"}))
        << "counting in: the dance goes on";
    FrameWith({Pause});
    EXPECT_EQ(Calls(), (V{"host", "input", "beatmap", "dance", "playfield", "end overlay scene"})) << "held: once";
    FrameWith({Retry});
    EXPECT_EQ(Calls(), (V{"host", "input", "retry", "beatmap", "dance", "playfield", "end overlay scene"}));

    // In the menu only on a play's results.
    SetOverlayMode(Menu);
    FrameWith({});
    FrameWith({Retry, Pause});
    EXPECT_EQ(GetOverlayMode(), Menu);
    showingResults = true;
    FrameWith({});
    FrameWith({Retry});
    EXPECT_EQ(GetOverlayMode(), Play) << "Retry from the results page";

    FakePlatform::SetProfile(GetSettingsPath(), {{"Keybinds", {{"Retry", "0"}, {"Pause", "0"}}}});
    ReloadSettings();
    FrameWith({});
    Calls();
    FrameWith({0, Retry, Pause});
    for (const std::string& call : Calls()) EXPECT_TRUE(call != "retry" && call != "pause") << call;
}

TEST(FrameWork, MeanWorstAndThe99thPercentileFromTenthsOfAMillisecond) {
    struct Case {
        const char* name;
        int fast, slow;           // frames of 0.25 ms and of `slowMs`
        double slowMs;
        double mean, p99, worst;
    };
    const Case cases[] = {
        {"no frames", 0, 0, 0.0, 0.0, 0.0, 0.0},
        {"one slow frame in a hundred stays out of the p99", 99, 1, 12.0, 0.3675, 0.2, 12.0},
        {"two in a hundred do not", 98, 2, 12.0, 0.485, 12.0, 12.0},
        {"beyond 50 ms counts as 50", 90, 10, 80.0, 8.225, 50.0, 80.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameWork work;
        for (int i = 0; i < c.fast; ++i) work.Add(0.25);
        for (int i = 0; i < c.slow; ++i) work.Add(c.slowMs);
        EXPECT_NEAR(work.MeanMs(), c.mean, 1e-9);
        EXPECT_NEAR(work.P99Ms(), c.p99, 1e-9);
        EXPECT_EQ(work.worstMs, c.worst);
    }
}
