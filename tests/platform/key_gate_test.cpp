// Keys only while the game is in front ([Input] OnlyWhenFocused), through the
// settings file, for the key poll and the key sampler alike, against the
// platform fake's window in front.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/key_sampler.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {
constexpr int VkF2 = 113, VkJ = 74;

class KeyGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        FakePlatform::SetOwnLibraryPath("C:\\Game\\Pulsewick.dll");
        ASSERT_TRUE(Platform::StartKeySampler());
    }
    void TearDown() override { Platform::StopKeySampler(); }
    void UseSettings(const char* ini) {
        FakePlatform::SetProfileText("C:\\Game\\Pulsewick.ini", ini);
        LoadSettings();
    }
    // What the sampler kept of one press of J.
    size_t SampledPresses() {
        FakePlatform::QueueKeyPress(VkJ, 1000);
        std::vector<Platform::KeyPress> presses;
        Platform::TakeKeyPresses(presses);
        return presses.size();
    }
    uint64_t tick_ = 5000;
};

TEST_F(KeyGateTest, KeysCountOnlyWithTheGameInFrontWhenTheSettingSaysSo) {
    struct Case {
        const char* ini;
        bool gameInFront;
        bool counts;
    } cases[] = {
        {"", true, true},    // the built-in default: keys whatever window is in front
        {"", false, true},
        {"[Input]\nOnlyWhenFocused=0\n", false, true},
        {"[Input]\nOnlyWhenFocused=1\n", true, true},
        {"[Input]\nOnlyWhenFocused=1\n", false, false},
    };
    for (const Case& c : cases) {
        UseSettings(c.ini);
        FakePlatform::SetGameInFront(c.gameInFront);
        FakePlatform::SetTickCount(++tick_);  // a later frame: the window is looked at again
        FakePlatform::SetKeyDown(VkF2, true);
        EXPECT_EQ(Platform::IsKeyDown(VkF2), c.counts) << c.ini << " in front " << c.gameInFront;
        EXPECT_EQ(SampledPresses(), c.counts ? 1u : 0u) << c.ini << " in front " << c.gameInFront;
        FakePlatform::SetKeyDown(VkF2, false);
        EXPECT_FALSE(Platform::IsKeyDown(VkF2));
    }
}

TEST_F(KeyGateTest, ThePollLooksAtTheWindowOnceATickAndTheSamplerAtEveryPress) {
    UseSettings("[Input]\nOnlyWhenFocused=1\n");
    FakePlatform::SetTickCount(tick_);
    FakePlatform::SetKeyDown(VkF2, true);
    const int before = FakePlatform::FrontWindowChecks();
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(Platform::IsKeyDown(VkF2));
    EXPECT_EQ(FakePlatform::FrontWindowChecks() - before, 1) << "a frame's dozen polls, one look";
    // Another window comes in front: the poll sees it at the next tick.
    FakePlatform::SetGameInFront(false);
    EXPECT_TRUE(Platform::IsKeyDown(VkF2));
    FakePlatform::SetTickCount(++tick_);
    EXPECT_FALSE(Platform::IsKeyDown(VkF2));
    // The sampler asks at each press, tick or not.
    EXPECT_EQ(SampledPresses(), 0u);
    FakePlatform::SetGameInFront(true);
    EXPECT_EQ(SampledPresses(), 1u);
    // Switched off by a reload, no window is looked at.
    UseSettings("[Input]\nOnlyWhenFocused=0\n");
    FakePlatform::SetGameInFront(false);
    const int off = FakePlatform::FrontWindowChecks();
    FakePlatform::SetTickCount(++tick_);
    EXPECT_TRUE(Platform::IsKeyDown(VkF2));
    EXPECT_EQ(SampledPresses(), 1u);
    EXPECT_EQ(FakePlatform::FrontWindowChecks(), off);
}
}  // namespace
