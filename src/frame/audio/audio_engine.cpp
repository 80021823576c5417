#include "frame/audio/audio_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/audio/audio_output.h"
#include "frame/audio/position_clock.h"
#include "frame/audio/resampler.h"
#include "frame/audio/sound_file.h"

namespace {

// A stretch of output frames during which a stream played from `startSeconds` on.
struct Segment {
  uint64_t outStart = 0;
  uint64_t outEnd = UINT64_MAX;  // open while it plays
  double startSeconds = 0;
};

// Enough to cover a stop and a restart while the device still holds the old frames.
constexpr size_t kSegments = 4;

struct Stream {
  uint32_t handle = 0;
  std::shared_ptr<const Pcm> pcm;
  uint64_t step = 0;
  // Asked by the caller; the mixer takes them at its next block.
  bool wantPlay = false;
  float volume = 1.0f;
  AudioEngine::EndProc endProc = nullptr;
  void* endUser = nullptr;
  // The mixer's own.
  bool active = false;
  bool ended = false;
  uint64_t position = 0;  // 32.32 source frames
  // Where the stream sat in the output; newest last.
  Segment segments[kSegments];
  size_t segmentCount = 0;

  double Seconds(uint64_t pos) const { return double(pos) / double(kOneFrame) / pcm->rate; }

  void Open(uint64_t outStart) {
    if (segmentCount == kSegments) {
      for (size_t i = 1; i < kSegments; ++i) segments[i - 1] = segments[i];
      --segmentCount;
    }
    segments[segmentCount++] = Segment{outStart, UINT64_MAX, Seconds(position)};
  }
  void Close(uint64_t outEnd) {
    if (segmentCount) segments[segmentCount - 1].outEnd = outEnd;
  }
  double SecondsAt(double played) const {
    for (size_t i = segmentCount; i-- > 0;) {
      const Segment& s = segments[i];
      if (double(s.outStart) <= played) {
        const double heard = std::min(played, double(s.outEnd)) - double(s.outStart);
        return s.startSeconds + heard / AudioOutput::kRate;
      }
    }
    return segmentCount ? segments[0].startSeconds : 0.0;
  }
};

struct Mixing {
  std::shared_ptr<Stream> stream;
  float volume;
  uint32_t produced;
};

// The engine's state lives until the process ends and is never destroyed: the
// output thread keeps mixing while a program's static destructors run at exit.
struct Engine {
  // One lock for the stream table and what callers ask of streams. The mixer
  // holds it only to take its block's work and to hand back results, never while mixing.
  std::mutex lock;
  std::unordered_map<uint32_t, std::shared_ptr<Stream>> streams;
  uint32_t lastHandle = 0;
  // Set once the output runs; the output's first blocks may need `lock` while it starts.
  std::mutex startLock;
  std::atomic<bool> running{false};

  // The output thread's own.
  uint64_t rendered = 0;
  std::vector<Mixing> block;
  std::vector<float> mix;
  struct Ending {
    uint32_t handle;
    AudioEngine::EndProc proc;
    void* user;
  };
  std::vector<Ending> endings;

