// Runs PulsewickHost.exe as a game would be run and checks what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_process.h"

using namespace tooltest;

namespace {

std::wstring Host() { return L"\"" + BinFolder() + L"\\PulsewickHost.exe\" "; }

size_t CountDifferent(const Bitmap& a, const Bitmap& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

size_t DistinctColours(const Bitmap& a) {
  std::vector<uint32_t> seen(a.pixels);
  std::sort(seen.begin(), seen.end());
  return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
}

TEST(HostRun, FramesKeysResetsAndScreenshots) {
  std::wstring dir = MakeTempFolder(L"host run");
  RunResult r = RunTool(Host() + L"--no-dll --frames 40 --fps 0 --width 640 --height 480 --out \"" + dir +
                    L"\" --log host.log --keys 10:F2,12:J/5 --shot 5:first.png,30:after.bmp --reset 20:320x200");
  ASSERT_TRUE(r.finished) << r.problem;
  std::string log = ReadFile(dir + L"\\host.log");
  EXPECT_EQ(r.exitCode, 0u) << log << r.output;

  EXPECT_TRUE(Contains(log, "covers the device pointer 0x982BDC and the transform 0x9B34B0")) << log;
  EXPECT_TRUE(Contains(log, "dll: not loaded (--no-dll)"));
  EXPECT_TRUE(Contains(log, "frame 20: reset to 320x200: hr 0x00000000 D3D_OK")) << log;
  EXPECT_TRUE(Contains(log, "keys: 4 events, 0 not seen by GetAsyncKeyState")) << log;
  EXPECT_TRUE(Contains(log, "frame 17: key J up")) << log;
  EXPECT_TRUE(Contains(log, "run: 40 frames"));
  EXPECT_TRUE(Contains(log, "timing: EndScene call over 40 frames"));
  EXPECT_TRUE(Contains(log, "transform: 0 frames not the identity"));

  // The PNG carries the size of the back buffer at its frame, the BMP the size after the reset.
  std::string png = ReadFile(dir + L"\\first.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 640u);
  EXPECT_EQ(be32(20), 480u);
  Bitmap after;
  ASSERT_TRUE(ReadBmp(dir + L"\\after.bmp", after));
  EXPECT_EQ(after.width, 320);
  EXPECT_EQ(after.height, 200);
  EXPECT_GT(DistinctColours(after), 20u);  // the lit scene, not a cleared screen
}

TEST(HostRun, EndsSomeFramesAfterAFileExistsWithTheEndShotLast) {
  std::wstring dir = MakeTempFolder(L"host until");
  // The log exists from the first frame on: the run ends three frames later, far short of --frames.
  RunResult r = RunTool(Host() + L"--no-dll --frames 100000 --fps 0 --out \"" + dir + L"\" --log host.log" +
                        L" --until-file \"3:" + dir + L"\\host.log\" --shot end:last.bmp");
  ASSERT_TRUE(r.finished) << r.problem;
  std::string log = ReadFile(dir + L"\\host.log");
  EXPECT_EQ(r.exitCode, 0u) << log << r.output;
  EXPECT_TRUE(Contains(log, "exists; the run ends after frame 3")) << log;
  EXPECT_TRUE(Contains(log, "frame 3: screenshot")) << log;
  EXPECT_TRUE(Contains(log, "run: 4 frames")) << log;
  Bitmap last;
  EXPECT_TRUE(ReadBmp(dir + L"\\last.bmp", last));
}

TEST(HostRun, SceneFollowsTheTransformAtTheFixedAddress) {
  // The probe library writes a quarter turn with a squash into the host's
  // transform; the same frame without it must look clearly different.
  std::wstring dir = MakeTempFolder(L"transform");
  const std::wstring common = L"--frames 4 --fps 0 --width 320 --height 240 --out \"" + dir + L"\" ";
  RunResult plain = RunTool(Host() + common + L"--no-dll --shot 3:plain.bmp --log plain.log");
  SetEnvironmentVariableW(L"PW_PROBE_TRANSFORM", L"1");
  RunResult moved =
      RunTool(Host() + common + L"--dll \"" + BinFolder() + L"\\PulsewickProbe.dll\" --shot 3:moved.bmp --log moved.log");
  SetEnvironmentVariableW(L"PW_PROBE_TRANSFORM", nullptr);
  EXPECT_EQ(plain.exitCode, 0u) << plain.output;
  EXPECT_EQ(moved.exitCode, 0u) << moved.output;
  EXPECT_TRUE(Contains(ReadFile(dir + L"\\plain.log"), "transform: 0 frames not the identity"));
  std::string movedLog = ReadFile(dir + L"\\moved.log");
  EXPECT_TRUE(Contains(movedLog, "transform: 4 frames not the identity")) << movedLog;
  EXPECT_TRUE(Contains(movedLog, "transform [0.0000 -1.0000 0.0000 0.0000 | 0.5000 0.0000")) << movedLog;

  Bitmap a, b;
  ASSERT_TRUE(ReadBmp(dir + L"\\plain.bmp", a));
  ASSERT_TRUE(ReadBmp(dir + L"\\moved.bmp", b));
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  EXPECT_GT(CountDifferent(a, b), a.pixels.size() / 20);
}

TEST(HostRun, MissingLibraryIsLoggedAndTheRunStillEnds) {
  std::wstring dir = MakeTempFolder(L"missing dll");
  RunResult r = RunTool(Host() + L"--dll nothere.dll --frames 3 --fps 0 --width 160 --height 120 --log \"" + dir +
                    L"\\host.log\"");
  std::string log = ReadFile(dir + L"\\host.log");
  EXPECT_EQ(r.exitCode, 1u) << log;
  EXPECT_TRUE(Contains(log, "dll: FAILED to load")) << log;
  EXPECT_TRUE(Contains(log, "run: 3 frames")) << log;
}

TEST(HostRun, BadOptionsAndAWrongImageAreRefused) {
  RunResult bad = RunTool(Host() + L"--frames ten");
  EXPECT_EQ(bad.exitCode, 2u);
  EXPECT_TRUE(Contains(bad.output, "bad value for --frames")) << bad.output;

  // The same host linked at the default base: the fixed addresses fall outside it.
  RunResult unbased = RunTool(L"\"" + BinFolder() + L"\\PulsewickHostUnbased.exe\" --no-dll --frames 1");
  EXPECT_EQ(unbased.exitCode, 3u) << unbased.output;
  EXPECT_TRUE(Contains(unbased.output, "not inside this program's image")) << unbased.output;
}

}  // namespace
