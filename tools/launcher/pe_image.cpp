#include "pe_image.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

PeKind ReadPeKind(const std::wstring& path, bool* isDll) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PeKind::Missing;
  unsigned char head[4096] = {};
  DWORD got = 0;
  BOOL ok = ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  if (!ok || got < 0x40 || head[0] != 'M' || head[1] != 'Z') return PeKind::NotPe;

  uint32_t peOffset;
  std::memcpy(&peOffset, head + 0x3C, sizeof peOffset);
  // Signature (4) + file header (20) must lie inside what was read.
  if (peOffset > got - 24 || std::memcmp(head + peOffset, "PE\0\0", 4) != 0) return PeKind::NotPe;
  uint16_t machine, characteristics;
  std::memcpy(&machine, head + peOffset + 4, sizeof machine);
  std::memcpy(&characteristics, head + peOffset + 4 + 18, sizeof characteristics);
  if (isDll) *isDll = (characteristics & IMAGE_FILE_DLL) != 0;
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return PeKind::X86;
    case IMAGE_FILE_MACHINE_AMD64: return PeKind::X64;
    default: return PeKind::OtherMachine;
  }
}

PeKind OwnPeKind() { return sizeof(void*) == 8 ? PeKind::X64 : PeKind::X86; }

const wchar_t* PeKindBits(PeKind kind) {
  switch (kind) {
    case PeKind::X86: return L"32-bit";
    case PeKind::X64: return L"64-bit";
    case PeKind::OtherMachine: return L"non-x86";
    case PeKind::NotPe: return L"not a Windows program";
    case PeKind::Missing: return L"missing";
  }
  return L"?";
}