  // Short sounds decoded before, by path: a burst of hit sounds must not decode
  // the same file on every hit. An entry counts only while the file's stamp is unchanged.
  struct Decoded {
    std::string path;
    uint64_t stamp;
    std::shared_ptr<const Pcm> pcm;
  };
  std::mutex decodedLock;
  std::vector<Decoded> decoded;  // most recently used first
};
Engine& engine = *new Engine;
auto& lock = engine.lock;
auto& streams = engine.streams;
auto& running = engine.running;

std::shared_ptr<Stream> Find(uint32_t handle) {
  auto it = streams.find(handle);
  return it == streams.end() ? nullptr : it->second;
}

void Mix(int16_t* out, uint32_t frames) {
  const uint64_t start = engine.rendered;
  auto& block = engine.block;
  auto& mix = engine.mix;
  auto& endings = engine.endings;
  block.clear();
  {
    std::lock_guard<std::mutex> guard(lock);
    for (auto& [handle, s] : streams) {
      if (s->wantPlay && !s->active) {
        if (s->ended) s->position = 0;
        s->ended = false;
        s->active = true;
        s->Open(start);
      } else if (!s->wantPlay && s->active) {
        s->active = false;
        s->Close(start);
      }
      if (s->active) block.push_back(Mixing{s, s->volume, 0});
    }
  }

  mix.assign(size_t(frames) * 2, 0.0f);
  for (Mixing& m : block) {
    Stream& s = *m.stream;
    m.produced = MixResampled(*s.pcm, s.position, s.step, m.volume, mix.data(), frames);
  }
  for (uint32_t i = 0; i < frames * 2; ++i) {
    out[i] = int16_t(std::lrint(std::clamp(mix[i] * 32768.0f, -32768.0f, 32767.0f)));
  }
  engine.rendered += frames;
  PositionClock::SetWritten(engine.rendered);

  endings.clear();
  {
    std::lock_guard<std::mutex> guard(lock);
    for (Mixing& m : block) {
      if (m.produced == frames) continue;
      Stream& s = *m.stream;
      s.active = false;
      s.ended = true;
      s.wantPlay = false;
      s.Close(start + m.produced);
      // A stream freed meanwhile gets no notification.
      if (s.endProc && streams.count(s.handle)) endings.push_back(Engine::Ending{s.handle, s.endProc, s.endUser});
    }
  }
  // Outside the lock: an end procedure may free its stream.
  for (const Engine::Ending& e : endings) e.proc(e.handle, e.user);
  block.clear();  // the last reference to a freed stream goes here, off the caller's thread
}

// The output thread must never end the game: whatever fails while mixing (memory
// above all) makes this one buffer silent, and the next buffer tries again.
void Render(int16_t* out, uint32_t frames) {
  const uint64_t start = engine.rendered;
  try {
    Mix(out, frames);
  } catch (...) {
    std::fill(out, out + size_t(frames) * 2, int16_t(0));
    if (engine.rendered == start) {
      engine.rendered += frames;
      PositionClock::SetWritten(engine.rendered);
    }
  }
}

void Observe(uint64_t playedFrames, double seconds) { PositionClock::Observe(playedFrames, seconds); }

// Sounds up to this many samples are kept decoded (about 12 s of stereo at 44100 Hz).
constexpr size_t kCacheSamples = 1u << 20;
constexpr size_t kCacheEntries = 8;

std::shared_ptr<const Pcm> Decode(const char* path) {
  uint64_t stamp = 0;
  if (!FileStamp(path, stamp)) return nullptr;  // missing, or a folder
  {
    std::lock_guard<std::mutex> guard(engine.decodedLock);
    auto& cache = engine.decoded;
    for (size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].path == path && cache[i].stamp == stamp) {
        std::rotate(cache.begin(), cache.begin() + i, cache.begin() + i + 1);
        return cache.front().pcm;
      }
    }
  }
  auto pcm = std::make_shared<Pcm>();
  if (!LoadSoundFile(path, *pcm)) return nullptr;
  if (pcm->samples.size() <= kCacheSamples) {
    std::lock_guard<std::mutex> guard(engine.decodedLock);
    auto& cache = engine.decoded;
    std::erase_if(cache, [&](const Engine::Decoded& d) { return d.path == path; });
    cache.insert(cache.begin(), Engine::Decoded{path, stamp, pcm});
    if (cache.size() > kCacheEntries) cache.pop_back();
  }
  return pcm;
}

}  // namespace

namespace AudioEngine {

bool Start() {
  std::lock_guard<std::mutex> guard(engine.startLock);
  if (running) return true;
  PositionClock::Reset();
  engine.rendered = 0;
  engine.block.reserve(64);
  engine.endings.reserve(64);
  running = AudioOutput::Open(AudioOutput::Callbacks{&Render, &Observe});
  return running;
}

bool IsRunning() { return running; }

uint32_t CreateStream(const char* path) {
  if (!IsRunning()) return 0;
  auto pcm = Decode(path);
  return pcm ? CreateStream(std::move(pcm)) : 0;
}

uint32_t CreateStream(std::shared_ptr<const Pcm> pcm) {
  if (!pcm || pcm->rate == 0 || (pcm->channels != 1 && pcm->channels != 2)) return 0;
  auto s = std::make_shared<Stream>();
  s->pcm = std::move(pcm);
  s->step = ResampleStep(s->pcm->rate, AudioOutput::kRate);
  std::lock_guard<std::mutex> guard(lock);
  if (!running) return 0;
  uint32_t& last = engine.lastHandle;
  do {
    ++last;
  } while (last == 0 || streams.count(last));
  s->handle = last;
  streams.emplace(last, std::move(s));
  return last;
}

bool FreeStream(uint32_t handle) {
  std::shared_ptr<Stream> gone;  // released after the lock
  std::lock_guard<std::mutex> guard(lock);
  auto it = streams.find(handle);
  if (it == streams.end()) return false;
  gone = std::move(it->second);
  streams.erase(it);
  return true;
}

bool Play(uint32_t handle) {
  std::lock_guard<std::mutex> guard(lock);
  auto s = Find(handle);
  if (s) s->wantPlay = true;
  return s != nullptr;
}

bool Stop(uint32_t handle) {
  std::lock_guard<std::mutex> guard(lock);
  auto s = Find(handle);
  if (s) s->wantPlay = false;
  return s != nullptr;
}

bool SetVolume(uint32_t handle, float volume) {
  std::lock_guard<std::mutex> guard(lock);
  auto s = Find(handle);
  if (s) s->volume = volume > 0.0f ? std::min(volume, 16.0f) : 0.0f;  // NaN and below 0: silent
  return s != nullptr;
}

bool SetEndProc(uint32_t handle, EndProc proc, void* user) {
  std::lock_guard<std::mutex> guard(lock);
  auto s = Find(handle);
  if (s) {
    s->endProc = proc;
    s->endUser = user;
  }
  return s != nullptr;
}

double GetPosition(uint32_t handle) {
  const double played = PositionClock::PlayedFrames(AudioOutput::Now());
  std::lock_guard<std::mutex> guard(lock);
  auto it = streams.find(handle);
  return it == streams.end() ? 0.0 : it->second->SecondsAt(played);
}

size_t StreamCount() {
  std::lock_guard<std::mutex> guard(lock);
  return streams.size();
}

}  // namespace AudioEngine
