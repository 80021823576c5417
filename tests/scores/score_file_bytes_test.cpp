// The score file's bytes on Windows: text-mode writes store every line break as CR LF.
#include <regex>
#include <string>

#include "score_dir_fixture.h"
#include "scores/score_store.h"

namespace {

class ScoreFileBytesTest : public ScoreDirTest {};

TEST_F(ScoreFileBytesTest, DumpWithCrLfAndNoFinalLineBreak) {
    RecordResult("song", 4200, 12, 100.0);
    RecordResult("song", 150, 1, 37.5);
    const std::string bytes = Bytes("PulsewickAssets/scores/song.json");
    const std::string date = ReadScore("song").lastDate;
    ASSERT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << date;
    EXPECT_EQ(bytes,
              "{\r\n"
              "    \"bestAccuracy\": 100.0,\r\n"
              "    \"bestCombo\": 12,\r\n"
              "    \"bestScore\": 4200,\r\n"
              "    \"lastResult\": {\r\n"
              "        \"accuracy\": 37.5,\r\n"
              "        \"combo\": 1,\r\n"
              "        \"date\": \"" + date + "\",\r\n"
              "        \"score\": 150\r\n"
              "    },\r\n"
              "    \"plays\": 2\r\n"
              "}");
    EXPECT_EQ(ReadScore("song").plays, 2);
}

}  // namespace
