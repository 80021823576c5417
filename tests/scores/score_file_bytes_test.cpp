// The score file's bytes on Windows: text-mode writes store every line break as CR LF.
#include <cstdio>
#include <regex>
#include <string>

#include <windows.h>

#include "platform/file_writer.h"
#include "platform/utf16.h"
#include "score_dir_fixture.h"
#include "scores/score_store.h"

namespace {

class ScoreFileBytesTest : public ScoreDirTest {};

TEST_F(ScoreFileBytesTest, DumpWithCrLfAndNoFinalLineBreak) {
    RecordResult("song", 4200, 12, 100.0);
    RecordResult("song", 150, 1, 37.5);
    FileWriter::Flush();  // written on the file writer's thread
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

// A chart named in a script outside the ANSI code page keeps its own name: the
// score file is found by its wide name, read back, and set aside by it.
TEST_F(ScoreFileBytesTest, StemInAnyScriptNamesItsOwnFile) {
    const std::string stem = "\xE3\x83\x8F\xE3\x83\xBC\xE3\x83\x88 \xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0";  // "ハート Ёлка"
    const wchar_t* wide = L"PulsewickAssets\\scores\\\u30CF\u30FC\u30C8 \u0401\u043B\u043A\u0430.json";
    RecordResult(stem, 300, 3, 50.0);
    FileWriter::Flush();
    FILE* file = _wfopen(wide, L"rb");
    ASSERT_NE(file, nullptr) << "the score file under the chart's own name";
    char start[2] = {};
    EXPECT_EQ(std::fread(start, 1, 2, file), 2u);
    std::fclose(file);
    EXPECT_EQ(std::string(start, 2), "{\r");
    EXPECT_EQ(ReadScore(stem).bestScore, 300);

    // A chart saved anew under that name: its scores go aside by their wide name.
    CreateDirectoryA("PulsewickAssets\\maps", nullptr);
    const std::string aside = ReplaceChartMovingScoresAside("PulsewickAssets/maps/" + stem + ".json", "{}\n");
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(aside.rfind("PulsewickAssets/scores/" + stem + ".replaced-", 0), 0u) << aside;
    EXPECT_EQ(ReadScore(stem).plays, 0) << "gone for readers as soon as it is handed over";
    FileWriter::Flush();
    EXPECT_EQ(_wfopen(wide, L"rb"), nullptr) << "moved aside";
    EXPECT_EQ(ReadScore(stem).plays, 0);
    const std::u16string asideWide = Platform::Utf8ToUtf16(aside);
    FILE* moved = _wfopen(reinterpret_cast<const wchar_t*>(asideWide.c_str()), L"rb");
    ASSERT_NE(moved, nullptr) << "the scores under their aside name";
    std::fclose(moved);
}

}  // namespace
