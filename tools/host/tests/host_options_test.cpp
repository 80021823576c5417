/*
 * Checks how command-line arguments become a HostOptions, which arguments are refused, and how key
 * names map to virtual-key codes. The tests that expect success go through one helper, which
 * reports a parse error and hands back the options. The refusal test calls the parser directly,
 * because it needs the false result and the reason text. Lists get the closest look: their order,
 * their merging across repeated options, and the split between run frames and frames counted from
 * the until-file.
 */
#include "host_options.h"

#include <gtest/gtest.h>

namespace {

// The check here doesn't stop the test: after a failed parse the options are still returned, so
// later checks in the caller may fail as well. The first failure reported, with the parser's
// reason, is the one to read.
HostOptions Parse(std::vector<std::wstring> args) {
  HostOptions o;
  std::wstring error;
  EXPECT_TRUE(ParseHostOptions(args, o, error)) << std::string(error.begin(), error.end());
  return o;
}

TEST(HostOptions, DefaultsAndEveryValueOption) {
  HostOptions d = Parse({});
  EXPECT_EQ(d.width, 800);
  EXPECT_EQ(d.height, 600);
  EXPECT_EQ(d.frames, 0);
  EXPECT_EQ(d.fps, 60.0);
  EXPECT_TRUE(d.loadDll);

  // Values come both as a separate argument and after "=", and both forms must work. The steps are
  // given as 300, 90, 400 and must come back sorted by frame, with "@identity" cut from the name
  // and turned into a flag.
  HostOptions o = Parse({L"--width", L"1280", L"--height=720", L"--frames", L"300", L"--fps", L"0", L"--no-dll",
                         L"--out", L"C:\\shots dir", L"--log", L"host.log", L"--timing-from", L"120",
                         L"--timing-csv", L"t.csv", L"--mem-every", L"600", L"--steps", L"300:play,90:idle,400:end@identity",
                         L"--baseline-step", L"quiet", L"--until-file", L"12:C:\\maps\\scores\\demo.json",
                         L"--device-after", L"2000"});
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.frames, 300);
  EXPECT_EQ(o.fps, 0.0);
  EXPECT_FALSE(o.loadDll);
  EXPECT_EQ(o.outDir, L"C:\\shots dir");
  EXPECT_EQ(o.logPath, L"host.log");
  EXPECT_EQ(o.timingFrom, 120);
  EXPECT_EQ(o.timingCsv, L"t.csv");
  EXPECT_EQ(o.memoryEvery, 600);
  EXPECT_EQ(o.deviceAfterMs, 2000);
  EXPECT_EQ(d.deviceAfterMs, 0);
  ASSERT_EQ(o.steps.size(), 3u);
  EXPECT_EQ(o.steps[0].frame, 90);
  EXPECT_EQ(o.steps[0].name, L"idle");
  EXPECT_EQ(o.steps[1].name, L"play");
  EXPECT_FALSE(o.steps[1].atIdentity);
  EXPECT_EQ(o.steps[2].name, L"end");
  EXPECT_TRUE(o.steps[2].atIdentity);
  EXPECT_EQ(o.baselineStep, L"quiet");
  EXPECT_EQ(d.baselineStep, L"idle");
  EXPECT_EQ(o.untilFrames, 12);
  EXPECT_EQ(o.untilFile, L"C:\\maps\\scores\\demo.json");  // only the first colon splits
  EXPECT_TRUE(d.untilFile.empty());
}

TEST(HostOptions, KeyScriptBecomesOrderedDownUpEvents) {
  // Taps release after --key-hold frames even when it comes after --keys; /H holds longer;
  // +KEY and -KEY are single events. Several --keys lists merge by frame.
  HostOptions o = Parse({L"--keys", L"120:F2, 100:j/30,140:+LEFT", L"--key-hold", L"3", L"--keys", L"150:-left,5:0x4A"});
  // F2 at 120 has no hold of its own, so it takes --key-hold and is released at 120 + 3 = 123. J
  // at 100 carries /30 and is released at 130, which puts the F2 pair between its down and up
  // events. 0x4A is J again, this time with the default hold: 5 + 3 = 8.
  struct E { int frame, vk; bool down; };
  const E expected[] = {{5, 0x4A, true},   {8, 0x4A, false},  {100, 'J', true}, {120, 0x71, true},
                        {123, 0x71, false}, {130, 'J', false}, {140, 0x25, true}, {150, 0x25, false}};
  // A wrong count has to end the test here, since the loop indexes the expected events by the size
  // of the parsed list.
  ASSERT_EQ(o.keys.size(), std::size(expected));
  for (size_t i = 0; i < o.keys.size(); ++i) {
    EXPECT_EQ(o.keys[i].frame, expected[i].frame) << i;
    EXPECT_EQ(o.keys[i].virtualKey, expected[i].vk) << i;
    EXPECT_EQ(o.keys[i].down, expected[i].down) << i;
  }
}

