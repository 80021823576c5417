#include "frame/audio/sound_file.h"

#include <cstdio>
#include <new>

#include "frame/audio/mp3_decoder.h"
#include "frame/audio/mp3_decoder_delay.h"
#include "frame/audio/mp3_stream.h"
#include "frame/audio/wav_format.h"
#include "platform/platform.h"

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* f = Platform::OpenFile(path, "rb");  // the name is UTF-8: opened by its wide form
  if (!f) return false;
  bool ok = false;
  // A folder opens on some systems; its size or its first read then fails.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && uint64_t(size) <= kMaxSoundFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
      try {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
  }
  std::fclose(f);
  if (!ok) bytes.clear();
  return ok;
}

bool DecodeSound(const uint8_t* bytes, size_t size, Pcm& out) {
  out = Pcm{};
  bool ok = false;
  try {
    if (LooksLikeWav(bytes, size)) {
      ok = DecodeWav(bytes, size, out);
    } else {
      // Song time 0 is the first sample the encoder was given, on any decoder.
      Mp3Stream stream;
      ok = ScanMp3(bytes, size, stream) &&
           DecodeMp3(stream.bytes.data(), stream.bytes.size(), stream.first, out);
      if (ok) TrimToSong(stream, Mp3DecoderDelay(), out);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  ok = ok && (out.channels == 1 || out.channels == 2) && out.rate > 0;
  if (!ok) out = Pcm{};
  return ok;
}

bool LoadSoundFile(const char* path, Pcm& out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  return DecodeSound(bytes.data(), bytes.size(), out);
}
