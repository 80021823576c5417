// A write the file writer's thread never reached is done when the process
// quits: the system stops every other thread, then the library's exit code
// writes it, whole, with CR LF line ends, under a name in any script.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

DWORD RunChild(const std::wstring& path, const std::wstring& text, const std::wstring& aside = L"") {
    std::wstring command = L"file_writer_exit_child.exe \"" + path + L"\" \"" + text + L"\"";
    if (!aside.empty()) command += L" \"" + path + L".scores\" \"" + aside + L"\"";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return DWORD(-1);
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST(FileWriterExitTest, AWriteLeftWaitingIsDoneByTheExitingThread) {
    const fs::path folder = fs::temp_directory_path() / "pw-file-writer-exit";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const wchar_t* name : {L"new.json", L"\u30CF\u30FC\u30C8 \u0401\u043B\u043A\u0430.json"}) {
        const fs::path target = folder / name;
        std::ofstream(target, std::ios::binary) << "old";
        SCOPED_TRACE(target.string());
        ASSERT_EQ(RunChild(target.wstring(), L"{\n    plays: 1\n}"), 0u);
        EXPECT_EQ(Bytes(target), "{\r\n    plays: 1\r\n}");
        EXPECT_FALSE(fs::exists(target.wstring() + L".tmp"));
    }
    fs::remove_all(folder);
}

// A recording saved over a chart just before the game quits: the chart's bytes
// and its scores' move aside were made at hand-over, so the exiting thread
// writes and moves, and leaves out what the writer's thread would do after
// (which needs a lock that a stopped thread holds: the child would hang).
TEST(FileWriterExitTest, AChartSavedOverAnotherIsWrittenAndItsScoresMovedAsideByTheExitingThread) {
    const fs::path folder = fs::temp_directory_path() / "pw-file-writer-exit-aside";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path chart = folder / L"\u30CF\u30FC\u30C8.json";
    const fs::path scores = chart.wstring() + L".scores";
    const fs::path aside = folder / L"\u30CF\u30FC\u30C8.replaced.json";
    std::ofstream(chart, std::ios::binary) << "old chart";
    std::ofstream(scores, std::ios::binary) << "old scores";
    ASSERT_EQ(RunChild(chart.wstring(), L"{\n    notes: []\n}", aside.wstring()), 0u)
        << "the child quits (it does not wait on the stuck job's lock)";
    EXPECT_EQ(Bytes(chart), "{\r\n    notes: []\r\n}");
    EXPECT_EQ(Bytes(aside), "old scores");
    EXPECT_FALSE(fs::exists(scores));
    fs::remove_all(folder);
}
}  // namespace
