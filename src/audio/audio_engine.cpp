#include "audio/audio_engine.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio_output.h"
#include "audio/decode_thread.h"
#include "audio/position_clock.h"
#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "platform/memory_count.h"

namespace {

// A stretch of output frames during which a stream played from `startSeconds` on.
struct Segment {
  uint64_t outStart = 0;
  uint64_t outEnd = UINT64_MAX;  // open while it plays
  double startSeconds = 0;
};

// Enough to cover a stop and a restart while the device still holds the old frames.
constexpr size_t kSegments = 4;

// Seconds of a song held decoded: ahead of the play position, and behind it
// only what the ring has not yet reused. A song no longer than this stays whole
// once decoded, so it starts again at once when played after its end.
constexpr double kSongSeconds = 4.0;
// A song that ran dry plays again once this much is decoded ahead (or its end).
constexpr double kResumeSeconds = 0.25;
// Decoded on the caller's thread when a song is created, so that it can start
// at once; the decoder thread does the rest.
constexpr double kFirstSeconds = 0.1;

// A song decoded a little ahead of its play position by the decoder thread,
// into a ring of frames. The decoder writes frames from `written` on, into
// slots of frames the mixer no longer needs (those below `consumed`); the
// mixer reads frames below `written`. Neither waits for the other.
struct Song {
  // The decoder thread's once created; closed there once decoded to its end,
  // and opened again from `path` should the song be played again.
  std::unique_ptr<SoundStream> file;
  std::string path;
  uint32_t rate = 0;
  uint16_t channels = 0;
  int64_t capacity = 0;               // frames
  // Left uninitialised: only frames below `written` are read, and the song's
  // start on the caller's thread touches no more of it than its first frames.
  std::unique_ptr<int16_t[]> ring;
  int64_t ringBytes = 0;              // counted while the song lives
  std::atomic<int64_t> written{0};    // frames decoded since the start
  std::atomic<int64_t> consumed{0};
  std::atomic<bool> finished{false};  // set after the last `written`: the song's length
  std::atomic<bool> rewind{false};    // asked by the mixer; cleared by the decoder once it is back at 0
  std::vector<int16_t> scratch;       // the mixer's own

