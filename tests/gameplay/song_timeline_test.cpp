// Song time, the tempo walk, the current beat, the note cursor and the reset.
#include "gameplay/chart_state.h"
#include "gameplay/dance_state.h"
#include "gameplay_fixture.h"

namespace gameplay_test {
namespace {

// Drives the chart's clock with chosen playback positions and checks what follows from it: song
// time, tempo, beat and time to the next note. Chart data goes in first through the setters. One
// group of tests then advances song time alone, while the delta and reset tests run whole frames
// because they need the counter or the keys. The state under test is static and shared, so a test
// that loops over cases resets it before each one.
class TimelineTest : public GameplayTest {
protected:
    // Skips input and judging, so no note is hit or missed however far the position jumps between
    // two calls.
    void At(double songPosition) {
        FakeAudio::SetSongPosition(songPosition);
        Beatmap::AdvanceSongTime();
    }
};

TEST_F(TimelineTest, NoteBeatsFollowTheTempoMap) {
    struct Case {
        const char* name;
        std::vector<BpmChange> map;
        double time;
        double beat;
    };
    // Each stretch adds seconds * BPM / 60. With 100 BPM from 5 s, a note at 8 s has 5 * 2 + 3 *
    // 100 / 60 = 15 beats. Before zero the beat is negative only when the map is empty; with a
    // change in it, the beat stops at 0.
    const Case cases[] = {
        {"no changes", {}, 4.0, 8.0},
        {"no changes, before zero", {}, -0.5, -1.0},
        {"before the first change", {{5, 100}}, 4.0, 8.0},
        {"after a change", {{5, 100}}, 8.0, 15.0},
        {"on a change", {{5, 100}}, 5.0, 10.0},
        {"before zero with a change", {{5, 100}}, -0.5, 0.0},
        {"before zero, change at zero", {{0, 100}}, -0.5, 0.0},
        {"two changes", {{2, 60}, {4, 240}}, 5.0, 4.0 + 2.0 + 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beatmap::Reset();
        Beatmap::SetBpm(120);
        Beatmap::SetBpmChanges(c.map);
        Beatmap::AddNote(c.time, Bit(Left));
        EXPECT_DOUBLE_EQ(Beatmap::GetNoteBeat(0), c.beat);
    }
}

TEST_F(TimelineTest, SongTimeIsPlaybackPositionPlusOffsetAndGivesTheBeat) {
    StartSong();
    Beatmap::SetBpm(120);
    Beatmap::SetOffset(0.0);
    At(1.5);
    EXPECT_EQ(Beatmap::GetSongTime(), 1.5f);
    EXPECT_DOUBLE_EQ(Beatmap::GetCurrentBeat(), 3.0);

    Beatmap::SetOffset(-0.05);
    At(0.0);
    EXPECT_EQ(Beatmap::GetSongTime(), -0.05f);
    EXPECT_LT(Beatmap::GetCurrentBeat(), 0.0);
}

TEST_F(TimelineTest, NoSongStreamKeepsSongTimeAtTheOffset) {
    Beatmap::SetOffset(-0.05);
    At(12.0);  // the position of no song reads 0
    EXPECT_EQ(Beatmap::GetSongTime(), -0.05f);
}

TEST_F(TimelineTest, TempoWalkPassesChangesAsSongTimeReachesThem) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::SetBpm(120);
    Beatmap::SetBpmChanges({{5, 100}});
    At(4.0);
    EXPECT_EQ(Beatmap::State::currentBpm, 120.0);
    EXPECT_DOUBLE_EQ(Beatmap::GetCurrentBeat(), 8.0);
    At(8.0);
    EXPECT_EQ(Beatmap::State::currentBpm, 100.0);
    // The beats up to the change are banked at the old tempo, 5 s * 2 = 10; the 3 s since then add
    // 5 at 100 BPM.
    EXPECT_DOUBLE_EQ(Beatmap::State::beatsAtLastChange, 10.0);
    EXPECT_DOUBLE_EQ(Beatmap::GetCurrentBeat(), 15.0);
}

TEST_F(TimelineTest, OneFrameCanPassSeveralChangesEachWithTheTempoBeforeIt) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::SetBpm(120);
    Beatmap::SetBpmChanges({{2, 60}, {4, 240}});
    Beatmap::AddNote(5.0, Bit(Up));
    At(1.0);
    // Song time jumps over both changes at once. The 2 s between them must count at 60 BPM, giving
    // 4 + 2 beats banked, and the last second at 240 BPM adds 4.
    At(5.0);
    EXPECT_EQ(Beatmap::State::tempoCursor, 2u);
    EXPECT_EQ(Beatmap::State::currentBpm, 240.0);
    EXPECT_DOUBLE_EQ(Beatmap::State::beatsAtLastChange, 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(Beatmap::GetCurrentBeat(), 10.0);
    // The running beat agrees with the beat of a note at the same time.
    EXPECT_DOUBLE_EQ(Beatmap::GetNoteBeat(0), Beatmap::GetCurrentBeat());
}

TEST_F(TimelineTest, ChangeAtZeroWaitsForSongTimeZero) {
    StartSong();
    Beatmap::SetOffset(-0.05);
    Beatmap::SetBpm(120);
    Beatmap::SetBpmChanges({{0, 60}});
    // Song time is -0.05 here, short of the change; at position 0.05 it is exactly 0, which
    // already counts as reached.
    At(0.0);
    EXPECT_EQ(Beatmap::State::currentBpm, 120.0);
    At(0.05);
    EXPECT_EQ(Beatmap::State::currentBpm, 60.0);
}

TEST_F(TimelineTest, JellyFollowsTheCurrentTempoEveryFrame) {
    StartSong();
    Beatmap::SetBpm(90);
    // A tempo unlike the chart's, so the check fails unless advancing song time overwrites it.
    Dance::SetJellyBpm(33);
    At(1.0);
    EXPECT_EQ(Dance::State::jellyBpm, 90.0f);
    EXPECT_EQ(Dance::State::jellyRate, 3.0f);
}

TEST_F(TimelineTest, CursorAccessorsPastTheLastNote) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::AddNote(2.0, Bit(Left) | Bit(Up));
    At(1.5);
    EXPECT_TRUE(Beatmap::HasNextNote());
    EXPECT_EQ(Beatmap::GetNextNoteLanes(), Bit(Left) | Bit(Up));
    EXPECT_DOUBLE_EQ(Beatmap::GetTimeToNextNote(), 0.5);
    // Moves the cursor by hand, as no judging runs here to pass the note.
    Beatmap::State::notes[0].judged = true;
    Beatmap::State::noteCursor = 1;
    EXPECT_FALSE(Beatmap::HasNextNote());
    EXPECT_EQ(Beatmap::GetNextNoteLanes(), 0);
    // With no note left the time is a large sentinel, not zero, which would read as a note due
    // now.
    EXPECT_EQ(Beatmap::GetTimeToNextNote(), 999999.0);
}

TEST_F(TimelineTest, PlayDeltaIsZeroOnTheFirstFrameAfterResetAndAtMostATenth) {
    StartSong();
    Frame(0.0, 0, 0.05f);
    EXPECT_EQ(Beatmap::GetDeltaTime(), 0.0f);
    // The position moves 0.1 s but the counter only 0.05 s: the delta follows the counter.
    Frame(0.1, 0, 0.05f);
    EXPECT_FLOAT_EQ(Beatmap::GetDeltaTime(), 0.05f);
    Frame(5.0, 0, 2.0f);  // a long stall of the host
    EXPECT_FLOAT_EQ(Beatmap::GetDeltaTime(), 0.1f);
}

TEST_F(TimelineTest, ResetClearsChartTimelineAndPlayButKeepsWindowsOffsetAndKeys) {
    StartSong();
    Beatmap::SetJudgeWindows(0.01, 0.02, 0.03);
    Beatmap::SetOffset(0.0);
    Beatmap::SetBpm(100);
    Beatmap::SetBpmChanges({{1, 200}});
    Beatmap::AddNote(2.0, Bit(Left));
    Beatmap::SetLaneKey(Left, 'Q');
    // A frame with the key up comes first, so that the next one sees Q go down as a new press.
    Frame(2.0, 0);
    FakePlatform::SetKeyDown('Q', true);
    Frame(2.0, 0);
    ASSERT_EQ(Beatmap::GetLastJudgement(), Perfect);

    Beatmap::Reset();
    EXPECT_EQ(Beatmap::State::currentBpm, 140.0);
    EXPECT_EQ(Beatmap::GetCurrentBeat(), 0.0);
    EXPECT_EQ(Beatmap::GetSongTime(), 0.0f);
    EXPECT_FALSE(Beatmap::HasNote(0));
    EXPECT_EQ(Beatmap::GetNoteIndex(), 0u);
    EXPECT_TRUE(Beatmap::State::tempoMap.empty());
    // The cursor had passed the one change, so it must go back along with the map or it would
    // point beyond the emptied list.
    EXPECT_EQ(Beatmap::State::tempoCursor, 0u);
    EXPECT_EQ(Beatmap::GetScore(), 0);
    EXPECT_EQ(Beatmap::GetCombo(), 0);
    EXPECT_EQ(Beatmap::GetLastJudgement(), None);
    EXPECT_EQ(Beatmap::GetPerfectWindow(), 0.01);
    EXPECT_EQ(Beatmap::State::offset, 0.0);
    EXPECT_EQ(Beatmap::State::laneKeys[Left], 'Q');
}

}  // namespace
}  // namespace gameplay_test
