/*
 * Turns the command line into a plan of frame-numbered events for the host's loop, and maps key
 * names to virtual-key codes and back. ParseHostOptions walks the arguments once; item parsers
 * take the comma lists apart and file entries under absolute frames or, for u+N, under frames
 * counted from the awaited file. Key lists wait until the walk is over because they need the final
 * hold length. The lists are then sorted, since the loop goes through keys, shots and resets with
 * cursors. The first error ends the parse and leaves the options partly filled, so the caller must
 * not use them.
 */
#include "host_options.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>

// The defaults in brackets are plain text: changing one in HostOptions does not change it here.
const wchar_t* const kHostUsage =
    L"PulsewickHost [options]\n"
    L"  --width N --height N     back buffer size (800x600)\n"
    L"  --frames N               stop after N frames (0: until the window closes)\n"
    L"  --until-file N:FILE      stop N frames after FILE exists (relative to the current folder)\n"
    L"  --fps F                  frame-rate cap (60; 0: uncapped)\n"
    L"  --no-dll                 do not load Pulsewick.dll\n"
    L"  --dll PATH               load this library instead of Pulsewick.dll beside the host\n"
    L"  --dll-late               load the library after the device is created\n"
    L"  --keys LIST              F:KEY tap, F:KEY/H hold H frames, F:+KEY down, F:-KEY up (comma list)\n"
    L"                           (a frame u+N, for keys, shots and steps: N frames after the --until-file\n"
    L"                           appeared)\n"
    L"  --key-hold N             frames a tapped key stays down (4)\n"
    L"  --shot F:FILE            back buffer to FILE after frame F (.png .bmp .jpg .dds; comma list);\n"
    L"                           end:FILE after the run's last frame\n"
    L"  --reset F[:WxH]          device Reset at frame F, optionally to a new size (comma list)\n"
    L"  --out DIR                folder for screenshots, log and timing file\n"
    L"  --log FILE               log to FILE instead of standard output\n"
    L"  --timing-from F          first frame counted in the timing summary (0)\n"
    L"  --timing-csv FILE        per-frame times in milliseconds\n"
    L"  --mem-every N            log memory and handle counts every N frames\n"
    L"  --device-after MS        wait MS before creating the device, and log memory then (frame -2)\n"
    L"  --steps F:NAME           a step of the session starts at frame F (comma list); the log then\n"
    L"                           traces each step's EndScene calls, whole frames and resets;\n"
    L"                           F:NAME@identity starts it when the scene's transform next returns\n"
    L"                           to the identity from frame F on\n"
    L"  --baseline-step NAME     the step with the overlay idle, whose median EndScene is taken as the\n"
    L"                           host's own cost and subtracted in the trace (idle)\n";

