// A whole chart, from the menu's start through the end, frame by frame through
// the public operations, with a fake song clock and fake keys.
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "gameplay_fixture.h"
#include "scores/score_store.h"

namespace gameplay_test {
namespace {

constexpr const char* Chart = R"({
    "title": "Whole", "bpm": 120, "offset": -0.05, "audio": "whole.mp3",
    "bpmChanges": [{"time": 2, "bpm": 240}],
    "notes": [
        {"time": 1.0, "lane": 1},
        {"time": 1.5, "lane": [1, 4]},
        {"time": 2.0, "lane": 2},
        {"time": 2.25, "lane": 0},
        {"time": 2.5, "lane": 3},
        {"time": 3.0, "lane": 5}
    ]
})";

struct PlannedPress {
    double time;
    LaneMask lanes;
};

class WholeChartTest : public GameplayTest {
protected:
    // What the menu does when the user picks the chart.
    void StartChart() {
        Beatmap::Reset();
        SetSelectedStem("whole");
        ASSERT_TRUE(Beatmap::Load("whole.json"));
        Dance::SetEnabled(true);
        SetOverlayMode(Play);
    }

    // Host frames of 1/64 s, in the frame driver's order, until the play returns
    // to the menu. Each planned press is held for the one frame whose song time
    // first reaches it.
    int PlayToTheEnd(const std::vector<PlannedPress>& plan) {
        const float dt = 1.0f / 64;
        size_t next = 0;
        int frame = 0;
        for (; GetOverlayMode() == Play && frame < 64 * 20; ++frame) {
            const double position = frame / 64.0;
            const float songTime = static_cast<float>(position - 0.05);
            LaneMask keys = 0;
            if (next < plan.size() && songTime >= plan[next].time) keys = plan[next++].lanes;
            counter_ += 15625;  // 1/64 s at 1 MHz
            FakePlatform::SetCounter(counter_);
            FakeAudio::SetSongPosition(position);
            HoldLanes(keys);
            Beatmap::UpdateInput();
            if (GetOverlayMode() == Play) {
                Beatmap::Update();
                Dance::Update(dt);
            }
            if (songTime >= 3.0f && sampledTime < 0) {
                sampledTime = Beatmap::GetSongTime();
                sampledBeat = Beatmap::GetCurrentBeat();
            }
        }
        return frame;
    }

    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    float sampledTime = -1;  // first play frame at or after song time 3
    double sampledBeat = -1;
};

TEST_F(WholeChartTest, PlayedByKeysThenByAutoplayEachStoredInTheScoreFile) {
    WriteFile("whole.json", Chart);
    StartChart();
    EXPECT_EQ(FakeAudio::SongPath(), "whole.mp3");
    EXPECT_DOUBLE_EQ(Beatmap::GetNoteBeat(5), 8.0);  // 4 beats at 120, then 4 at 240

    // Every note on time but the fifth, which is let pass.
    const int frames = PlayToTheEnd({{1.0, Bit(Left)},
                                      {1.5, Bit(Left) | Bit(Right)},
                                      {2.0, Bit(Down)},
                                      {2.25, Bit(SlowSpin)},
                                      {3.0, Bit(QuickSpin)}});
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_DOUBLE_EQ(sampledBeat, 8.0 + (sampledTime - 3.0) * 4.0);
    // Frame 196 (song time 3.0125) judges the last note; 3 s of play later, at
    // 192 frames of 1/64 s counted from that one, the chart ends.
    EXPECT_EQ(frames, 196 + 192);
    EXPECT_FALSE(FakeAudio::IsSongPlaying());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(FakeAudio::Effects().size(), 5u);

    ScoreRecord first = ReadScore("whole");
    EXPECT_EQ(first.plays, 1);
    EXPECT_EQ(first.lastScore, 1500);
    EXPECT_EQ(first.lastCombo, 4);  // the highest combo, not the final 1
    EXPECT_DOUBLE_EQ(first.lastAccuracy, 5.0 / 6.0 * 100.0);
    EXPECT_EQ(first.bestScore, 1500);
    EXPECT_TRUE(std::regex_match(first.lastDate, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << first.lastDate;

    // Again, with autoplay: every note Perfect.
    Beatmap::ToggleAutoplay();
    StartChart();
    PlayToTheEnd({});
    EXPECT_EQ(GetOverlayMode(), Menu);
    const std::string expected = std::string("{\n") +
                                 "    \"bestAccuracy\": 100.0,\n"
                                 "    \"bestCombo\": 6,\n"
                                 "    \"bestScore\": 1800,\n"
                                 "    \"lastResult\": {\n"
                                 "        \"accuracy\": 100.0,\n"
                                 "        \"combo\": 6,\n"
                                 "        \"date\": \"" +
                                 ReadScore("whole").lastDate +
                                 "\",\n"
                                 "        \"score\": 1800\n"
                                 "    },\n"
                                 "    \"plays\": 2\n"
                                 "}";
    EXPECT_EQ(FileText("PulsewickAssets/scores/whole.json"), expected);
}

}  // namespace
}  // namespace gameplay_test
