// PulsewickHost: a stand-in for the game. It keeps its Direct3D 9 device
// pointer and its scene's world transform at the game's fixed addresses, loads
// the overlay from its own folder and runs an ordinary frame loop, with the
// controls a test needs: timed key presses, screenshots, device resets, frame
// timing and a log of all of it.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <mmsystem.h>
#include <psapi.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame_stats.h"
#include "host_memory.h"
#include "host_options.h"
#include "scene.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace {

// Run turns counted failures (overlay load, reset, screenshot, timing file) into kRunFailed only
// after the run has gone to its end; codes 3 and 4 stop it before the first frame. kBadOptions
// also covers a log file that cannot be opened.
enum ExitCode { kOk = 0, kRunFailed = 1, kBadOptions = 2, kNoHostMemory = 3, kNoDevice = 4 };

FILE* gLog = stdout;
// wmain fills both before anything logs: NowMs divides by gFrequency, and every log line calls
// NowMs.
LARGE_INTEGER gFrequency, gStart;
// Set by WindowProc while PumpMessages runs at the start of a frame and tested at the loop's head,
// so the frame that sees the close is still carried out.
bool gQuit = false;

// Milliseconds since wmain began. The tick counts are subtracted as integers before the conversion
// to double, so a large counter value costs no precision: 25000 ticks at 10000000 per second give
// 2.5.
double NowMs() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart - gStart.QuadPart) * 1000.0 / double(gFrequency.QuadPart);
}

// Takes narrow text, so callers pass wide strings through Utf8. Each line is flushed at once and
// is therefore on record if the process dies in the overlay or the driver.
void Log(const char* format, ...) {
  std::fprintf(gLog, "[%10.3f] ", NowMs());
  va_list args;
  va_start(args, format);
  std::vfprintf(gLog, format, args);
  va_end(args);
  std::fputc('\n', gLog);
  std::fflush(gLog);
}

// Only for log text. Callers print the number beside the name, so a code that ends up as "?" can
// still be read.
const char* ResultName(HRESULT hr) {
  switch (hr) {
    case D3D_OK: return "D3D_OK";
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
    case D3DERR_DEVICENOTRESET: return "D3DERR_DEVICENOTRESET";
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
    case D3DERR_DRIVERINTERNALERROR: return "D3DERR_DRIVERINTERNALERROR";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_FAIL: return "E_FAIL";
    default: return "?";
  }
}

fs::path ExeFolder() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  return fs::path(std::wstring(path, n)).parent_path();
}

// An absolute file keeps its place and a relative one goes under `folder`; with no folder it stays
// relative to the current directory. With --out run1, "a.png" becomes run1\a.png.
fs::path InFolder(const fs::path& folder, const std::wstring& file) {
  fs::path p(file);
  return p.is_absolute() || folder.empty() ? p : folder / p;
}

// ---- the overlay library ----

bool LoadOverlay(const HostOptions& o) {
  // The default is looked for beside the program, but a relative --dll path counts from the
  // current folder. Either way the loader gets a full path and does not search its folder list.
  fs::path dll = o.dllPath.empty() ? ExeFolder() / L"Pulsewick.dll" : fs::absolute(fs::path(o.dllPath));
  double t0 = NowMs();
  // The library's own start-up code runs inside this call, so the logged time includes it. The
  // handle is not kept: the library stays loaded until the process ends.
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) {
    Log("dll: FAILED to load %s: error %lu", Utf8(dll.wstring()).c_str(), GetLastError());
    return false;
  }
  Log("dll: loaded %s at %p in %.1f ms", Utf8(dll.wstring()).c_str(), static_cast<void*>(module), NowMs() - t0);
  return true;
}

// The overlay attaches by redirecting EndScene and Reset: in the 64-bit build
// through the device's table, in the 32-bit build by patching their code.
// Watching both tells a test whether the overlay took hold, and when.
struct HookWatch {
  // The device's method table, null until Arm has run; Check does nothing before that.
  void** table = nullptr;
  void* slot[2] = {};
  // The first 16 bytes of each function as they were when Arm ran. A patch of the code leaves the
  // table as it was, so it shows only here.
  unsigned char code[2][16] = {};
  bool seen = false;

