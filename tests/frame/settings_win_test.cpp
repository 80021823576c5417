// Settings through the real GetPrivateProfileIntA / GetPrivateProfileStringA,
// against a real Pulsewick.ini written beside this test program.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

namespace {
std::string IniBesideUs() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    return p.substr(0, p.rfind('\\') + 1) + "Pulsewick.ini";
}
}  // namespace

void InstallIni(const char* text) {
    const std::string path = IniBesideUs();
    DeleteFileA(path.c_str());
    if (text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());  // drop any cached copy
}

#include "settings_cases.inc"

TEST(Settings, ReadsTheFileBesideTheLibrary) {
    InstallIni(nullptr);
    LoadSettings();
    EXPECT_EQ(GetSettingsPath(), IniBesideUs());
    InstallIni(nullptr);
}
