#pragma once
// What kind of Windows program a file is, from its PE header alone.
#include <string>

enum class PeKind { Missing, NotPe, X86, X64, OtherMachine };

// Reads the DOS and PE headers of `path`. `isDll` tells a library from a program.
PeKind ReadPeKind(const std::wstring& path, bool* isDll = nullptr);
// The kind this program itself is built as.
PeKind OwnPeKind();
const wchar_t* PeKindBits(PeKind kind);  // L"32-bit", L"64-bit", ...
