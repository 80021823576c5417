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

DWORD RunChild(const std::wstring& path, const std::wstring& text) {
    std::wstring command = L"file_writer_exit_child.exe \"" + path + L"\" \"" + text + L"\"";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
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
}  // namespace
