/*
 * Answers file questions through POSIX stat: a stamp mixing modification time with size, for
 * regular files only, and whether a path exists.
 */
#include <sys/stat.h>

#include "audio/sound_file.h"

bool FileStamp(const char* path, uint64_t& stamp) {
  struct stat s;
  if (stat(path, &s) != 0 || !S_ISREG(s.st_mode)) return false;
  const uint64_t written = uint64_t(s.st_mtim.tv_sec) * 1000000000u + uint64_t(s.st_mtim.tv_nsec);
  stamp = written * 1000003u ^ uint64_t(s.st_size);
  return true;
}

bool PathExists(const char* path) {
  struct stat s;
  return stat(path, &s) == 0;
}
