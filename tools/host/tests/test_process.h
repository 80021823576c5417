#pragma once
// Small helpers for tests that run the tools as separate processes.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../utf8.h"

namespace tooltest {

// Folder of the running test program (the build's bin folder, where the tools are).
std::wstring BinFolder();
// A new empty folder under the temp folder; `name` may contain spaces.
std::wstring MakeTempFolder(const std::wstring& name);

struct RunResult {
  bool started = false;
  bool finished = false;  // false: not started, or killed at the timeout
  DWORD exitCode = 0;
  std::string output;  // standard output and error together
  std::string problem;  // why it did not start or finish, with the system's error code
};
// Runs a command line with a timeout, capturing its output through a file.
RunResult RunTool(const std::wstring& commandLine, DWORD timeoutMs = 120000, const std::wstring& cwd = L"");

std::string ReadFile(const std::wstring& path);
bool WriteFile(const std::wstring& path, const std::string& bytes);
bool Contains(const std::string& text, const std::string& part);

// A decoded 24- or 32-bit uncompressed BMP, rows top first, pixels 0xRRGGBB.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
bool ReadBmp(const std::wstring& path, Bitmap& out);

using ::Utf8;

}  // namespace tooltest
