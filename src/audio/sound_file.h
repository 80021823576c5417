#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/byte_reader.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_vorbis_stream.h"
#include "audio/pcm.h"
#include "audio/sound_failure.h"
#include "audio/wav_format.h"

// Largest sound file read whole: more than any song, less than the address space.
constexpr uint64_t kMaxSoundFileBytes = 256ull << 20;

// Reads a whole regular file. False for a missing file, a folder, an
// unreadable or oversized file.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes);

struct Mp3Decoder;

// A sound file decoded a piece at a time: WAV by its RIFF header, Ogg Vorbis
// by its first page, otherwise MP3 from its first frame. The file stays open while the sound is decoded, and
// only the piece in hand is held. Song time 0 is the first sample the encoder
// was given, on any decoder.
class SoundStream {
 public:
  SoundStream() = default;
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;
  ~SoundStream();

  // Opens the file and decodes its first frames. False when it cannot be
  // played: missing, a folder, empty, no sound we read, or a decoder that refuses it.
  bool Open(const char* path);
  // The same over bytes in memory, which must outlive the stream.
  bool Open(const uint8_t* bytes, size_t size);
  // Why the last Open failed (None after a success).
  SoundFailure Failure() const { return failure_; }

  uint32_t Rate() const { return rate_; }
  uint16_t Channels() const { return channels_; }

  // Appends up to `frames` more frames of sound (interleaved) to `out`; fewer
  // only at the end. False once nothing more will come: the sound ended, or
  // decoding failed (Failed()), after which it ends with what decoded.
  bool Decode(std::vector<int16_t>& out, size_t frames);
  bool Failed() const { return failed_; }
  // Frames the file should give: from its header or the encoder's summary,
  // otherwise estimated from its size. 0 when not known.
  uint64_t ExpectedFrames() const { return expected_; }

  // Back to the first sample; false when the file can no longer be read.
  bool Rewind();

  // For a thread that may take the time: makes a decoder like this stream's
  // wait idle, so that the next song of its kind opens without the cost.
  void KeepDecoderReady() const;

 private:
  SoundFailure Start();
  void Close();
  // Decodes until `frames` more song frames are in `out` or the sound ends;
  // with `untilSound`, also stops once the decoder gave anything at all, or
  // after that many file frames.
  bool DecodeMp3Frames(std::vector<int16_t>& out, size_t frames, uint32_t untilSound = 0);

  std::FILE* file_ = nullptr;
  ByteReader reader_;
  bool isWav_ = false;
  bool isOgg_ = false;
  SoundFailure failure_ = SoundFailure::None;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  uint64_t expected_ = 0;
  // WAV
  WavInfo wav_;
  uint64_t wavFrame_ = 0;
  uint64_t wavFrames_ = 0;
  std::vector<uint8_t> bytes_;
  // MP3
  Mp3Walk walk_;
  Mp3Decoder* decoder_ = nullptr;
  std::unique_ptr<Mp3Trim> trim_;
  std::vector<int16_t> decoded_;
  std::vector<int16_t> pending_;  // decoded, not yet asked for (the first frames among them)
  bool decodedAny_ = false;
  // Ogg Vorbis
  std::unique_ptr<OggVorbisStream> ogg_;
};

// For a thread that may take the time, before the first song: measures the
// installed MP3 decoder's delay and makes a decoder for the commonest songs
// (44100 Hz stereo) wait idle, so that a song's start opens none.
void PrepareMp3Decoding();

// Decodes sound file contents whole (SoundStream to its end).
bool DecodeSound(const uint8_t* bytes, size_t size, Pcm& out);

// Size and last-write time of a file folded into one number, so that a sound
// decoded before can be told apart from a file changed since. False when the
// file does not exist. The platform's (file_stamp_*.cpp).
bool FileStamp(const char* path, uint64_t& stamp);
// Whether anything (a file, a folder) has that name: tells a missing song from
// one that cannot be read. The platform's (file_stamp_*.cpp).
bool PathExists(const char* path);

// A whole file decoded (SoundStream to its end). A well-formed file without
// samples is a sound of no length, which ends as soon as it plays.
bool LoadSoundFile(const char* path, Pcm& out);
