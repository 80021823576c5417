/*
 * Multiplies the 64-bit write time by a constant, wrapping on overflow, and XORs in the size; a
 * folder or failed lookup returns false with the stamp untouched.
 */
#include <windows.h>

#include "frame/audio/sound_file.h"

bool FileStamp(const char* path, uint64_t& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const uint64_t written = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  const uint64_t size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  stamp = written * 1000003u ^ size;
  return true;
}
