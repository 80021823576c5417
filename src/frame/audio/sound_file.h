#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/audio/pcm.h"

// Largest sound file we read: more than any song, less than the address space.
constexpr uint64_t kMaxSoundFileBytes = 256ull << 20;

// Reads a whole regular file. False for a missing file, a folder, an
// unreadable or oversized file.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes);

// Decodes sound file contents: WAV by its RIFF header, otherwise MP3 from its first frame.
bool DecodeSound(const uint8_t* bytes, size_t size, Pcm& out);

// Size and last-write time of a file folded into one number, so that a sound
// decoded before can be told apart from a file changed since. False when the
// file does not exist. The platform's (file_stamp_*.cpp).
bool FileStamp(const char* path, uint64_t& stamp);

// ReadWholeFile, then DecodeSound. A well-formed file without samples is a
// sound of no length, which ends as soon as it plays.
bool LoadSoundFile(const char* path, Pcm& out);
