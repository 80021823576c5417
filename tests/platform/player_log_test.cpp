// Pulsewick.log: every debugger line with its local time, written by the file
// writer (the fake runs it when woken, unless held), at most 1 MB, the one
// before kept as Pulsewick.log.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/file_writer.h"
#include "platform/platform.h"
#include "platform/player_log.h"

namespace {
namespace fs = std::filesystem;

class PlayerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        previous_ = fs::current_path();
        root_ = fs::temp_directory_path() / "pw-player-log";
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::current_path(root_);
        PlayerLog::Start();
    }
    void TearDown() override {
        FakePlatform::HoldWriter(false);
        PlayerLog::Stop();
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The texts of a log's lines, each checked for its time stamp.
    static std::vector<std::string> Texts(const std::string& path) {
        static const std::regex stamped(R"((\d{4})-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*))");
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> texts;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
            if (m.size() == 3) texts.push_back(m[2]);
        }
        return texts;
    }
    static int NumberOf(const std::string& text) { return std::stoi(text.substr(5, 6)); }

    fs::path previous_, root_;
};

TEST_F(PlayerLogTest, EveryDebuggerLineIsStampedAndWrittenByTheWriterNotTheSayingThread) {
    Platform::DebugOutput("Pulsewick: said before the log's place is known\n");
    FakePlatform::HoldWriter(true);
    PlayerLog::SetPath("Pulsewick.log");
    const uint64_t jobs = FileWriter::JobsHandedOver();
    Platform::DebugOutput("Autoplay: ON");  // no line end
    Platform::DebugOutput("two\nlines\r\n\n");  // a stamp each; empty ones are no lines
    EXPECT_FALSE(fs::exists("Pulsewick.log")) << "the saying thread wrote the file";
    EXPECT_EQ(FileWriter::JobsHandedOver(), jobs) << "the log's writing counts as a job others wait for";
    FakePlatform::HoldWriter(false);
    EXPECT_EQ(Texts("Pulsewick.log"), (std::vector<std::string>{"Pulsewick: said before the log's place is known",
                                                                "Autoplay: ON", "two", "lines"}));
    EXPECT_EQ(FakePlatform::DebugLog().size(), 3u) << "the debugger still gets every text";
    // The stamp is the local time.
    std::ifstream in("Pulsewick.log");
    std::string first;
    std::getline(in, first);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    EXPECT_EQ(first.substr(0, 10), today);
    // A later session adds to the same log.
    Platform::DebugOutput("again\n");
    EXPECT_EQ(Texts("Pulsewick.log").back(), "again");
}

TEST_F(PlayerLogTest, AtOneMegabyteTheLogBecomesDot1AndANewOneBegins) {
    PlayerLog::SetPath("Pulsewick.log");
    const std::string pad(80, '.');
    int said = 0;
    auto say = [&] {
        char number[16];
        std::snprintf(number, sizeof number, "line %06d ", said++);
        Platform::DebugOutput((number + pad + "\n").c_str());
    };
    while (!fs::exists("Pulsewick.log.1") && said < 20000) say();
    ASSERT_TRUE(fs::exists("Pulsewick.log.1")) << said << " lines and no turn";
    // Full, and not past the bound: one line more would have passed it.
    const uint64_t lineBytes = 24 + 12 + pad.size() + 2;
    EXPECT_LE(fs::file_size("Pulsewick.log.1"), PlayerLog::MaxBytes);
    EXPECT_GT(fs::file_size("Pulsewick.log.1") + 2 * lineBytes, PlayerLog::MaxBytes);
    std::vector<std::string> old = Texts("Pulsewick.log.1"), now = Texts("Pulsewick.log");
    ASSERT_FALSE(old.empty());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(NumberOf(old.front()), 0);
    EXPECT_EQ(NumberOf(old.back()) + 1, NumberOf(now.front())) << "a line lost or twice at the turn";
    EXPECT_EQ(NumberOf(now.back()), said - 1);

    // The next turn: the oldest lines go, the one before stays.
    const int firstOfSecond = NumberOf(now.front());
    for (uintmax_t size = 0; fs::file_size("Pulsewick.log") >= size && said < 40000;) {
        size = fs::file_size("Pulsewick.log");
        ASSERT_LE(size, PlayerLog::MaxBytes);
        say();
    }
    old = Texts("Pulsewick.log.1");
    now = Texts("Pulsewick.log");
    EXPECT_EQ(NumberOf(old.front()), firstOfSecond);
    EXPECT_EQ(NumberOf(old.back()) + 1, NumberOf(now.front()));
    EXPECT_EQ(NumberOf(now.back()), said - 1);
    EXPECT_LE(fs::file_size("Pulsewick.log.1"), PlayerLog::MaxBytes);
}

TEST_F(PlayerLogTest, AtExitTheExitingThreadWritesWhatStillWaits) {
    FakePlatform::HoldWriter(true);  // the writer's thread stopped with the process
    PlayerLog::SetPath("Pulsewick.log");
    Platform::DebugOutput("Pulsewick: 5123 overlay frames in 85.40 s, 2 device resets\n");
    PlayerLog::BeginExit();
    PlayerLog::FinishAtExit();
    EXPECT_EQ(Texts("Pulsewick.log"),
              (std::vector<std::string>{"Pulsewick: 5123 overlay frames in 85.40 s, 2 device resets"}));
}

TEST_F(PlayerLogTest, PostNeverWaitsForRoomAndNobodyWaitsForIt) {
    FakePlatform::HoldWriter(true);
    int posted = 0, ran = 0;
    while (posted < 100 && FileWriter::Post([&ran] { ++ran; })) ++posted;
    EXPECT_GT(posted, 0);
    EXPECT_LT(posted, 100) << "room without end";
    FileWriter::WaitForJobs();  // returns at once: would hang on the held writer if it waited for these
    EXPECT_EQ(ran, 0);
    FakePlatform::HoldWriter(false);
    EXPECT_EQ(ran, posted);
}
}  // namespace
