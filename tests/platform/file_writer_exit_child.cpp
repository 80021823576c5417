// The process the exit test starts: loads the probe library, leaves a write
// waiting in it, and quits as a game does, through ExitProcess.
//   file_writer_exit_child PATH TEXT [ASIDE-FROM ASIDE-TO]   (UTF-16 on the command line)
#include <windows.h>

#include <string>

namespace {
std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 5) return 2;
    HMODULE probe = LoadLibraryW(L"file_writer_exit_probe.dll");
    if (!probe) return 3;
    using Leave = void (*)(const char*, const char*, const char*, const char*);
    auto leave = reinterpret_cast<Leave>(GetProcAddress(probe, "LeaveAWriteWaiting"));
    if (!leave) return 4;
    leave(Utf8(argv[1]).c_str(), Utf8(argv[2]).c_str(), argc == 5 ? Utf8(argv[3]).c_str() : "",
          argc == 5 ? Utf8(argv[4]).c_str() : "");
    ExitProcess(0);
}
