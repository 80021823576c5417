// The file writer's RunAndWait (the fake runs the writer's work on the thread
// that wakes it): after what was handed over before it, and no job that
// JobsHandedOver counts. That it outlives its caller's thread is the folder
// watch's test on the real system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/file_writer.h"

namespace {
namespace fs = std::filesystem;

TEST(FileWriterTest, RunAndWaitRunsAfterWhatCameBeforeAndReturnsOnceItRan) {
    FakePlatform::Reset();
    const fs::path previous = fs::current_path();
    const fs::path root = fs::temp_directory_path() / "pw-file-writer";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::current_path(root);

    const uint64_t jobs = FileWriter::JobsHandedOver();
    ASSERT_TRUE(FileWriter::Replace("a.txt", "written first"));
    std::string seen;
    const bool ran = FileWriter::RunAndWait([&] {
        std::ifstream in("a.txt");
        std::stringstream text;
        text << in.rdbuf();
        seen = text.str();
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, "written first");
    EXPECT_EQ(FileWriter::JobsHandedOver(), jobs);
    // A job that throws still ran, and the writer goes on.
    EXPECT_TRUE(FileWriter::RunAndWait([] { throw 1; }));
    ASSERT_TRUE(FileWriter::Replace("a.txt", "written after"));
    FileWriter::Flush();
    std::ifstream in("a.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "written after");

    fs::current_path(previous);
    fs::remove_all(root);
}
}  // namespace