TEST(HostOptions, ShotsAndResetsInListsAndRepeats) {
  // "end:" is accepted here because --frames gives the run a known end. The prefix is matched
  // whatever its case.
  HostOptions o = Parse({L"--shot", L"300:menu.png,10:C:\\a b\\first.bmp", L"--shot", L"20:x.png,End:last.png",
                         L"--reset", L"400,50:1024x768", L"--frames", L"500"});
  ASSERT_EQ(o.shots.size(), 4u);
  // kAtEnd is -1, so a plain sort by frame puts it ahead of frame 10. Code that walks the shots in
  // frame order has to treat this entry separately.
  EXPECT_EQ(o.shots[0].frame, ShotRequest::kAtEnd);  // the run's end sorts first
  EXPECT_EQ(o.shots[0].path, L"last.png");
  EXPECT_EQ(o.shots[1].frame, 10);
  EXPECT_EQ(o.shots[1].path, L"C:\\a b\\first.bmp");  // only the first colon splits
  EXPECT_EQ(o.shots[3].path, L"menu.png");
  ASSERT_EQ(o.resets.size(), 2u);
  EXPECT_EQ(o.resets[0].frame, 50);
  EXPECT_EQ(o.resets[0].width, 1024);
  EXPECT_EQ(o.resets[0].height, 768);
  EXPECT_EQ(o.resets[1].frame, 400);
  // A reset without a size leaves 0, which stands for keeping the current back buffer size.
  EXPECT_EQ(o.resets[1].width, 0);
}

TEST(HostOptions, BadCommandLinesAreRefusedWithAReason) {
  // Each row is a whole command line that must fail. Some break the syntax, some give values out
  // of range, and some hold options that conflict or lack one they depend on: "10:+F2/5" puts a
  // hold on a single event, which has no release to delay, and "end:a.png" comes with neither
  // --frames nor --until-file.
  const std::vector<std::wstring> bad[] = {
      {L"--frames"},               {L"--frames", L"ten"},      {L"--frames", L"-1"},
      {L"--width", L"8"},          {L"--fps", L"-5"},          {L"--fps", L"nan"},
      {L"--keys", L"F2"},          {L"--keys", L"10:NOKEY"},   {L"--keys", L"10:+F2/5"},
      {L"--keys", L"x:F2"},        {L"--shot", L"300"},        {L"--shot", L"300:"},
      {L"--reset", L"5:100"},      {L"--reset", L"5:10x10"},   {L"--no-dll=1"},
      {L"--dll", L"a.dll", L"--no-dll"},                       {L"--bogus"},
      {L"--steps", L"90"},         {L"--steps", L"90:"},       {L"--baseline-step", L" "},
      {L"--until-file", L"a.json"}, {L"--until-file", L"x:a.json"}, {L"--until-file", L"5:"},
      {L"--shot", L"end:a.png"},   // a run without a known end
      {L"--keys", L"u+5:F2"},      {L"--shot", L"u+5:a.png"},  // after an until-file that is not given
      {L"--keys", L"u+:F2", L"--until-file", L"1:a"},         {L"--keys", L"u5:F2", L"--until-file", L"1:a"},
  };
  for (const auto& args : bad) {
    HostOptions o;
    std::wstring error;
    EXPECT_FALSE(ParseHostOptions(args, o, error)) << std::string(args[0].begin(), args[0].end());
    EXPECT_FALSE(error.empty());
  }
}

// Keys and shots at "u+N" wait for the until-file; the rest keeps its frames.
TEST(HostOptions, FramesAfterTheUntilFileAreKeptApart) {
  // The tap at u+20 is released at 20 + 3 = 23, so --key-hold applies to these keys too.
  // "end:after.png" is allowed without --frames because the until-file also ends the run.
  HostOptions o = Parse({L"--until-file", L"60:s.json", L"--keys", L"10:F2,u+20:RIGHT,U+5:+LEFT", L"--key-hold", L"3",
                         L"--shot", L"u+15:results.png,30:play.png,end:after.png", L"--steps", L"0:idle,u+10:after"});
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_EQ(o.keys[0].frame, 10);
  struct E { int frame, vk; bool down; };
  // These events stay in the order given, with 5 after 23, unlike the sorted list in keys.
  const E expected[] = {{20, 0x27, true}, {23, 0x27, false}, {5, 0x25, true}};
  ASSERT_EQ(o.untilKeys.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(o.untilKeys[i].frame, expected[i].frame) << i;
    EXPECT_EQ(o.untilKeys[i].virtualKey, expected[i].vk) << i;
    EXPECT_EQ(o.untilKeys[i].down, expected[i].down) << i;
  }
  // The "end:" shot stays with the ordinary shots, beside the one at frame 30.
  ASSERT_EQ(o.shots.size(), 2u);
  ASSERT_EQ(o.untilShots.size(), 1u);
  EXPECT_EQ(o.untilShots[0].frame, 15);
  EXPECT_EQ(o.untilShots[0].path, L"results.png");
  ASSERT_EQ(o.steps.size(), 1u);
  ASSERT_EQ(o.untilSteps.size(), 1u);
  EXPECT_EQ(o.untilSteps[0].frame, 10);
  EXPECT_EQ(o.untilSteps[0].name, L"after");
}

TEST(HostOptions, KeyNames) {
  // A single digit names the digit key, so "7" gives '7' (0x37), while the longer "74" is read as
  // a decimal code, the same key as 0x4A. "300" is refused because virtual-key codes fit in one
  // byte, and F25 because the function keys end at F24, 0x70 + 23 = 0x87.
  const std::pair<const wchar_t*, int> cases[] = {
      {L"F1", 0x70}, {L"f12", 0x7B}, {L"F24", 0x87}, {L"Right", 0x27}, {L"u", 'U'},     {L"7", '7'},
      {L"space", 0x20}, {L"0x71", 0x71}, {L"74", 74}, {L"F25", -1},    {L"", -1},       {L"0", '0'},
      {L"LEFTX", -1},  {L"300", -1},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(KeyCodeFromName(name), code) << std::wstring(name).size();
  EXPECT_EQ(KeyName(0x71), L"F2");
  EXPECT_EQ(KeyName('J'), L"J");
  EXPECT_EQ(KeyName(0x28), L"DOWN");
}

}  // namespace