  // What it went through, for the log: dry spells in output frames (the
  // mixer's), how its decoding ended (the decoder's).
  std::atomic<uint32_t> dryCount{0};
  std::atomic<int64_t> dryFrames{0};
  std::atomic<int64_t> longestDry{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> dryNow{false};
  std::atomic<bool> reportDue{false};  // the mixer has news for the log
  bool endReported = false;            // the decoder thread's own
  bool nextReady = false;              // the decoder thread's own: a decoder waits for the next song like it
  uint64_t expected = 0;
  double createdAt = 0;
  uint64_t playedAtCreation = 0;

  ~Song() { MemoryCount::Add(MemoryCount::Kind::SoundBuffers, -ringBytes); }

  void CountDry(int64_t frames) {
    dryCount.fetch_add(1, std::memory_order_relaxed);
    dryFrames.fetch_add(frames, std::memory_order_relaxed);
    if (frames > longestDry.load(std::memory_order_relaxed)) longestDry.store(frames, std::memory_order_relaxed);
    dryNow.store(false, std::memory_order_relaxed);
    reportDue.store(true, std::memory_order_release);
  }

  int16_t* Slot(int64_t frame) { return ring.get() + size_t(frame % capacity) * channels; }
  // Decoder thread: back to the first sample, with the file opened again if it
  // was let go; false when it can no longer be read as the same sound.
  bool Reopen() {
    if (file) return file->Rewind();
    try {
      auto again = std::make_unique<SoundStream>();
      if (!again->Open(path.c_str()) || again->Rate() != rate || again->Channels() != channels) return false;
      file = std::move(again);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Decoder thread: decodes until the ring is full or the song has ended.
  void Fill(std::vector<int16_t>& piece) {
    if (rewind.load(std::memory_order_acquire)) {
      const bool ok = Reopen();
      written.store(0, std::memory_order_relaxed);
      consumed.store(0, std::memory_order_relaxed);
      finished.store(!ok, std::memory_order_relaxed);
      endReported = false;
      rewind.store(false, std::memory_order_release);
    }
    if (finished.load(std::memory_order_relaxed)) {
      file.reset();  // decoded whole when it was created, or its replay failed
      return;
    }
    for (;;) {
      const int64_t w = written.load(std::memory_order_relaxed);
      const int64_t room = capacity - (w - consumed.load(std::memory_order_acquire));
      if (room < capacity / 16) return;
      piece.clear();
      // In pieces, so that a song just started plays on from its first piece
      // while the rest of the ring is decoded.
      const bool more = file->Decode(piece, size_t(std::min(room, capacity / 8)));
      Put(piece, w);
      if (!more) {
        failed.store(file->Failed(), std::memory_order_relaxed);
        finished.store(true, std::memory_order_release);
        file.reset();  // all it gave is in the ring: its file and decoder go now, on this thread
        return;
      }
    }
  }
  void Put(const std::vector<int16_t>& piece, int64_t w) {
    const int64_t frames = int64_t(piece.size() / channels);
    for (int64_t i = 0; i < frames;) {
      const int64_t n = std::min(frames - i, capacity - (w + i) % capacity);
      std::copy_n(piece.data() + i * channels, n * channels, Slot(w + i));
      i += n;
    }
    written.store(w + frames, std::memory_order_release);
  }
  // Mixer: frames decoded ahead of `frame`, or true once the song's end is decoded.
  bool ReadyAt(int64_t frame, int64_t enough) const {
    if (rewind.load(std::memory_order_acquire)) return false;
    return finished.load(std::memory_order_acquire) || written.load(std::memory_order_acquire) - frame >= enough;
  }
};

struct Stream {
  uint32_t handle = 0;
  std::shared_ptr<const Pcm> pcm;     // a sound decoded whole
  std::shared_ptr<Song> song;         // or a song decoded as it plays
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint64_t step = 0;
  // Asked by the caller; the mixer takes them at its next block.
  bool wantPlay = false;
  float volume = 1.0f;
  AudioEngine::EndProc endProc = nullptr;
  void* endUser = nullptr;
  // The mixer's own.
  bool active = false;
  bool ended = false;
  bool starved = false;   // a song whose decoding fell behind: stands still until it catches up
  uint64_t dryFrom = 0;   // output frame where it ran dry
  bool dryLong = false;   // that dry spell was logged while it lasted
  uint64_t position = 0;  // 32.32 source frames
  // Where the stream sat in the output; newest last.
  Segment segments[kSegments];
  size_t segmentCount = 0;
  // Output frames its position was shown past where its sound last stopped.
  uint64_t shownAhead = 0;

  double Seconds(uint64_t pos) const { return double(pos) / double(kOneFrame) / rate; }

  // Goes on from where it stood; one shown ahead of its sound stands until the sound gets there.
  void Open(uint64_t outStart) {
    if (segmentCount == kSegments) {
      for (size_t i = 1; i < kSegments; ++i) segments[i - 1] = segments[i];
      --segmentCount;
    }
    segments[segmentCount++] =
        Segment{outStart + shownAhead, UINT64_MAX, Seconds(position) + double(shownAhead) / AudioOutput::kRate};
    shownAhead = 0;
    starved = false;
  }
  // The clock may have been read a little past the frames written: a stream
  // that stops, runs dry or ends rests where it was last shown, never before it.
  void Close(uint64_t outEnd) {
    if (!segmentCount || segments[segmentCount - 1].outEnd != UINT64_MAX) return;
    Segment& last = segments[segmentCount - 1];
    // (A segment that had not caught up with its sound yet rests at its start.)
    const uint64_t end = std::max({outEnd, last.outStart, uint64_t(std::ceil(PositionClock::Shown()))});
    shownAhead = end - outEnd;
    last.outEnd = end;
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
  bool starved;
};

// Mixes a song from its ring: the frames around its position are copied out
// whole, so the interpolation sees them as one piece.
uint32_t MixSong(Stream& s, float volume, float* mix, uint32_t frames, bool& starved) {
  Song& g = *s.song;
  starved = false;
  if (g.rewind.load(std::memory_order_acquire)) {
    starved = true;
    return 0;
  }
  const bool finished = g.finished.load(std::memory_order_acquire);
  const int64_t written = g.written.load(std::memory_order_acquire);
  const int64_t at = int64_t(s.position >> 32);
  const int64_t from = std::max<int64_t>({0, at - 1, written - g.capacity});
  const int64_t need = at + int64_t((uint64_t(frames) * s.step) >> 32) + 4;
  const int64_t to = std::max(from, std::min(written, need));
  g.scratch.resize(size_t(to - from) * g.channels);
  for (int64_t f = from; f < to;) {
    const int64_t n = std::min(to - f, g.capacity - f % g.capacity);
    std::copy_n(g.Slot(f), n * g.channels, g.scratch.data() + (f - from) * g.channels);
    f += n;
  }
  // Two frames short of what is decoded, unless that is the song's end: the
  // interpolation reads two frames ahead.
  const int64_t stop = finished && to == written ? written : to - 2;
  const uint32_t produced =
      MixResampled(PcmView{g.scratch.data(), g.channels, from, to - from, stop}, s.position, s.step, volume, mix, frames);
  g.consumed.store(std::max<int64_t>(0, int64_t(s.position >> 32) - 1), std::memory_order_release);
  starved = produced < frames && !(finished && int64_t(s.position >> 32) >= written);
  return produced;
}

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
  std::atomic<bool> decoderRuns{false};  // the song decoder's thread started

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

  // Songs the decoder thread keeps filled. A song whose stream is gone is
  // released by that thread too, so that closing its file and decoder holds up
  // neither the game nor the output.
  std::mutex songsLock;
  std::vector<std::shared_ptr<Song>> songs;
  std::vector<std::shared_ptr<Song>> decoding, gone;  // the decoder thread's own
  std::vector<int16_t> piece;                   // the decoder thread's own
};
Engine& engine = *new Engine;
auto& lock = engine.lock;
auto& streams = engine.streams;
auto& running = engine.running;

uint32_t Add(std::shared_ptr<Stream> s);

std::shared_ptr<Stream> Find(uint32_t handle) {
  auto it = streams.find(handle);
  return it == streams.end() ? nullptr : it->second;
}

// Mixer: a song played again after its end starts from its first frame. A song
// that fit the ring is still all there; a longer one is decoded again.
void Restart(Song& g) {
  if (g.finished.load(std::memory_order_acquire) && g.written.load(std::memory_order_acquire) <= g.capacity) {
    g.consumed.store(0, std::memory_order_release);
    return;
  }
  g.rewind.store(true, std::memory_order_release);
  DecodeThread::Wake();
}

// One line of debugger output with all a song went through: enough to tell a
// song that ran dry or stopped decoding from an output that played slowly.
void Report(const Song& g, const char* what) {
  const int64_t rate = std::max<int64_t>(g.rate, 1);
  const AudioOutput::Stats out = AudioOutput::GetStats();
  char line[320];
  std::snprintf(line, sizeof line,
                "audio: song %s at %.3f s%s: dry %" PRIu32 " times, %.3f s held, longest %.3f s; decoded %" PRId64
                " of %" PRIu64 " frames%s; output played %.3f s in %.3f s, %" PRIu64 " underruns\n",
                what, double(g.consumed.load(std::memory_order_relaxed)) / rate,
                g.dryNow.load(std::memory_order_relaxed) ? ", dry now" : "",
                g.dryCount.load(std::memory_order_relaxed),
                double(g.dryFrames.load(std::memory_order_relaxed)) / AudioOutput::kRate,
                double(g.longestDry.load(std::memory_order_relaxed)) / AudioOutput::kRate,
                g.written.load(std::memory_order_relaxed), g.expected,
                g.finished.load(std::memory_order_relaxed) ? (g.failed.load(std::memory_order_relaxed) ? ", failed" : ", ended") : "",
                double(out.played - std::min(out.played, g.playedAtCreation)) / AudioOutput::kRate,
                AudioOutput::Now() - g.createdAt, out.underruns);
  AudioOutput::Note(line);
}

// The decoder thread's round: every song that still plays is filled up.
void DecodeSongs() {
  auto& mine = engine.decoding;
  auto& gone = engine.gone;
  {
    std::lock_guard<std::mutex> guard(engine.songsLock);
    for (auto& g : engine.songs) (g.use_count() == 1 ? gone : mine).push_back(g);
    std::erase_if(engine.songs, [](const std::shared_ptr<Song>& g) { return g.use_count() == 2; });
  }
  for (const auto& g : gone) Report(*g, "released");
  gone.clear();  // no stream holds these any more: their files and decoders close here
  for (const auto& g : mine) {
    g->Fill(engine.piece);
    if (g->reportDue.exchange(false, std::memory_order_acquire)) Report(*g, "dry spell");
    if (!g->endReported && g->finished.load(std::memory_order_acquire) && !g->rewind.load(std::memory_order_acquire)) {
      g->endReported = true;
      Report(*g, g->failed.load(std::memory_order_relaxed) ? "stopped decoding" : "decoded to its end");
    }
    // Once it is decoded ahead: the next song of its kind then starts without
    // opening a decoder on the game's thread.
    if (!g->nextReady) {
      g->nextReady = true;
      // (One decoded to its end already closed its decoder, which readies it as well.)
      if (g->file && !g->rewind.load(std::memory_order_acquire)) g->file->KeepDecoderReady();
    }
  }
  mine.clear();
}

void Mix(int16_t* out, uint32_t frames) {
  const uint64_t start = engine.rendered;
  auto& block = engine.block;
  auto& mix = engine.mix;
  auto& endings = engine.endings;
  block.clear();
  bool wakeDecoder = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (auto& [handle, s] : streams) {
      if (s->wantPlay && !s->active) {
        if (s->ended) {
          s->position = 0;
          s->shownAhead = 0;
          if (s->song) Restart(*s->song);
        }
        // A song that starts playing has only its first frames decoded: its
        // decoder is woken from here rather than by the game's thread, which a
        // woken thread could hold up for milliseconds on a busy machine.
        wakeDecoder = wakeDecoder || s->song != nullptr;
        s->ended = false;
        s->active = true;
        s->Open(start);
      } else if (!s->wantPlay && s->active) {
        s->active = false;
        s->Close(start);
        if (s->starved) s->song->CountDry(int64_t(start - s->dryFrom));
        s->starved = false;
      }
      // A song that ran dry plays on once it has caught up, from where it stood.
      if (s->active && s->starved) {
        if (s->song->ReadyAt(int64_t(s->position >> 32), int64_t(kResumeSeconds * s->rate))) {
          s->song->CountDry(int64_t(start - s->dryFrom));
          s->Open(start);
        } else if (!s->dryLong && start - s->dryFrom >= AudioOutput::kRate) {
          s->dryLong = true;  // logged while it lasts: it may never end
          s->song->reportDue.store(true, std::memory_order_release);
        }
      }
      if (s->active && !s->starved) block.push_back(Mixing{s, s->volume, 0, false});
    }
  }

  mix.assign(size_t(frames) * 2, 0.0f);
  for (Mixing& m : block) {
    Stream& s = *m.stream;
    m.produced = s.song ? MixSong(s, m.volume, mix.data(), frames, m.starved)
                        : MixResampled(*s.pcm, s.position, s.step, m.volume, mix.data(), frames);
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
      if (m.starved) {
        // Its position stands still until the decoder catches up.
        s.Close(start + m.produced);
        s.starved = true;
        s.dryFrom = start + m.produced;
        s.dryLong = false;
        s.song->dryNow.store(true, std::memory_order_relaxed);
        wakeDecoder = true;
        continue;
      }
      s.active = false;
      s.ended = true;
      s.wantPlay = false;
      s.Close(start + m.produced);
      // A stream freed meanwhile gets no notification.
      if (s.endProc && streams.count(s.handle)) endings.push_back(Engine::Ending{s.handle, s.endProc, s.endUser});
    }
  }
  if (wakeDecoder) DecodeThread::Wake();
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
  auto loaded = std::make_unique<Pcm>();
  if (!LoadSoundFile(path, *loaded)) return nullptr;
  const int64_t bytes = int64_t(loaded->samples.capacity() * sizeof(int16_t));
  MemoryCount::Add(MemoryCount::Kind::SoundBuffers, bytes);
  const std::shared_ptr<const Pcm> pcm(loaded.release(), [bytes](const Pcm* p) {
    MemoryCount::Add(MemoryCount::Kind::SoundBuffers, -bytes);
    delete p;
  });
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
  if (running) engine.decoderRuns = DecodeThread::Start(&DecodeSongs);
  return running;
}

bool IsRunning() { return running; }

uint32_t CreateStream(const char* path) {
  if (!IsRunning()) return 0;
  auto pcm = Decode(path);
  return pcm ? CreateStream(std::move(pcm)) : 0;
}

uint32_t CreateSongStream(const char* path, std::string* why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return 0u;
  };
  if (!IsRunning()) return fail("no sound output");
  // A song needs the decoder thread: without it only its first moments would
  // play, and it would then stand still for good, its chart never ending.
  // Decoding it whole here instead would hold up the game for as long as the
  // file takes (hundreds of milliseconds for a long MP3), so the load fails
  // and the chart shows why; each load tries to start the thread again.
  if (!engine.decoderRuns) {
    std::lock_guard<std::mutex> guard(engine.startLock);
    if (!engine.decoderRuns) engine.decoderRuns = DecodeThread::Start(&DecodeSongs);
    if (!engine.decoderRuns) return fail("the decoding thread did not start");
  }
  std::shared_ptr<Song> song;
  try {
    auto file = std::make_unique<SoundStream>();
    if (!file->Open(path)) return fail(SoundFailureText(file->Failure()));
    song = std::make_shared<Song>();
    song->path = path;
    song->rate = file->Rate();
    song->channels = file->Channels();
    song->expected = file->ExpectedFrames();
    song->createdAt = AudioOutput::Now();
    song->playedAtCreation = AudioOutput::LastPlayed();
    song->capacity = std::max<int64_t>(int64_t(kSongSeconds * file->Rate()), 1024);
    song->ring.reset(new int16_t[size_t(song->capacity) * song->channels]);
    song->ringBytes = int64_t(song->capacity) * song->channels * int64_t(sizeof(int16_t));
    MemoryCount::Add(MemoryCount::Kind::SoundBuffers, song->ringBytes);
    // The first frames here, so that it plays at once; the decoder thread does the rest.
    std::vector<int16_t> first;
    const bool more = file->Decode(first, size_t(kFirstSeconds * file->Rate()));
    song->Put(first, 0);
    song->failed.store(file->Failed(), std::memory_order_relaxed);
    song->finished.store(!more, std::memory_order_release);
    song->file = std::move(file);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  auto s = std::make_shared<Stream>();
  s->rate = song->rate;
  s->channels = song->channels;
  s->song = song;
  const uint32_t handle = Add(std::move(s));
  if (handle != 0) {
    std::lock_guard<std::mutex> guard(engine.songsLock);
    engine.songs.push_back(song);
  }
  // No wake here: the mixer wakes the decoder thread once the song plays, and
  // its round comes every few tens of milliseconds anyway.
  return handle;
}

bool Preload(const char* path) { return Decode(path) != nullptr; }

uint32_t CreateStream(std::shared_ptr<const Pcm> pcm) {
  if (!pcm || pcm->rate == 0 || (pcm->channels != 1 && pcm->channels != 2)) return 0;
  auto s = std::make_shared<Stream>();
  s->pcm = std::move(pcm);
  s->rate = s->pcm->rate;
  s->channels = s->pcm->channels;
  return Add(std::move(s));
}

}  // namespace AudioEngine

namespace {

uint32_t Add(std::shared_ptr<Stream> s) {
  s->step = ResampleStep(s->rate, AudioOutput::kRate);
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

}  // namespace

namespace AudioEngine {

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

bool GetSongStats(uint32_t handle, SongStats& stats) {
  std::lock_guard<std::mutex> guard(lock);
  auto s = Find(handle);
  if (!s || !s->song) return false;
  const Song& g = *s->song;
  stats.dryCount = g.dryCount.load(std::memory_order_relaxed);
  stats.drySeconds = double(g.dryFrames.load(std::memory_order_relaxed)) / AudioOutput::kRate;
  stats.longestDrySeconds = double(g.longestDry.load(std::memory_order_relaxed)) / AudioOutput::kRate;
  stats.decodedFrames = uint64_t(g.written.load(std::memory_order_acquire));
  stats.expectedFrames = g.expected;
  stats.decodeEnded = g.finished.load(std::memory_order_acquire);
  stats.decodeFailed = g.failed.load(std::memory_order_relaxed);
  return true;
}

}  // namespace AudioEngine
