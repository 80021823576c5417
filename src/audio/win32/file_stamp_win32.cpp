/*
 * Asks the file system about a path without opening it: either a number condensed from last write
 * time and size, or bare existence.
 */
#include <windows.h>

#include <string>

#include "audio/sound_file.h"
#include "platform/utf16.h"

// On false, `stamp` is left as it was.
bool FileStamp(const char* path, uint64_t& stamp) {
  // The name is UTF-8: the wide call finds it whatever the ANSI code page.
  const std::u16string name16 = Platform::Utf8ToUtf16(path);
  const std::wstring name(name16.begin(), name16.end());
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const uint64_t written = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  const uint64_t size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  // Overflow just wraps modulo 2^64; written 2 and size 5 give 2000006 ^ 5 = 2000003.
  stamp = written * 1000003u ^ size;
  return true;
}

// Unlike FileStamp, also true for a folder.
bool PathExists(const char* path) {
  const std::u16string name16 = Platform::Utf8ToUtf16(path);
  const std::wstring name(name16.begin(), name16.end());
  return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}