  // Positions in the interface's method order, counted from 0: EndScene is 42 and Reset is 16.
  static constexpr int kSlots[2] = {42, 16};
  // A COM object begins with the pointer to its method table, hence the double indirection. What
  // is found here becomes the reference, so a redirection made earlier would pass for the normal
  // state.
  void Arm(IDirect3DDevice9* device) {
    table = *reinterpret_cast<void***>(device);
    for (int i = 0; i < 2; ++i) {
      slot[i] = table[kSlots[i]];
      std::memcpy(code[i], slot[i], sizeof code[i]);
    }
  }
  // Compares the table entries and, at the originally recorded addresses, the code bytes. The
  // first frame with a difference is logged and ends the watch; if both kinds changed, the line
  // names the table.
  void Check(int frame) {
    if (seen || !table) return;
    for (int i = 0; i < 2; ++i) {
      bool tableChanged = table[kSlots[i]] != slot[i];
      bool codeChanged = std::memcmp(code[i], slot[i], sizeof code[i]) != 0;
      if (tableChanged || codeChanged) {
        Log("frame %d: hook: %s of the device %s", frame, kSlots[i] == 42 ? "EndScene" : "Reset",
            tableChanged ? "table slot redirected" : "code patched");
        seen = true;
      }
    }
  }
};

// ---- window and device ----

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  // DefWindowProcW would destroy the window here, while the device still draws to it. Run destroys
  // it after the device has been released.
  if (message == WM_CLOSE) {
    gQuit = true;
    return 0;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

HWND CreateHostWindow(int width, int height) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.lpszClassName = L"PulsewickHost";
  // On a second attempt the class already exists and this call fails; its result is ignored
  // because the first registration still serves.
  RegisterClassExW(&wc);
  RECT r{0, 0, width, height};
  // Turns the wanted client size into the outer size, so the client area matches the back buffer
  // pixel for pixel. The borders push left and top below zero, hence the differences in the next
  // call.
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Pulsewick substitute host", WS_OVERLAPPEDWINDOW, 0, 0,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    // Injected keystrokes go to the foreground window, so the host asks to be it before the first
    // key is sent.
    SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
  }
  return hwnd;
}

