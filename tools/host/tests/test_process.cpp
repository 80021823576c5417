#include "test_process.h"

#include <cstdio>
#include <cstring>

namespace tooltest {

std::wstring BinFolder() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

std::wstring MakeTempFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static int counter = 0;
  std::wstring folder = std::wstring(temp) + L"pwtool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter);
  CreateDirectoryW(folder.c_str(), nullptr);
  folder += L"\\" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

RunResult RunTool(const std::wstring& commandLine, DWORD timeoutMs, const std::wstring& cwd) {
  RunResult result;
  std::wstring outPath = MakeTempFolder(L"out") + L"\\output.txt";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  // Under Wine, one start of a tool among many hundreds came back neither
  // finished nor timed out, and the same command worked before and after it.
  // A start that fails is tried again, with a note; what the tool does once it
  // runs is never retried, and any other failure is reported with its error.
  DWORD startError = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::wstring line = commandLine;
    result.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    if (result.started) break;
    startError = GetLastError();
    std::fprintf(stderr, "note: starting a tool failed with error %lu (attempt %d of 3)\n", startError, attempt);
    Sleep(200);
  }
  CloseHandle(out);
  if (!result.started) {
    result.problem = "CreateProcess failed with error " + std::to_string(startError);
    return result;
  }
  const DWORD wait = WaitForSingleObject(pi.hProcess, timeoutMs);
  result.finished = wait == WAIT_OBJECT_0;
  if (wait == WAIT_TIMEOUT) result.problem = "still running after " + std::to_string(timeoutMs) + " ms";
  else if (!result.finished)
    result.problem = "wait returned " + std::to_string(wait) + ", error " + std::to_string(GetLastError());
  if (!result.finished) TerminateProcess(pi.hProcess, 99);
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  result.output = ReadFile(outPath);
  return result;
}

std::string ReadFile(const std::wstring& path) {
  std::string bytes;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

bool WriteFile(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ReadBmp(const std::wstring& path, Bitmap& out) {
  std::string b = ReadFile(path);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  uint32_t offset = u32(10);
  int32_t width = int32_t(u32(18)), height = int32_t(u32(22));
  int bpp = u16(28);
  if ((bpp != 24 && bpp != 32) || u32(30) != 0 || width <= 0 || height == 0) return false;
  bool bottomUp = height > 0;
  if (height < 0) height = -height;
  size_t stride = (size_t(width) * (bpp / 8) + 3) & ~size_t(3);
  if (offset + stride * size_t(height) > b.size()) return false;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row =
        reinterpret_cast<const unsigned char*>(b.data()) + offset + stride * size_t(bottomUp ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = row + size_t(x) * (bpp / 8);
      out.pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  return true;
}

}  // namespace tooltest
