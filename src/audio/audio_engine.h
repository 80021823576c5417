#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/pcm.h"

// The output engine behind Audio: streams of decoded sound, a mixer that runs
// on the output's thread, and positions counted from the frames actually played.
// Streams are named by handles; 0 is never a stream.
namespace AudioEngine {

using EndProc = void (*)(uint32_t handle, void* user);

// Starts the output; true when it runs after the call. A failure leaves
// nothing behind, so the next call tries again.
bool Start();
bool IsRunning();

// A stopped stream at position 0 and volume 1; 0 when the output does not run
// or the file cannot be decoded.
uint32_t CreateStream(const char* path);
uint32_t CreateStream(std::shared_ptr<const Pcm> pcm);
// The same for a song of any length: only its first frames are decoded here;
// the engine's decoder thread keeps it decoded a few seconds ahead of its
// position, and closes its file and decoder once it is decoded to its end. A
// song whose decoding fails later ends with what decoded. 0 also when the
// decoder thread cannot start. `why`, when given, gets the reason of a failure.
uint32_t CreateSongStream(const char* path, std::string* why = nullptr);
// Decodes a short sound into the store CreateStream(path) takes it from, on
// the calling thread; false when it cannot be decoded.
bool Preload(const char* path);

// Stops and forgets the stream; its end procedure will not run. Any thread.
bool FreeStream(uint32_t handle);

// Play continues from where the stream stopped; a stream that played to its
// end starts again from its beginning.
bool Play(uint32_t handle);
bool Stop(uint32_t handle);
bool SetVolume(uint32_t handle, float volume);

// `proc` runs once on the output thread when the stream has played to its end.
bool SetEndProc(uint32_t handle, EndProc proc, void* user);

// Seconds of the stream heard so far: 0 for an unknown handle.
double GetPosition(uint32_t handle);

// Streams that exist (for tests).
size_t StreamCount();

// What a song stream has been through; the decoder thread also writes it to
// the debugger output when it changes (a dry spell, decoding's end, the song's release).
struct SongStats {
  uint32_t dryCount = 0;         // times it ran dry and stood still
  double drySeconds = 0;         // output time it stood still, in all
  double longestDrySeconds = 0;
  uint64_t decodedFrames = 0;    // since its start
  uint64_t expectedFrames = 0;   // what its file claims; 0 when unknown
  bool decodeEnded = false;
  bool decodeFailed = false;     // ended early: the file failed under it
};
// False when `handle` is no song stream.
bool GetSongStats(uint32_t handle, SongStats& stats);

}  // namespace AudioEngine