void ResizeWindow(HWND hwnd, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

// Empties the queue without waiting. WindowProc is called from here on the same thread, so gQuit
// needs no lock.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// ---- keys ----

bool IsExtendedKey(int vk) {
  // VK_PRIOR to VK_DOWN is one run of codes: page up and down, end, home and the four arrows.
  // Without the extended flag their scan codes stand for the keys of the numeric pad.
  return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
}

// True means that the event was put into the input stream, not that anyone saw it; Run asks
// GetAsyncKeyState for that.
bool SendKey(int vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = WORD(vk);
  in.ki.wScan = WORD(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  return SendInput(1, &in, sizeof in) == 1;
}

// ---- screenshots ----

D3DXIMAGE_FILEFORMAT FormatFor(const fs::path& file) {
  std::wstring ext = file.extension().wstring();
  for (auto& c : ext) c = wchar_t(towlower(c));
  if (ext == L".bmp") return D3DXIFF_BMP;
  if (ext == L".jpg" || ext == L".jpeg") return D3DXIFF_JPG;
  if (ext == L".dds") return D3DXIFF_DDS;
  // Any other extension, or none, gets PNG data under the name as given.
  return D3DXIFF_PNG;
}

// Through a system-memory copy, so the back buffer needs no lockable flag.
HRESULT SaveBackBuffer(IDirect3DDevice9* device, const fs::path& file) {
  // Both start as null so that the releases at the end work whichever step failed. Each step runs
  // only if the one before succeeded, and hr keeps the first failure.
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DSURFACE_DESC desc{};
  if (SUCCEEDED(hr)) hr = back->GetDesc(&desc);
  if (SUCCEEDED(hr))
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  // The copy must have the size and format of the back buffer, which is why it is made from
  // `desc`. The call waits for the graphics card, so a screenshot lengthens its frame.
  if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(back, copy);
  if (SUCCEEDED(hr)) {
    std::error_code ec;
    // An error is ignored here: if the folder is missing, the save that follows fails and reports
    // it.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    hr = D3DXSaveSurfaceToFileW(file.c_str(), FormatFor(file), copy, nullptr, nullptr);
  }
  if (copy) copy->Release();
  // GetBackBuffer added a reference. If it were kept, the next device Reset would fail.
  if (back) back->Release();
  return hr;
}

// ---- memory and handles ----

void LogMemory(int frame) {
  // Zeroed first, so a failed query logs zeros and not stack contents. Calls outside the frame
  // loop pass -2 (before the device), -1 (scene built) or, at the end, the number of frames run.
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  Log("frame %d: memory: working set %llu KiB, peak %llu KiB, private %llu KiB, pagefile %llu KiB, handles %lu, "
      "gdi %lu, user %lu",
      frame, (unsigned long long)(pmc.WorkingSetSize / 1024), (unsigned long long)(pmc.PeakWorkingSetSize / 1024),
      (unsigned long long)(pmc.PrivateUsage / 1024), (unsigned long long)(pmc.PagefileUsage / 1024), handles, GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
      GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
}

// Indices 0, 5, 10 and 15 are the diagonal. The comparison is exact, which suits a matrix that
// ResetHostTransform wrote as plain ones and zeros; the smallest movement counts as moved.
bool IsIdentity(const float m[16]) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
  return true;
}

void LogTransform(int frame, const float m[16]) {
  Log("frame %d: transform [%.4f %.4f %.4f %.4f | %.4f %.4f %.4f %.4f | %.4f %.4f %.4f %.4f | %.4f %.4f %.4f %.4f]",
      frame, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
}

int Run(HostOptions o) {  // a copy: the until-file brings keys and shots into its plan
  const fs::path out = o.outDir;
  // Counts what went wrong without making the run pointless. Any count above 0 makes the exit code
  // kRunFailed.
  int failures = 0;

  wchar_t exe[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, exe, DWORD(std::size(exe)));
  Log("host: %s, %d-bit, process %lu, image at %p", Utf8(exe).c_str(), int(sizeof(void*) * 8),
      GetCurrentProcessId(), static_cast<void*>(GetModuleHandleW(nullptr)));

  std::string cover;
  // Must come before anything touches the fixed addresses: if the block lies elsewhere, the
  // transform and pointer writes would hit unknown memory.
  if (!HostMemoryCoversFixedAddresses(cover)) {
    Log("host: %s does NOT cover the device pointer 0x%X and the transform 0x%X; refusing to run", cover.c_str(),
        unsigned(kDevicePointerAddress), unsigned(kTransformAddress));
    std::fprintf(stderr,
                 "PulsewickHost: the game's fixed addresses 0x982BDC and 0x9B34B0 are not inside this program's image "
                 "(%s). It must be linked at image base 0x400000 without dynamic base.\n",
                 cover.c_str());
    return kNoHostMemory;
  }
  Log("host: %s covers the device pointer 0x%X and the transform 0x%X", cover.c_str(), unsigned(kDevicePointerAddress),
      unsigned(kTransformAddress));
  // Before the overlay loads, so it never finds the block's initial zeros. An all-zero matrix
  // would also count as moved in the frame loop.
  ResetHostTransform();

  if (!o.loadDll) Log("dll: not loaded (--no-dll)");
  // A library that fails to load is counted, and the run goes on without it.
  if (o.loadDll && !o.loadDllLate && !LoadOverlay(o)) ++failures;
  if (o.deviceAfterMs > 0) {
    Sleep(DWORD(o.deviceAfterMs));
    LogMemory(-2);  // before the device: what a library's start-up alone holds
  }

  int width = o.width, height = o.height;
  // Under a loaded X server the first try can fail without a reason; a game
  // would not get a second chance, but a test run should not hinge on it.
  HWND hwnd = nullptr;
  for (int attempt = 1; !hwnd && attempt <= 3; ++attempt) {
    hwnd = CreateHostWindow(width, height);
    if (!hwnd) {
      Log("window: CreateWindowExW failed (attempt %d), error %lu", attempt, GetLastError());
      Sleep(500);
    }
  }
  if (!hwnd) return kNoDevice;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) {
    Log("device: Direct3DCreate9 failed");
    return kNoDevice;
  }
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = UINT(width);
  pp.BackBufferHeight = UINT(height);
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  // Discard leaves the back buffer undefined after Present. So each drawn frame starts with Clear,
  // and screenshots are taken before Present.
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = hwnd;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;  // pacing is ours (--fps)

  IDirect3DDevice9* device = nullptr;
  HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &device);
  if (FAILED(hr)) {
    Log("device: hardware vertex processing failed (0x%08lX %s), trying software", (unsigned long)hr, ResultName(hr));
    hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                           &device);
  }
  if (FAILED(hr)) {
    Log("device: CreateDevice failed: 0x%08lX %s", (unsigned long)hr, ResultName(hr));
    d3d->Release();
    return kNoDevice;
  }
  HookWatch hooks;
  // Before the pointer is published: the overlay polls that address from another thread and may
  // redirect the device as soon as it finds one.
  hooks.Arm(device);
  StoreHostDevicePointer(device);
  Log("device: created %dx%d, hr 0x%08lX; pointer %p stored at 0x%X", width, height, (unsigned long)hr,
      static_cast<void*>(device), unsigned(kDevicePointerAddress));
  if (o.loadDll && o.loadDllLate && !LoadOverlay(o)) ++failures;

  BuildScene();
  LogMemory(-1);
  // Lets Sleep wake with about 1 ms resolution, which the pacing below relies on. timeEndPeriod
  // after the loop must match it.
  timeBeginPeriod(1);

  const bool capped = o.fps > 0;
  const double periodMs = capped ? 1000.0 / o.fps : 0.0;
  double deadline = NowMs();
  size_t nextKey = 0, nextShot = 0, nextReset = 0;
  std::set<int> keysDown;
  std::vector<double> endSceneMs, frameMs;
  std::vector<FrameRecord> records;
  std::vector<int> identityFrames;
  int transformFrames = 0, keysUnseen = 0, frame = 0;
  bool lost = false, transformSeen = false, transformMoved = false;
  const double runStart = NowMs();
  // Shots at the run's end sort first; --until-file may bring the end closer.
  const size_t endShots = size_t(std::count_if(o.shots.begin(), o.shots.end(),
                                               [](const ShotRequest& s) { return s.frame == ShotRequest::kAtEnd; }));
  // The end shots fill indices 0 to endShots - 1 and are taken in the last frame; the cursor
  // starts behind them. Later insertions go in at the cursor or after it, so those indices stay
  // valid.
  nextShot = endShots;
  // Frames count from 0, so --frames 100 ends with frame 99. With 0 the limit is out of reach
  // until --until-file lowers it.
  int lastFrame = o.frames > 0 ? o.frames - 1 : INT_MAX;
  bool untilSeen = false;

  for (; !gQuit && frame <= lastFrame; ++frame) {
    const double frameStart = NowMs();
    FrameRecord record;
    record.frame = frame;
    PumpMessages();

    // Events due earlier are sent too. A u+0 key joins the plan after this pass, so if the file is
    // seen in frame 200 the key goes out in frame 201.
    for (; nextKey < o.keys.size() && o.keys[nextKey].frame <= frame; ++nextKey) {
      const KeyEvent& k = o.keys[nextKey];
      bool sent = SendKey(k.virtualKey, k.down);
      bool down = (GetAsyncKeyState(k.virtualKey) & 0x8000) != 0;
      if (k.down) keysDown.insert(k.virtualKey); else keysDown.erase(k.virtualKey);
      if (down != k.down) ++keysUnseen;
      Log("frame %d: key %s %s (SendInput %s, GetAsyncKeyState %s)", frame, Utf8(KeyName(k.virtualKey)).c_str(),
          k.down ? "down" : "up", sent ? "ok" : "FAILED", down == k.down ? "agrees" : "DISAGREES");
    }

    for (; nextReset < o.resets.size() && o.resets[nextReset].frame <= frame; ++nextReset) {
      const ResetRequest& r = o.resets[nextReset];
      // Without a size the current one is kept, including one set by an earlier reset.
      if (r.width > 0) {
        width = r.width;
        height = r.height;
        ResizeWindow(hwnd, width, height);
      }
      pp.BackBufferWidth = UINT(width);
      pp.BackBufferHeight = UINT(height);
      double t0 = NowMs();
      // Called through the device like a game's own Reset, so the time includes whatever an
      // attached overlay does in it.
      hr = device->Reset(&pp);
      const double resetMs = NowMs() - t0;
      record.resetMs = std::max(record.resetMs, resetMs);
      ++record.resets;
      Log("frame %d: reset to %dx%d: hr 0x%08lX %s in %.2f ms", frame, width, height, (unsigned long)hr,
          ResultName(hr), resetMs);
      // The failure sends this same frame into the recovery path below instead of drawing on an
      // unusable device.
      if (FAILED(hr)) {
        ++failures;
        lost = true;
      }
    }

    if (lost) {
      // A lost device is reset again once it can be; until then nothing is drawn.
      hr = device->TestCooperativeLevel();
      // D3DERR_DEVICENOTRESET means that a Reset can now work; D3DERR_DEVICELOST means wait
      // longer. On success hr is D3D_OK and the frame goes on to draw.
      if (hr == D3DERR_DEVICENOTRESET) {
        hr = device->Reset(&pp);
        Log("frame %d: reset after loss: hr 0x%08lX %s", frame, (unsigned long)hr, ResultName(hr));
      }
      lost = FAILED(hr);
      if (lost) {
        // Skipped frames bypass the pacing at the loop's end, so this keeps them from spinning.
        // They still advance the frame number.
        Sleep(10);
        continue;
      }
    }

    float m[16];
    // Read once per frame: the test, the drawing and the screenshot's log line all use this copy.
    // What the overlay writes during EndScene shows from the next frame on.
    ReadHostTransform(m);
    // Only changes are logged. If frames 10 to 49 are moved, frame 10 logs the matrix, frame 50
    // logs the return and joins identityFrames, and transformFrames ends at 40. A later movement
    // is counted, but its matrix is not logged here.
    if (!IsIdentity(m)) {
      ++transformFrames;
      if (!transformSeen) LogTransform(frame, m);
      transformSeen = true;
      transformMoved = true;
    } else if (transformMoved) {
      // A chart's end (or its leaving) puts the scene back: a landmark for a trace.
      Log("frame %d: transform back to the identity", frame);
      identityFrames.push_back(frame);
      transformMoved = false;
    }
    D3DMATRIX world;
    std::memcpy(&world, m, sizeof world);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(28, 36, 56), 1.0f, 0);
    if (SUCCEEDED(device->BeginScene())) {
      DrawScene(device, world, width, height);
      // Started after DrawScene, so only the EndScene call is measured: the time it holds this
      // thread, not the work of the graphics card.
      const double t0 = NowMs();
      device->EndScene();  // the overlay draws in here once it is attached
      const double t1 = NowMs();
      // --timing-from keeps early frames out of the summary; the record for the step trace is
      // filled regardless.
      if (frame >= o.timingFrom) endSceneMs.push_back(t1 - t0);
      record.timed = true;
      record.endSceneMs = t1 - t0;
    }

    // After EndScene: what the overlay wrote in this frame counts in this frame.
    if (!o.untilFile.empty() && !untilSeen && fs::exists(fs::path(o.untilFile))) {
      untilSeen = true;
      // Can only bring the end closer. If the file is seen in frame 200 with 30 frames to go, the
      // run ends after 230, but --frames 220 still ends it after 219.
      lastFrame = std::min(lastFrame, frame + o.untilFrames);
      Log("frame %d: %s exists; the run ends after frame %d", frame, Utf8(o.untilFile).c_str(), lastFrame);
      // What waited for it joins the plan, counted from this frame.
      for (KeyEvent k : o.untilKeys) {
        k.frame += frame;
        o.keys.push_back(k);
      }
      for (ShotRequest s : o.untilShots) {
        s.frame += frame;
        o.shots.push_back(s);
      }
      // Only the part not yet handled is sorted. Sorting the whole list could move a sent key
      // behind the cursor or an unsent one before it. Stable order keeps events of one frame as
      // they were given.
      std::stable_sort(o.keys.begin() + std::ptrdiff_t(nextKey), o.keys.end(),
                       [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
      std::stable_sort(o.shots.begin() + std::ptrdiff_t(nextShot), o.shots.end(),
                       [](const ShotRequest& a, const ShotRequest& b) { return a.frame < b.frame; });
      for (StepRequest s : o.untilSteps) {
        s.frame += frame;
        o.steps.push_back(s);
      }
      // Steps have no cursor and are read only after the loop, so the whole list may be sorted.
      std::stable_sort(o.steps.begin(), o.steps.end(),
                       [](const StepRequest& a, const StepRequest& b) { return a.frame < b.frame; });
    }

    auto shoot = [&](const ShotRequest& shot) {
      fs::path file = InFolder(out, shot.path);
      hr = SaveBackBuffer(device, file);
      if (FAILED(hr)) ++failures;
      Log("frame %d: screenshot %s: %s (0x%08lX)", frame, Utf8(fs::absolute(file).wstring()).c_str(),
          SUCCEEDED(hr) ? "written" : "FAILED", (unsigned long)hr);
      LogTransform(frame, m);
    };
    // Entries from skipped frames are caught up here: a shot planned for frame 50 while the device
    // is lost until 52 is taken in 53. A u+0 shot is still taken in the frame that saw the file.
    for (; nextShot < o.shots.size() && o.shots[nextShot].frame <= frame; ++nextShot) shoot(o.shots[nextShot]);
    if (frame == lastFrame)
      for (size_t i = 0; i < endShots; ++i) shoot(o.shots[i]);

    hr = device->Present(nullptr, nullptr, nullptr, nullptr);
    // Only noted here; the next frame starts the recovery.
    if (hr == D3DERR_DEVICELOST) {
      Log("frame %d: present: device lost", frame);
      lost = true;
    }
    // Taken before the pacing wait, so the frame's time covers messages, keys, resets, screenshots
    // and Present, but no idling.
    const double frameEnd = NowMs();
    if (frame >= o.timingFrom) frameMs.push_back(frameEnd - frameStart);
    record.frameMs = frameEnd - frameStart;
    if (!o.steps.empty()) records.push_back(record);

    hooks.Check(frame);
    if (o.memoryEvery > 0 && frame > 0 && frame % o.memoryEvery == 0) LogMemory(frame);

    if (capped) {
      // The deadline moves by whole periods rather than from the current time, so small oversleeps
      // do not add up. At 60 frames per second it advances 16.67 ms each time.
      deadline += periodMs;
      double now = NowMs();
      if (now > deadline + periodMs) deadline = now;  // fell behind: no burst of catch-up frames
      while (now < deadline) {
        double wait = deadline - now;
        // Sleeps to about 1 ms short of the deadline, then only yields: a wait of 5.4 ms sleeps 4,
        // and the rest passes in Sleep(0) rounds, because Sleep may wake late.
        Sleep(wait >= 2.0 ? DWORD(wait - 1.0) : 0);
        now = NowMs();
      }
    }
  }
  const double runMs = NowMs() - runStart;

  for (int vk : keysDown) SendKey(vk, false);  // leave no key stuck in the session
  timeEndPeriod(1);

  Log("run: %d frames in %.3f s (%.1f frames/s)%s", frame, runMs / 1000.0, runMs > 0 ? frame * 1000.0 / runMs : 0.0,
      gQuit ? ", window closed" : "");
  Log("timing: %s", FormatSummary("EndScene call", Summarize(endSceneMs)).c_str());
  // "frame CPU time": the wall time of each frame's own work, without the cap's
  // wait. Scripts parse both names.
  Log("timing: %s", FormatSummary("frame CPU time", Summarize(frameMs)).c_str());
  Log("transform: %d frames not the identity", transformFrames);
  if (!o.steps.empty()) {
    std::vector<StepMark> marks;
    for (const StepRequest& step : o.steps) {
      int at = step.frame;
      if (step.atIdentity) {
        // identityFrames grows in frame order, as the search needs. It finds the first return at
        // or after the planned frame: planned 100 with returns at 50 and 130 gives 130.
        auto seen = std::lower_bound(identityFrames.begin(), identityFrames.end(), step.frame);
        if (seen != identityFrames.end()) at = *seen;
        // The joined text is a temporary that lives until Log has returned, so its c_str() may be
        // passed here but not stored.
        Log("trace: step %s %s", Utf8(step.name).c_str(),
            seen != identityFrames.end() ? ("starts at frame " + std::to_string(at) + ", where the scene returned to the identity").c_str()
                                        : "found no return of the scene to the identity; it starts at its planned frame");
      }
      marks.push_back({at, Utf8(step.name)});
    }
    // The baseline name is converted like the marks' names, because TraceSession compares them as
    // UTF-8 text.
    for (const std::string& line : FormatTrace(TraceSession(records, marks, Utf8(o.baselineStep))))
      Log("trace: %s", line.c_str());
  }
  Log("keys: %zu events, %d not seen by GetAsyncKeyState", o.keys.size(), keysUnseen);
  Log("hook: %s", hooks.seen ? "the overlay took hold of the device" : "the device's EndScene and Reset untouched");
  LogMemory(frame);

  if (!o.timingCsv.empty()) {
    fs::path csv = InFolder(out, o.timingCsv);
    if (FILE* f = _wfopen(csv.c_str(), L"w")) {
      std::fprintf(f, "frame,endscene_ms,frame_ms\n");
      for (size_t i = 0; i < endSceneMs.size() && i < frameMs.size(); ++i)
        std::fprintf(f, "%zu,%.5f,%.5f\n", i + size_t(o.timingFrom), endSceneMs[i], frameMs[i]);
      std::fclose(f);
    } else {
      Log("timing: could not write %s", Utf8(csv.wstring()).c_str());
      ++failures;
    }
  }

  // Withdrawn before the release, so a later poll by the overlay does not pick up the address of a
  // freed device.
  StoreHostDevicePointer(nullptr);
  device->Release();
  d3d->Release();
  DestroyWindow(hwnd);
  Log("exit: %d failure(s)", failures);
  return failures ? kRunFailed : kOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  QueryPerformanceFrequency(&gFrequency);
  QueryPerformanceCounter(&gStart);

  std::vector<std::wstring> args(argv + 1, argv + argc);
  // Help is recognised only as the sole argument; among others ParseHostOptions rejects it as
  // unknown.
  if (args.size() == 1 && (args[0] == L"--help" || args[0] == L"-h")) {
    std::fwprintf(stdout, L"%ls", kHostUsage);
    return kOk;
  }
  HostOptions options;
  std::wstring error;
  if (!ParseHostOptions(args, options, error)) {
    std::fwprintf(stderr, L"PulsewickHost: %ls\n\n%ls", error.c_str(), kHostUsage);
    return kBadOptions;
  }
  if (!options.outDir.empty()) {
    std::error_code ec;
    // Must precede opening the log, since _wfopen creates no folders. An error here is not
    // reported by itself.
    fs::create_directories(options.outDir, ec);
  }
  if (!options.logPath.empty()) {
    fs::path log = InFolder(options.outDir, options.logPath);
    gLog = _wfopen(log.c_str(), L"w");
    if (!gLog) {
      std::fwprintf(stderr, L"PulsewickHost: cannot write the log %ls\n", log.c_str());
      return kBadOptions;
    }
  }
  int code = Run(options);
  // TerminateProcess flushes no C streams, so the log is closed and both standard streams are
  // flushed before it.
  if (gLog != stdout) std::fclose(gLog);
  std::fflush(stdout);
  std::fflush(stderr);
  // Everything is written and the log's last line is our verdict. End here, with
  // no library's detach code run after it. Under Wine, ending a process whose
  // sound device is open (the overlay's) now and then crashes while Wine kills
  // the other threads: a thread of its PulseAudio driver caught entering a system
  // call, or one killed holding the driver's lock. The exit status then says so.
  TerminateProcess(GetCurrentProcess(), UINT(code));
  return code;
}