namespace {

struct NamedKey {
  const wchar_t* name;
  int code;
};

// Names must be upper case, since input is upper-cased before the comparison. Where names share a
// code, the first one is what KeyName returns: 0x0D reads back as ENTER, not RETURN.
constexpr NamedKey kNamedKeys[] = {
    {L"LEFT", 0x25},   {L"UP", 0x26},      {L"RIGHT", 0x27},  {L"DOWN", 0x28},
    {L"SPACE", 0x20},  {L"ENTER", 0x0D},   {L"RETURN", 0x0D}, {L"ESC", 0x1B},
    {L"ESCAPE", 0x1B}, {L"TAB", 0x09},     {L"BACK", 0x08},   {L"BACKSPACE", 0x08},
    {L"SHIFT", 0x10},  {L"CTRL", 0x11},    {L"CONTROL", 0x11}, {L"ALT", 0x12},
    {L"HOME", 0x24},   {L"END", 0x23},     {L"PGUP", 0x21},   {L"PGDN", 0x22},
    {L"INSERT", 0x2D}, {L"DELETE", 0x2E},
};

std::wstring Upper(std::wstring_view s) {
  std::wstring u(s);
  for (auto& c : u) c = static_cast<wchar_t>(std::towupper(c));
  return u;
}

std::wstring Trim(std::wstring_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return std::wstring(s.substr(b, e - b));
}

// Whole-string integer in [lo, hi].
bool ParseInt(std::wstring_view text, long lo, long hi, int& out) {
  // The trimmed copy also gives wcstol the terminating zero that a string view does not promise.
  // `out` keeps its old value whenever the parse fails.
  std::wstring s = Trim(text);
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  // Base 0 accepts prefixes: "0x4A" is 74, and a leading zero means octal, so "010" is 8. errno is
  // cleared first because wcstol sets it on overflow but never resets it.
  long v = std::wcstol(s.c_str(), &end, 0);
  // The test of *end refuses trailing text such as "12abc".
  if (errno != 0 || *end != L'\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseDouble(std::wstring_view text, double lo, double hi, double& out) {
  std::wstring s = Trim(text);
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  double v = std::wcstod(s.c_str(), &end);
  // Written as a negated range so that NaN is refused too: every comparison with it is false.
  if (*end != L'\0' || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

std::vector<std::wstring> SplitCommas(const std::wstring& list) {
  std::vector<std::wstring> items;
  size_t start = 0;
  // After the last item `start` is size + 1, which ends the loop. Empty items are dropped, so
  // "a,,b" gives two; a comma therefore cannot be part of a file or step name.
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    if (comma == std::wstring::npos) comma = list.size();
    std::wstring item = Trim(std::wstring_view(list).substr(start, comma - start));
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  return items;
}

// Small enough that a key's frame plus its hold length, at most 200000000, stays far inside an
// int.
constexpr long kMaxFrame = 100000000;

// "N", or "u+N": N frames after the --until-file appeared.
bool ParseFrame(const std::wstring& text, int& frame, bool& afterUntil) {
  // "u+30" gives 30 with afterUntil set. A bare "u+" is too short for the prefix and then fails as
  // a number; negative frames fall to the lower limit of 0.
  afterUntil = text.size() > 2 && (text[0] == L'u' || text[0] == L'U') && text[1] == L'+';
  return ParseInt(afterUntil ? text.substr(2) : text, 0, kMaxFrame, frame);
}

// "F:KEY", "F:KEY/H", "F:+KEY", "F:-KEY".
bool ParseKeyItem(const std::wstring& item, int defaultHold, std::vector<KeyEvent>& keys,
                  std::vector<KeyEvent>& untilKeys, std::wstring& error) {
  // Only the first colon separates, and the rest is peeled from the outside in: sign, then hold
  // length, then the key name.
  size_t colon = item.find(L':');
  int frame = 0;
  bool afterUntil = false;
  if (colon == std::wstring::npos || !ParseFrame(item.substr(0, colon), frame, afterUntil)) {
    error = L"--keys: expected FRAME:KEY in \"" + item + L"\"";
    return false;
  }
  std::wstring key = item.substr(colon + 1);
  int mode = 0;  // 0 tap, +1 down only, -1 up only
  if (!key.empty() && (key[0] == L'+' || key[0] == L'-')) {
    mode = key[0] == L'+' ? 1 : -1;
    key.erase(0, 1);
  }
  int hold = defaultHold;
  size_t slash = key.find(L'/');
  if (slash != std::wstring::npos) {
    // A hold length makes sense only for a tap, so "10:+A/5" is refused.
    if (mode != 0 || !ParseInt(key.substr(slash + 1), 1, kMaxFrame, hold)) {
      error = L"--keys: bad hold length in \"" + item + L"\"";
      return false;
    }
    key.erase(slash);
  }
  // An empty name also gives -1, so "5:" and "5:+" end up here as unknown keys.
  int vk = KeyCodeFromName(key);
  if (vk < 0) {
    error = L"--keys: unknown key \"" + key + L"\"";
    return false;
  }
  std::vector<KeyEvent>& out = afterUntil ? untilKeys : keys;
  if (mode >= 0) out.push_back({frame, vk, true});
  // A tap becomes two events: "100:SPACE/10" presses at 100 and releases at 110. For a u+N key
  // both frames are still relative, and Run shifts them when the file appears.
  if (mode == 0) out.push_back({frame + hold, vk, false});
  if (mode < 0) out.push_back({frame, vk, false});
  return true;
}

bool ParseShotItem(const std::wstring& item, std::vector<ShotRequest>& shots, std::vector<ShotRequest>& untilShots,
                   std::wstring& error) {
  // The first colon ends the frame, so a path with a drive letter such as "10:C:\a.png" stays
  // whole. "end" in any case skips ParseFrame, leaves afterUntil false and so goes into the main
  // list.
  size_t colon = item.find(L':');
  int frame = 0;
  bool afterUntil = false;
  if (colon == std::wstring::npos || colon + 1 == item.size() ||
      !(Upper(item.substr(0, colon)) == L"END" ? (frame = ShotRequest::kAtEnd, true)
                                                : ParseFrame(item.substr(0, colon), frame, afterUntil))) {
    error = L"--shot: expected FRAME:FILE in \"" + item + L"\"";
    return false;
  }
  (afterUntil ? untilShots : shots).push_back({frame, item.substr(colon + 1)});
  return true;
}

bool ParseResetItem(const std::wstring& item, std::vector<ResetRequest>& out, std::wstring& error) {
  ResetRequest r;
  size_t colon = item.find(L':');
  // Without a colon, substr(0, npos) is the whole item, so "120" is read as a frame alone. Resets
  // take no u+N form.
  bool ok = ParseInt(item.substr(0, colon), 0, kMaxFrame, r.frame);
  if (ok && colon != std::wstring::npos) {
    // Upper-casing lets both "x" and "X" divide the size. `r` joins the list only when every part
    // was read, so a half-parsed entry is not kept.
    std::wstring size = Upper(item.substr(colon + 1));
    size_t x = size.find(L'X');
    ok = x != std::wstring::npos && ParseInt(size.substr(0, x), 16, 8192, r.width) &&
         ParseInt(size.substr(x + 1), 16, 8192, r.height);
  }
  if (!ok) {
    error = L"--reset: expected FRAME or FRAME:WIDTHxHEIGHT in \"" + item + L"\"";
    return false;
  }
  out.push_back(r);
  return true;
}

bool ParseStepItem(const std::wstring& item, std::vector<StepRequest>& steps, std::vector<StepRequest>& untilSteps,
                   std::wstring& error) {
  size_t colon = item.find(L':');
  StepRequest step;
  bool afterUntil = false;
  if (colon == std::wstring::npos || colon + 1 == item.size() ||
      !ParseFrame(item.substr(0, colon), step.frame, afterUntil)) {
    error = L"--steps: expected FRAME:NAME in \"" + item + L"\"";
    return false;
  }
  step.name = item.substr(colon + 1);
  const std::wstring anchor = L"@identity";
  // "200:chart@identity" becomes the step "chart" with atIdentity set. The suffix is
  // case-sensitive and needs a name before it; "@identity" alone is an ordinary step name.
  if (step.name.size() > anchor.size() && step.name.compare(step.name.size() - anchor.size(), anchor.size(), anchor) == 0) {
    step.name.resize(step.name.size() - anchor.size());
    step.atIdentity = true;
  }
  (afterUntil ? untilSteps : steps).push_back(step);
  return true;
}

}  // namespace

int KeyCodeFromName(std::wstring_view name) {
  std::wstring u = Upper(Trim(name));
  if (u.empty()) return -1;
  // The order of the tests settles overlaps: names first, then single characters, function keys
  // and raw codes. So "5" is the digit key 0x35 and not code 5, while "65" is the raw code of A.
  for (const auto& k : kNamedKeys)
    if (u == k.name) return k.code;
  // The virtual-key codes of letters and digits equal their ASCII codes, so the character is the
  // result.
  if (u.size() == 1 && ((u[0] >= L'A' && u[0] <= L'Z') || (u[0] >= L'0' && u[0] <= L'9'))) return u[0];
  int n = 0;
  // F1 to F24 follow each other from 0x70: F5 gives 0x70 + 5 - 1 = 0x74. "F" alone was already
  // taken as the letter.
  if (u[0] == L'F' && u.size() <= 3 && ParseInt(u.substr(1), 1, 24, n)) return 0x70 + n - 1;
  if (std::iswdigit(u[0]) && ParseInt(u, 1, 254, n)) return n;  // a raw code: "74", "0x4A"
  return -1;
}

std::wstring KeyName(int vk) {
  for (const auto& k : kNamedKeys)
    if (k.code == vk) return k.name;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::wstring(1, static_cast<wchar_t>(vk));
  if (vk >= 0x70 && vk <= 0x87) return L"F" + std::to_wstring(vk - 0x70 + 1);
  // For the log only: KeyCodeFromName does not read the "VK" form back.
  return L"VK" + std::to_wstring(vk);
}

bool ParseHostOptions(const std::vector<std::wstring>& args, HostOptions& o, std::wstring& error) {
  std::vector<std::wstring> keyItems;  // parsed last, once --key-hold is known
  for (size_t i = 0; i < args.size(); ++i) {
    std::wstring name = args[i], value;
    bool hasInlineValue = false;
    // Accepts "--fps=30" as well as "--fps 30". The split is at the first equals sign, so the
    // value may contain more of them.
    if (size_t eq = name.find(L'='); name.rfind(L"--", 0) == 0 && eq != std::wstring::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
      hasInlineValue = true;
    }
    // True means that the name matched, even when it also set an error. That stops the chain
    // below, and the check at the end of the loop body reports the error.
    auto flag = [&](const wchar_t* n) {
      if (name != n) return false;
      if (hasInlineValue) error = name + L" takes no value";
      return true;
    };
    auto option = [&](const wchar_t* n) {
      if (name != n) return false;
      if (!hasInlineValue) {
        if (i + 1 >= args.size()) {
          error = name + L" needs a value";
          return true;
        }
        // Moves the loop's own index past the value, so the value is not read as an option even if
        // it begins with two dashes.
        value = args[++i];
      }
      return true;
    };
    auto badValue = [&] {
      error = L"bad value for " + name + L": \"" + value + L"\"";
      return false;
    };

    if (flag(L"--no-dll")) {
      o.loadDll = false;
    } else if (flag(L"--dll-late")) {
      o.loadDllLate = true;
    } else if (option(L"--width")) {
      // The test of `error` keeps the "needs a value" message: with no value the text is empty,
      // and parsing it would replace that message with "bad value". The other numeric options
      // follow the same pattern.
      if (error.empty() && !ParseInt(value, 16, 8192, o.width)) return badValue();
    } else if (option(L"--height")) {
      if (error.empty() && !ParseInt(value, 16, 8192, o.height)) return badValue();
    } else if (option(L"--frames")) {
      if (error.empty() && !ParseInt(value, 0, kMaxFrame, o.frames)) return badValue();
    } else if (option(L"--until-file")) {
      const size_t colon = value.find(L':');
      if (error.empty() && (colon == std::wstring::npos || colon + 1 == value.size() ||
                            !ParseInt(value.substr(0, colon), 0, kMaxFrame, o.untilFrames)))
        return badValue();
      o.untilFile = value.substr(colon + 1);
    } else if (option(L"--fps")) {
      if (error.empty() && !ParseDouble(value, 0.0, 10000.0, o.fps)) return badValue();
    } else if (option(L"--dll")) {
      o.dllPath = value;
    } else if (option(L"--keys")) {
      // Repeating --keys, --shot, --reset or --steps adds to the plan, whereas a repeated
      // single-valued option keeps the last value.
      keyItems.push_back(value);
    } else if (option(L"--key-hold")) {
      if (error.empty() && !ParseInt(value, 1, kMaxFrame, o.keyHold)) return badValue();
    } else if (option(L"--shot")) {
      for (const auto& item : SplitCommas(value))
        if (error.empty() && !ParseShotItem(item, o.shots, o.untilShots, error)) return false;
    } else if (option(L"--reset")) {
      for (const auto& item : SplitCommas(value))
        if (error.empty() && !ParseResetItem(item, o.resets, error)) return false;
    } else if (option(L"--out")) {
      o.outDir = value;
    } else if (option(L"--log")) {
      o.logPath = value;
    } else if (option(L"--timing-from")) {
      if (error.empty() && !ParseInt(value, 0, kMaxFrame, o.timingFrom)) return badValue();
    } else if (option(L"--timing-csv")) {
      o.timingCsv = value;
    } else if (option(L"--mem-every")) {
      if (error.empty() && !ParseInt(value, 0, kMaxFrame, o.memoryEvery)) return badValue();
    } else if (option(L"--device-after")) {
      if (error.empty() && !ParseInt(value, 0, 600000, o.deviceAfterMs)) return badValue();
    } else if (option(L"--steps")) {
      for (const auto& item : SplitCommas(value))
        if (error.empty() && !ParseStepItem(item, o.steps, o.untilSteps, error)) return false;
    } else if (option(L"--baseline-step")) {
      if (error.empty() && Trim(value).empty()) return badValue();
      o.baselineStep = Trim(value);
    } else {
      error = L"unknown option \"" + args[i] + L"\"";
      return false;
    }
    if (!error.empty()) return false;
  }
  for (const auto& list : keyItems)
    for (const auto& item : SplitCommas(list))
      if (!ParseKeyItem(item, o.keyHold, o.keys, o.untilKeys, error)) return false;
  // Stable order matters within a frame: "10:A/5,15:A" yields a release and a press at 15, and the
  // release must stay first or the second press would be lost.
  std::stable_sort(o.keys.begin(), o.keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
  std::stable_sort(o.shots.begin(), o.shots.end(),
                   [](const ShotRequest& a, const ShotRequest& b) { return a.frame < b.frame; });
  // Such entries wait for the file to appear; with no file named they would never join the plan.
  if ((!o.untilKeys.empty() || !o.untilShots.empty() || !o.untilSteps.empty()) && o.untilFile.empty()) {
    error = L"a frame u+N needs --until-file";
    return false;
  }
  std::stable_sort(o.resets.begin(), o.resets.end(),
                   [](const ResetRequest& a, const ResetRequest& b) { return a.frame < b.frame; });
  std::stable_sort(o.steps.begin(), o.steps.end(),
                   [](const StepRequest& a, const StepRequest& b) { return a.frame < b.frame; });
  // Looking at the first shot is enough, because end shots sort before all others. With no frame
  // limit and no awaited file there is no last frame known in advance to take them in.
  if (!o.shots.empty() && o.shots[0].frame == ShotRequest::kAtEnd && o.frames == 0 && o.untilFile.empty()) {
    error = L"--shot end:FILE needs --frames or --until-file";
    return false;
  }
  if (o.dllPath.size() && !o.loadDll) {
    error = L"--dll and --no-dll together";
    return false;
  }
  return true;
}
