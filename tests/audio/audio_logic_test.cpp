// The platform-free parts of audio output: file headers, sample conversion,
// rate conversion and the play clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mp3_frame.h"
#include "audio/mp3_stream.h"
#include "audio/played_count.h"
#include "audio/position_clock.h"
#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "audio/sound_files.h"
#include "audio/wav_format.h"

using TestSounds::WavBytes;

namespace {

void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Offsets in the plain 44-byte header WavBytes writes.
constexpr size_t kRiffSize = 4, kFmtTag = 20, kChannels = 22, kBlockAlign = 32, kBits = 34, kDataSize = 40;

}  // namespace

TEST(WavFormat, ReadsEverySupportedLayout) {
  struct Case { uint32_t rate; uint16_t channels, bits; bool isFloat; };
  const Case cases[] = {{44100, 1, 8, false},  {22050, 2, 8, false}, {44100, 2, 16, false}, {48000, 1, 16, false},
                        {96000, 2, 24, false}, {8000, 1, 32, false}, {48000, 2, 32, true},  {11025, 1, 32, true}};
  const std::vector<float> ramp = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit"
                                    << (c.isFloat ? " float" : ""));
    const auto bytes = WavBytes(c.rate, c.channels, c.bits, c.isFloat, ramp);
    Pcm pcm;
    ASSERT_TRUE(DecodeWav(bytes.data(), bytes.size(), pcm));
    EXPECT_EQ(pcm.rate, c.rate);
    EXPECT_EQ(pcm.channels, c.channels);
    ASSERT_EQ(pcm.samples.size(), ramp.size());
    // 8-bit keeps 8 bits of the value; the others are within one 16-bit step.
    const double tolerance = c.bits == 8 ? 256 : 1;
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_NEAR(pcm.samples[i], ramp[i] * 32767.0, tolerance) << i;
  }
}

TEST(WavFormat, ExtremesConvertWithoutWrapping) {
  Pcm pcm;
  auto f = WavBytes(44100, 1, 32, true, {2.0f, -3.0f, std::nanf("")});
  ASSERT_TRUE(DecodeWav(f.data(), f.size(), pcm));
  EXPECT_EQ(pcm.samples, (std::vector<int16_t>{32767, -32768, 0}));

  auto b8 = WavBytes(44100, 1, 8, false, {0.0f});
  b8[44] = 0;  // lowest 8-bit value
  b8.push_back(255);
  b8[kDataSize] = 2;
  ASSERT_TRUE(DecodeWav(b8.data(), b8.size(), pcm));
  EXPECT_EQ(pcm.samples, (std::vector<int16_t>{-32768, 32512}));

  auto b24 = WavBytes(44100, 1, 24, false, {-1.0f, 1.0f});
  ASSERT_TRUE(DecodeWav(b24.data(), b24.size(), pcm));
  EXPECT_EQ(pcm.samples, (std::vector<int16_t>{-32768, 32767}));  // -8388607 / 256, rounded
}

TEST(WavFormat, SizesInTheFileAreNotTrusted) {
  const auto good = WavBytes(44100, 2, 16, false, TestSounds::Constant(44100, 2, 0.01, 0.5f));
  WavInfo info;

  auto longData = good;  // claims more samples than the file holds
  Patch32(longData, kDataSize, 0xFFFFFFF0u);
  ASSERT_TRUE(ParseWav(longData.data(), longData.size(), info));
  EXPECT_EQ(info.dataBytes, good.size() - 44);

  auto cut = good;  // file ends inside a frame
  cut.resize(cut.size() - 3);
  ASSERT_TRUE(ParseWav(cut.data(), cut.size(), info));
  EXPECT_EQ(info.dataBytes % 4, 0u);
  EXPECT_EQ(info.dataBytes, good.size() - 44 - 4);

  auto riff = good;  // the RIFF size is wrong either way
  Patch32(riff, kRiffSize, 4);
  ASSERT_TRUE(ParseWav(riff.data(), riff.size(), info));
  EXPECT_EQ(info.dataBytes, good.size() - 44);

  // An odd-sized chunk before the format is padded to an even length.
  std::vector<uint8_t> padded(good.begin(), good.begin() + 12);
  const uint8_t extra[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  padded.insert(padded.end(), extra, extra + sizeof extra);
  padded.insert(padded.end(), good.begin() + 12, good.end());
  ASSERT_TRUE(ParseWav(padded.data(), padded.size(), info));
  EXPECT_EQ(info.dataOffset, 44u + sizeof extra);
  EXPECT_EQ(info.dataBytes, good.size() - 44);
}

TEST(WavFormat, RejectsWhatItCannotPlay) {
  const auto good = WavBytes(44100, 2, 16, false, {0, 0});
  struct Case { const char* name; size_t at; uint32_t value; int width; };
  const Case cases[] = {
      {"not RIFF", 0, 0x46464952 + 1, 4}, {"not WAVE", 8, 0, 4},     {"compressed", kFmtTag, 2, 2},
      {"no channels", kChannels, 0, 2},   {"six channels", kChannels, 6, 2},
      {"12-bit", kBits, 12, 2},           {"block size off", kBlockAlign, 3, 2}, {"fmt runs off the end", 16, 0x7FFFFFFF, 4},
  };
  for (const Case& c : cases) {
    auto b = good;
    for (int i = 0; i < c.width; ++i) b[c.at + i] = uint8_t(c.value >> (8 * i));
    WavInfo info;
    EXPECT_FALSE(ParseWav(b.data(), b.size(), info)) << c.name;
  }
  WavInfo info;
  EXPECT_FALSE(ParseWav(good.data(), 36, info)) << "no data chunk";
  EXPECT_FALSE(ParseWav(good.data(), 0, info)) << "empty";
  auto floatBits = WavBytes(44100, 1, 16, false, {0});
  floatBits[kFmtTag] = 3;  // 16-bit float does not exist
  EXPECT_FALSE(ParseWav(floatBits.data(), floatBits.size(), info));
}

namespace {
// MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo; frames of 417 bytes.
constexpr uint8_t kHeader128[4] = {0xFF, 0xFB, 0x90, 0x00};

std::vector<uint8_t> Frames(const uint8_t header[4], uint32_t frameBytes, int count) {
  std::vector<uint8_t> b;
  for (int i = 0; i < count; ++i) {
    b.insert(b.end(), header, header + 4);
    b.resize(b.size() + frameBytes - 4, 0x55);
  }
  return b;
}
}  // namespace

TEST(Mp3Frame, HeaderFields) {
  struct Case { uint8_t b[4]; uint32_t rate; uint16_t channels; uint32_t bitrate, frameBytes, samples; };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, 44100, 2, 128000, 417, 1152},
      {{0xFF, 0xFB, 0x92, 0x00}, 44100, 2, 128000, 418, 1152},  // padded
      {{0xFF, 0xFB, 0x54, 0xC4}, 48000, 1, 64000, 192, 1152},
      {{0xFF, 0xF3, 0x80, 0x40}, 22050, 2, 64000, 208, 576},    // MPEG-2
      {{0xFF, 0xE3, 0x18, 0xC0}, 8000, 1, 8000, 72, 576},       // MPEG-2.5
  };
  for (const Case& c : cases) {
    Mp3Frame f;
    ASSERT_TRUE(ParseMp3Header(c.b, f)) << int(c.b[1]) << " " << int(c.b[2]);
    EXPECT_EQ(f.rate, c.rate);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.bitrate, c.bitrate);
    EXPECT_EQ(f.frameBytes, c.frameBytes);
    EXPECT_EQ(f.samplesPerFrame, c.samples);
  }
  const uint8_t bad[][4] = {
      {0xFF, 0xFD, 0x90, 0x00},  // layer II
      {0xFF, 0xEB, 0x90, 0x00},  // reserved version
      {0xFF, 0xFB, 0x00, 0x00},  // free format
      {0xFF, 0xFB, 0xF0, 0x00},  // forbidden bitrate
      {0xFF, 0xFB, 0x9C, 0x00},  // reserved rate
      {0xFE, 0xFB, 0x90, 0x00},  // no sync
  };
  for (const auto& b : bad) {
    Mp3Frame f;
    EXPECT_FALSE(ParseMp3Header(b, f)) << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
  }
}

TEST(Mp3Frame, FirstFrameNeedsAFollower) {
  Mp3Frame f;
  auto stream = Frames(kHeader128, 417, 3);
  ASSERT_TRUE(FindFirstMp3Frame(stream.data(), stream.size(), f));
  EXPECT_EQ(f.offset, 0u);

  // An ID3v2 tag (with a sync pattern inside it) and stray bytes come first.
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};  // 128-byte tag
  std::vector<uint8_t> body(128, 0);
  body[20] = 0xFF, body[21] = 0xFB, body[22] = 0x90;
  tagged.insert(tagged.end(), body.begin(), body.end());
  tagged.insert(tagged.end(), {0xFF, 0xFB, 0x90, 0x00, 1, 2});  // a lone header: no frame after it
  const size_t first = tagged.size();
  tagged.insert(tagged.end(), stream.begin(), stream.end());
  EXPECT_EQ(Id3v2Size(tagged.data(), tagged.size()), 138u);
  ASSERT_TRUE(FindFirstMp3Frame(tagged.data(), tagged.size(), f));
  EXPECT_EQ(f.offset, first);

  // A single frame that ends the file, or is followed by an ID3v1 tag, counts.
  auto single = Frames(kHeader128, 417, 1);
  EXPECT_TRUE(FindFirstMp3Frame(single.data(), single.size(), f));
  single.insert(single.end(), {'T', 'A', 'G', 0});
  EXPECT_TRUE(FindFirstMp3Frame(single.data(), single.size(), f));

  // Cut short, or followed by a frame of another rate: no stream.
  EXPECT_FALSE(FindFirstMp3Frame(single.data(), 400, f));
  auto mixed = Frames(kHeader128, 417, 1);
  const uint8_t other[4] = {0xFF, 0xFB, 0x94, 0x00};  // 48000 Hz
  auto tail = Frames(other, 384, 1);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  mixed.push_back(0);
  EXPECT_FALSE(FindFirstMp3Frame(mixed.data(), mixed.size(), f));

  // An encoder's summary frame comes first: it describes the stream but holds no sound.
  for (const char* tag : {"Xing", "Info"}) {
    auto summary = Frames(kHeader128, 417, 3);
    std::memcpy(summary.data() + 4 + 32, tag, 4);  // after MPEG-1 stereo side information
    Mp3Frame s;
    ASSERT_TRUE(FindFirstMp3Frame(summary.data(), summary.size(), s));
    EXPECT_EQ(s.offset, 417u) << tag;
    std::memset(summary.data() + 36, 0, 4);
    ASSERT_TRUE(FindFirstMp3Frame(summary.data(), summary.size(), s));
    EXPECT_EQ(s.offset, 0u) << "no tag, no skip";
  }

  // A tag that claims more than the file holds hides everything.
  std::vector<uint8_t> huge = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  huge.insert(huge.end(), stream.begin(), stream.end());
  EXPECT_EQ(Id3v2Size(huge.data(), huge.size()), huge.size());
  EXPECT_FALSE(FindFirstMp3Frame(huge.data(), huge.size(), f));
}

namespace {

// An encoder's summary frame: the Xing/Info header after the side information
// (`sideInfo` bytes), its fields as `flags` says, then a LAME-style tag.
std::vector<uint8_t> SummaryFrame(const uint8_t header[4], uint32_t frameBytes, size_t sideInfo, const char* tag,
                                  uint32_t flags, uint32_t frames, const char* encoder, uint32_t delay,
                                  uint32_t padding) {
  std::vector<uint8_t> f(frameBytes, 0);
  std::copy(header, header + 4, f.begin());
  size_t at = 4 + sideInfo;
  std::memcpy(&f[at], tag, 4);
  auto big32 = [&](uint32_t v) {
    for (int i = 0; i < 4 && at + i < f.size(); ++i) f[at + i] = uint8_t(v >> (24 - 8 * i));
    at += 4;
  };
  at += 4;
  big32(flags);
  if (flags & 1) big32(frames);
  if (flags & 2) big32(123456);
  if (flags & 4) at += 100;
  if (flags & 8) big32(57);
  if (at + 24 > f.size()) return f;
  std::memcpy(&f[at], encoder, std::strlen(encoder));
  f[at + 21] = uint8_t(delay >> 4);
  f[at + 22] = uint8_t((delay & 15) << 4 | padding >> 8);
  f[at + 23] = uint8_t(padding);
  return f;
}

}  // namespace

TEST(Mp3Frame, SummaryGivesTheEncodersDelayAndPadding) {
  constexpr uint8_t kMono22k[4] = {0xFF, 0xF3, 0x80, 0xC0};   // MPEG-2, 64 kbit/s, 22050 Hz, mono: 208 bytes
  constexpr uint8_t kMono32k[4] = {0xFF, 0xFB, 0x10, 0xC0};   // MPEG-1, 32 kbit/s, 44100 Hz, mono: 104 bytes
  constexpr uint8_t kCrc[4] = {0xFF, 0xFA, 0x90, 0x00};       // as kHeader128, with a check word
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool summary, gapless;
    uint32_t frames, delay, padding;
  };
  const Case cases[] = {
      {"LAME, every field", SummaryFrame(kHeader128, 417, 32, "Info", 15, 116, "LAME3.100", 576, 756), true, true, 116, 576, 756},
      {"frame count only", SummaryFrame(kHeader128, 417, 32, "Xing", 1, 767, "LAME3.99r", 576, 1008), true, true, 767, 576, 1008},
      {"no fields at all", SummaryFrame(kHeader128, 417, 32, "Xing", 0, 0, "Lavf58.76", 1105, 0), true, true, 0, 1105, 0},
      {"largest values", SummaryFrame(kHeader128, 417, 32, "Info", 15, 9, "Lavc60.3.", 4095, 4095), true, true, 9, 4095, 4095},
      {"MPEG-2 mono", SummaryFrame(kMono22k, 208, 9, "Xing", 15, 768, "LAME3.100", 576, 792), true, true, 768, 576, 792},
      {"after a check word", SummaryFrame(kCrc, 417, 34, "Info", 15, 50, "LAME3.100", 576, 100), true, true, 50, 576, 100},
      {"another encoder", SummaryFrame(kHeader128, 417, 32, "Xing", 15, 300, "XingEnc1", 576, 1000), true, false, 300, 0, 0},
      {"tag past the frame's end", SummaryFrame(kMono32k, 104, 17, "Info", 15, 5, "LAME3.100", 576, 576), true, false, 5, 0, 0},
      {"not a summary", SummaryFrame(kHeader128, 417, 32, "Xinf", 15, 116, "LAME3.100", 576, 756), false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Frame f;
    ASSERT_TRUE(ParseMp3Header(c.frame.data(), f));
    Mp3Summary s;
    EXPECT_EQ(ParseMp3Summary(c.frame.data(), c.frame.size(), f, s), c.summary);
    EXPECT_EQ(s.gapless, c.gapless);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.encoderDelay, c.delay);
    EXPECT_EQ(s.padding, c.padding);
    EXPECT_FALSE(ParseMp3Summary(c.frame.data(), c.frame.size() - 1, f, s)) << "the frame must be whole";
  }
}

TEST(Mp3Stream, DamageBecomesSilenceOfTheSameLength) {
  const auto good = Frames(kHeader128, 417, 10);
  auto at = [](int frame) { return size_t(frame) * 417; };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t frames, damaged;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", good, 10, 0});
  auto broken = good;
  std::fill_n(broken.begin() + at(4), 4, 0);
  cases.push_back({"a header gone", broken, 10, 1});
  auto resized = good;
  resized[at(6) + 2] = 0xA0;  // 160 kbit/s: a valid header whose size leads nowhere
  cases.push_back({"a header with the wrong size", resized, 10, 1});
  auto garbage = good;
  for (size_t i = at(2); i < at(3) + 10; ++i) garbage[i] = uint8_t(i * 13);
  cases.push_back({"two frames of garbage", garbage, 10, 2});
  auto lastBroken = good;
  std::fill_n(lastBroken.begin() + at(8), 4, 0);  // the one after it ends the file
  cases.push_back({"the last but one", lastBroken, 10, 1});
  auto trailer = good;
  for (const char* t : {"TAG", "APETAGEX"}) trailer.insert(trailer.end(), t, t + std::strlen(t));
  trailer.resize(trailer.size() + 200, 0x20);
  cases.push_back({"trailing tags", trailer, 10, 0});
  cases.push_back({"cut inside the last frame", {good.begin(), good.end() - 100}, 9, 0});
  auto stray = good;
  stray.insert(stray.begin() + at(5), 30, uint8_t(0x11));  // a few stray bytes: no frame lost
  cases.push_back({"stray bytes", stray, 10, 0});
  // Long enough that the walk reads the file in several pieces, the damage across a piece's end.
  auto longer = Frames(kHeader128, 417, 400);
  for (size_t i = at(150) + 2; i < at(160) + 9; ++i) longer[i] = uint8_t(i * 29);
  cases.push_back({"garbage across a piece of the file", longer, 400, 11});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Stream s;
    ASSERT_TRUE(ScanMp3(c.file.data(), c.file.size(), s));
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.damaged, c.damaged);
    EXPECT_FALSE(s.gapless);
    EXPECT_EQ(s.encoderDelay, kStandardEncoderDelay);
    // Back to back: every frame a decoder will meet is whole and of the stream.
    size_t pos = 0, silent = 0;
    for (uint32_t i = 0; i < s.frames; ++i) {
      Mp3Frame f;
      ASSERT_TRUE(pos + 4 <= s.bytes.size() && ParseMp3Header(&s.bytes[pos], f)) << i;
      EXPECT_EQ(f.rate, 44100u);
      if (std::all_of(s.bytes.begin() + pos + 4, s.bytes.begin() + pos + f.frameBytes, [](uint8_t b) { return b == 0; })) {
        EXPECT_FALSE(f.crc);
        ++silent;
      }
      pos += f.frameBytes;
    }
    EXPECT_EQ(pos, s.bytes.size());
    EXPECT_EQ(silent, c.damaged);
  }

  // The encoder's summary frame gives delay and padding and is no sound of its own.
  auto tagged = SummaryFrame(kHeader128, 417, 32, "Info", 15, 10, "LAME3.100", 576, 756);
  tagged.insert(tagged.end(), good.begin(), good.end());
  Mp3Stream s;
  ASSERT_TRUE(ScanMp3(tagged.data(), tagged.size(), s));
  EXPECT_EQ(s.frames, 10u);
  EXPECT_TRUE(s.gapless);
  EXPECT_EQ(s.encoderDelay, 576u);
  EXPECT_EQ(s.padding, 756u);
  EXPECT_EQ(s.bytes, good);
}

TEST(Mp3Stream, TrimKeepsTheSongsOwnSamples) {
  // Mono output of 4 frames of 1152 whose samples count 1, 2, 3...; the song
  // starts at the encoder's delay plus the decoder's.
  struct Case {
    const char* name;
    bool gapless;
    uint32_t delay, padding;
    int32_t decoderDelay;
    size_t decoded;                // samples the decoder gave
    size_t length;                 // the song's
    int16_t firstSample;           // 0: silence
    size_t silenceFrom;            // where the decoder's output ran out
    bool failed = false;           // decoding stopped there: the song ends with what decoded
  };
  const Case cases[] = {
      {"LAME tag", true, 576, 756, 529, 4608, 4608 - 576 - 756, 576 + 529 + 1, 4608 - 576 - 529},
      {"no tag: the standard delay", false, 576, 0, 529, 4608, 4608 - 576, 576 + 529 + 1, 4608 - 576 - 529},
      {"a decoder ahead of its input", true, 576, 100, -600, 4608, 4608 - 676, 0, 4608 - 676},
      {"a decoder that gave more", true, 0, 0, 10, 6000, 4608, 11, 4608},
      {"a decoder that gave less", true, 576, 300, 529, 3000, 4608 - 876, 576 + 529 + 1, 3000 - 576 - 529},
      {"decoding failed halfway", true, 576, 300, 529, 3000, 3000 - 576 - 529, 576 + 529 + 1, 3000 - 576 - 529, true},
      {"padding past the start", true, 4095, 4095, 0, 4608, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Stream stream;
    stream.first.samplesPerFrame = 1152;
    stream.frames = 4;
    stream.gapless = c.gapless;
    stream.encoderDelay = c.delay;
    stream.padding = c.padding;
    Pcm pcm;
    pcm.rate = 44100;
    pcm.channels = 1;
    for (size_t i = 0; i < c.decoded; ++i) pcm.samples.push_back(int16_t(i + 1));
    TrimToSong(stream, c.decoderDelay, pcm, c.failed);
    ASSERT_EQ(pcm.samples.size(), c.length);
    if (c.length == 0) continue;
    EXPECT_EQ(pcm.samples[0], c.firstSample);
    const size_t lead = c.decoderDelay < 0 ? size_t(-(int64_t(c.delay) + c.decoderDelay)) : 0;
    for (size_t i = lead; i < std::min(c.silenceFrom, c.length); ++i)
      ASSERT_EQ(pcm.samples[i], int16_t(int64_t(c.delay) + c.decoderDelay + int64_t(i) + 1)) << i;
    for (size_t i = c.silenceFrom; i < c.length; ++i) ASSERT_EQ(pcm.samples[i], 0) << i;
  }
}

TEST(SoundFile, BadFilesFailCleanly) {
  const auto dir = TestSounds::ScratchFolder("sound-file");
  const auto wav = WavBytes(44100, 1, 16, false, TestSounds::Constant(44100, 1, 0.01, 0.5f));
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919 >> 3);
  const std::string empty = TestSounds::WriteFile(dir / "empty.wav", {});
  const std::string junk = TestSounds::WriteFile(dir / "junk.mp3", garbage);
  const std::string header = TestSounds::WriteFile(dir / "header-only.wav", {wav.begin(), wav.begin() + 44});
  Pcm pcm;
  EXPECT_FALSE(LoadSoundFile((dir / "missing.wav").string().c_str(), pcm));
  EXPECT_FALSE(LoadSoundFile(empty.c_str(), pcm));
  EXPECT_FALSE(LoadSoundFile(dir.string().c_str(), pcm));
  EXPECT_FALSE(LoadSoundFile(junk.c_str(), pcm));
  // A header with no samples is a sound of no length, not an error.
  ASSERT_TRUE(LoadSoundFile(header.c_str(), pcm));
  EXPECT_EQ(pcm.Frames(), 0u);
  const std::string ok = TestSounds::WriteFile(dir / "ok.wav", wav);
  ASSERT_TRUE(LoadSoundFile(ok.c_str(), pcm));
  EXPECT_EQ(pcm.Frames(), 441u);
}

namespace {
std::shared_ptr<Pcm> SinePcm(uint32_t rate, uint16_t channels, double seconds, double hz) {
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = rate;
  pcm->channels = channels;
  for (float s : TestSounds::Sine(rate, channels, seconds, hz, 0.5f)) pcm->samples.push_back(int16_t(s * 32767));
  return pcm;
}

// Renders a whole sound at 44100 Hz in blocks of `block` frames.
std::vector<float> RenderAll(const Pcm& pcm, uint32_t block, float volume = 1.0f) {
  std::vector<float> out;
  uint64_t pos = 0;
  const uint64_t step = ResampleStep(pcm.rate, 44100);
  for (;;) {
    std::vector<float> mix(block * 2, 0.0f);
    const uint32_t n = MixResampled(pcm, pos, step, volume, mix.data(), block);
    out.insert(out.end(), mix.begin(), mix.begin() + n * 2);
    if (n < block) return out;
  }
}

int ZeroCrossings(const std::vector<float>& stereo) {
  int n = 0;
  for (size_t i = 2; i < stereo.size(); i += 2) n += (stereo[i - 2] < 0) != (stereo[i] < 0);
  return n;
}
}  // namespace

TEST(Resampler, KeepsDurationAndPitch) {
  // One second at any rate lasts one second at 44100, and a 441 Hz tone stays 441 Hz.
  for (uint32_t rate : {44100u, 48000u, 22050u, 32000u, 96000u, 8000u}) {
    SCOPED_TRACE(rate);
    const auto pcm = SinePcm(rate, 2, 1.0, 441);
    const auto out = RenderAll(*pcm, 441);
    EXPECT_NEAR(double(out.size() / 2), 44100.0, 1.0);
    EXPECT_NEAR(ZeroCrossings(out), 2 * 441, 2);
    // The interpolated wave stays on the original curve (cubic: well under 1% off at 441 Hz).
    // Away from the ends, which are interpolated towards the silence around the sound.
    double worst = 0;
    for (size_t i = 441; i + 441 < out.size() / 2; ++i)
      worst = std::max(worst, std::fabs(out[2 * i] - 0.5 * std::sin(2 * 3.14159265358979 * 441 * double(i) / 44100)));
    EXPECT_LT(worst, rate == 8000 ? 0.01 : 0.002);
  }
}

TEST(Resampler, SameRateIsExactMonoIsCentredAndBlocksDoNotMatter) {
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = 44100;
  pcm->channels = 1;
  pcm->samples = {16384, -16384, 8192, 0, 32767};
  const auto out = RenderAll(*pcm, 2, 0.5f);
  const std::vector<float> expect = {0.25f, 0.25f, -0.25f, -0.25f, 0.125f, 0.125f, 0, 0, 32767 / 65536.0f, 32767 / 65536.0f};
  EXPECT_EQ(out, expect);

  // Blocks of any size give the same samples: the fraction carries across blocks.
  const auto tone = SinePcm(48000, 1, 0.1, 1000);
  const auto a = RenderAll(*tone, 441), b = RenderAll(*tone, 7);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(a[i], b[i]) << i;
}

namespace {
// A device that counts whole periods of `period` frames and plays at `rate`
// times the nominal rate, read by a thread that wakes every 2 ms, up to
// `lateMs` late; and a game that reads the clock once per 60 Hz frame.
struct ClockRun {
  bool monotonic = true;
  double worstMs = 0;      // |change of position - change of played time| per frame, once settled
  // The change of the position's pace from one frame to the next, as
  // milliseconds over a 60 Hz frame: a step of the position shows here, a
  // steady rate does not, nor do frames that come a little early or late.
  double worstStepMs = 0;
  double lagMs = 0;        // behind the device's true count at the end
};

// From `changeAt` seconds on, the device plays at `rateAfter` instead. The
// output hands the device `writtenAhead` frames past its count at each wake.
ClockRun RunClock(double seconds, uint32_t period, double lateMs, double rate = 1.0, double settled = 0.5,
                  double changeAt = 1e9, double rateAfter = 1.0, uint64_t writtenAhead = 2000) {
  auto trueCount = [&](double t) {
    return (t < changeAt ? t * rate : changeAt * rate + (t - changeAt) * rateAfter) * 44100;
  };
  PositionClock::Reset();
  ClockRun run;
  uint32_t random = 1;
  double nextWake = 0, nextFrame = 0, lastPos = -1, lastT = 0, lastPace = 0;
  for (double t = 0; t < seconds; t += 0.00025) {
    if (t >= nextWake) {
      const uint64_t played = uint64_t(trueCount(t)) / period * period;
      PositionClock::SetWritten(played + writtenAhead);
      PositionClock::Observe(played, t);
      random = random * 1103515245 + 12345;
      nextWake += 0.002 + (random >> 16) % 1000 * lateMs * 1e-6;
    }
    if (t >= nextFrame) {
      nextFrame += 1.0 / 60;
      const double pos = PositionClock::PlayedFrames(t) / 44100.0;
      if (pos < lastPos) run.monotonic = false;
      const double delta = pos - lastPos;
      const double pace = delta / (t - lastT);
      if (t > settled) {
        run.worstMs = std::max(run.worstMs, std::fabs(delta - (trueCount(t) - trueCount(lastT)) / 44100) * 1000);
        run.worstStepMs = std::max(run.worstStepMs, std::fabs(pace - lastPace) / 60 * 1000);
      }
      lastPace = pace;
      lastPos = pos;
      lastT = t;
      run.lagMs = (trueCount(t) / 44100 - pos) * 1000;
    }
  }
  return run;
}
}  // namespace

TEST(PositionClock, SmoothOverCoarseLateReports) {
  const ClockRun coarse = RunClock(10, 441, 2.0);
  EXPECT_TRUE(coarse.monotonic);
  EXPECT_LT(coarse.worstMs, 1.0);
  EXPECT_LT(std::fabs(coarse.lagMs), 3.0) << "the line stays on the device's count";
  EXPECT_GT(coarse.worstMs, 0.0);
  // Exact reports leave nothing to smooth.
  const ClockRun exact = RunClock(10, 1, 0.0);
  EXPECT_LT(exact.worstMs, 0.05);
  EXPECT_LT(std::fabs(exact.lagMs), 0.1);
}

// A device that does not keep the nominal rate (Wine's plays 4 to 6 % slow):
// the clock learns its rate and moves at it, with no step from one frame to
// the next once it has, and ends on the device's own count.
TEST(PositionClock, FollowsADeviceOffTheNominalRateWithoutSteps) {
  for (const double rate : {0.90, 0.94, 0.96, 1.06, 1.10}) {
    SCOPED_TRACE(rate);
    const ClockRun run = RunClock(30, 441, 2.0, rate, 5.0);
    EXPECT_TRUE(run.monotonic);
    EXPECT_LT(run.worstStepMs, 0.5) << "no step: the pace of the position from one frame to the next";
    EXPECT_LT(run.worstMs, 1.0);
    EXPECT_LT(std::fabs(run.lagMs), 3.0) << "the line stays on the device's count";
  }
}

// Wine's device plays at two thirds of its rate for its first seconds, then at
// its rate: the clock bends onto the new pace instead of jumping to the count
// again and again, and ends on the device's count.
TEST(PositionClock, FollowsADeviceThatChangesItsPaceWithoutJumping) {
  for (const auto& [before, after] : {std::pair{0.645, 1.0}, std::pair{1.0, 0.9}}) {
    SCOPED_TRACE(testing::Message() << before << " then " << after);
    const ClockRun run = RunClock(8, 441, 2.0, before, 0.5, 2.0, after);
    EXPECT_TRUE(run.monotonic);
    // A jump moves the position by 50 ms at once; bending moves its pace by a
    // fraction of a millisecond per frame.
    EXPECT_LT(run.worstStepMs, 1.5);
    EXPECT_LT(std::fabs(run.lagMs), 3.0) << "the line stays on the device's count";
  }
}

// As with Wine's device: it counts whole periods (440 frames), read up to a few
// milliseconds late, and what it was given stands only a period ahead of its
// count, the output refilling as the count moves. The line runs past what was
// written whenever a period is read late, and the position must not stand
// there and then catch up.
TEST(PositionClock, RunsOnSmoothlyWhenWhatWasWrittenIsOnlyAPeriodAheadOfTheCount) {
  for (const double lateMs : {2.0, 5.0}) {
    SCOPED_TRACE(lateMs);
    const ClockRun run = RunClock(10, 440, lateMs, 0.996, 1.0, 1e9, 1.0, 440);
    EXPECT_TRUE(run.monotonic);
    EXPECT_LT(run.worstStepMs, 0.5) << "no step: the pace of the position from one frame to the next";
    EXPECT_LT(std::fabs(run.lagMs), 3.0) << "the line stays on the device's count";
  }
}

TEST(PositionClock, FollowsStallsAndRunsOnlyALittlePastWhatWasWritten) {
  constexpr double kAhead = PositionClock::kAheadFrames;
  PositionClock::Reset();
  EXPECT_EQ(PositionClock::PlayedFrames(1.0), 0.0);  // nothing reported yet
  PositionClock::SetWritten(44100);
  PositionClock::Observe(0, 0.0);
  EXPECT_NEAR(PositionClock::PlayedFrames(0.5), 22050, 1);
  // The output stalled: the device cannot play what it never got, and the clock stands.
  EXPECT_EQ(PositionClock::PlayedFrames(3.0), 44100 + kAhead);
  EXPECT_EQ(PositionClock::PlayedFrames(9.0), 44100 + kAhead);
  // The device stalled and reports far less than the line: the clock holds, never goes back.
  PositionClock::Observe(30000, 3.0);
  EXPECT_EQ(PositionClock::PlayedFrames(3.0), 44100 + kAhead);
  EXPECT_EQ(PositionClock::Shown(), 44100 + kAhead);
  PositionClock::SetWritten(200000);
  PositionClock::Observe(44100, 3.1);
  EXPECT_EQ(PositionClock::PlayedFrames(3.1), 44100 + kAhead);
  EXPECT_NEAR(PositionClock::PlayedFrames(4.1), 44100 + 44100, 1);
}

namespace {

// A device like Wine's: it counts periods of 440 frames at 0.998 of the
// nominal rate (until `slowUntil` seconds at 0.645, as Wine's starts), and each
// new count reaches us late by up to `jitterMs`; every `episodeSeconds` two
// periods come late in a row, by half of `episodeMs` and by all of it, and the
// next ones follow 5 ms apart until they are on time again. From `lossAt`
// seconds on, the device is `lossMs` behind for good. What was written stands
// a period ahead of the count, as the output refills when the count moves.
struct WineLikeDevice {
  double jitterMs, episodeSeconds, episodeMs, lossAt, lossMs, slowUntil;
};

struct WineLikeRun {
  double stepP99Ms = 0, stepMaxMs = 0;  // change of the position's pace between 60 Hz frames
  double offsetMaxMs = 0;               // |device's count - position|, once the clock has settled
};

WineLikeRun RunWineLike(const WineLikeDevice& device, double seconds, double settled) {
  constexpr double kDeviceRate = 0.998 * 44100, kSlowRate = 0.645 * 44100;
  constexpr double kPeriod = 440;
  const double slowFrames = device.slowUntil * kSlowRate;
  const double lossFrames = device.lossMs * 1e-3 * kDeviceRate;
  auto countAt = [&](double t) {
    const double played = t < device.slowUntil ? t * kSlowRate : slowFrames + (t - device.slowUntil) * kDeviceRate;
    return std::max(0.0, played - (t >= device.lossAt ? lossFrames : 0));
  };
  auto periodDone = [&](int k) {
    const double frames = k * kPeriod;
    const double t = frames < slowFrames ? frames / kSlowRate : device.slowUntil + (frames - slowFrames) / kDeviceRate;
    return t >= device.lossAt ? t + device.lossMs * 1e-3 : t;
  };
  PositionClock::Reset();
  uint32_t random = 7;
  auto uniform = [&] {
    random = random * 1103515245 + 12345;
    return (random >> 8) % 100000 / 100000.0;
  };
  WineLikeRun run;
  std::vector<double> steps;
  double nextEpisode = device.episodeSeconds, lastReport = 0, nextFrame = 0, lastPos = 0, lastT = 0, lastPace = 0;
  int period = 1;
  bool lateRun = false;
  double report = periodDone(1) + uniform() * device.jitterMs * 1e-3;
  while (nextFrame < seconds) {
    if (report <= nextFrame) {
      PositionClock::SetWritten(uint64_t((period + 1) * kPeriod));
      PositionClock::Observe(uint64_t(period * kPeriod), report);
      lastReport = report;
      ++period;
      double late = uniform() * device.jitterMs * 1e-3;
      if (periodDone(period) >= nextEpisode) {
        late = (lateRun ? 1.0 : 0.5) * device.episodeMs * 1e-3;
        if (lateRun) nextEpisode += device.episodeSeconds;
        lateRun = !lateRun;
      }
      report = std::max(periodDone(period) + late, lastReport + 0.005);
      continue;
    }
    const double t = nextFrame;
    nextFrame += 1.0 / 60;
    const double pos = PositionClock::PlayedFrames(t) / 44100;
    const double pace = (pos - lastPos) / (t - lastT);
    if (t > settled) {
      // The change of pace at the slow start's end is another test's; the
      // loss's bend is counted here.
      const bool quickening = t >= device.slowUntil && t < device.slowUntil + settled;
      const bool catchingUp = quickening || (t >= device.lossAt && t < device.lossAt + settled);
      if (!quickening) steps.push_back(std::fabs(pace - lastPace) / 60 * 1000);
      if (!catchingUp) run.offsetMaxMs = std::max(run.offsetMaxMs, std::fabs(countAt(t) / 44100 - pos) * 1000);
    }
    lastPace = pace;
    lastPos = pos;
    lastT = t;
  }
  std::sort(steps.begin(), steps.end());
  run.stepP99Ms = steps[steps.size() * 99 / 100];
  run.stepMaxMs = steps.back();
  return run;
}

}  // namespace

// Report jitter must not reach the position: the game reads it every frame, and
// a pace that changes from frame to frame by more than a quarter of a
// millisecond shows as notes that shake. Meanwhile the position stays within
// 3 ms of the device's own count (reports come up to 3 ms late), also after
// the device lost time for good (9 ms, as Wine's does now and then) or left its
// slow start, once the clock has had a second and a half to take that in. Late
// periods stop at 16 ms: later, with only a period written ahead, the position
// would reach the bound past what was written and stand, as for a stall.
TEST(PositionClock, WineLikeReportJitterDoesNotReachThePosition) {
  struct Case {
    const char* name;
    WineLikeDevice device;
    double stepMaxMs;
  };
  const Case cases[] = {
      {"reports up to 3 ms late", {3, 1e9, 0, 1e9, 0, 0}, 0.25},
      {"and two periods 8 and 16 ms late every 0.7 s", {3, 0.7, 16, 1e9, 0, 0}, 0.25},
      {"and 9 ms lost for good at 10 s", {3, 0.7, 16, 10, 9, 0}, 1.0},
      {"and the slow start's end at 2 s", {3, 0.7, 16, 1e9, 0, 2}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WineLikeRun run = RunWineLike(c.device, 20, 1.5);
    EXPECT_LT(run.stepP99Ms, 0.25);
    // Taking in lost time bends the pace once, as a change of the device's pace would.
    EXPECT_LT(run.stepMaxMs, c.stepMaxMs);
    EXPECT_LT(run.offsetMaxMs, 3.0) << "the position stays on the device's count";
  }
}

// The device's 32-bit play count, read as frames (1 unit a frame) or bytes (4)
// every few milliseconds from its open, carried on in 64 bits: each case is a
// run of readings (no step of half the range or more, as when read often) and
// the frames after each.
TEST(PlayedCount, CarriesOnPastEachWrapInItsOwnUnit) {
  struct Reading { uint32_t value, unitsPerFrame; uint64_t frames; };
  struct Case { const char* name; std::vector<Reading> readings; };
  constexpr uint64_t k2p30 = uint64_t(1) << 30, k2p32 = uint64_t(1) << 32;
  const Case cases[] = {
      {"frames wrap after 27 hours",
       {{0x70000000u, 1, 0x70000000u}, {0xE0000000u, 1, 0xE0000000u}, {0xFFFFFF00u, 1, 0xFFFFFF00u}, {0x100u, 1, k2p32 + 0x100}}},
      {"frames to the last one before the wrap and onto it",
       {{0x70000000u, 1, 0x70000000u}, {0xE0000000u, 1, 0xE0000000u}, {0xFFFFFFFFu, 1, k2p32 - 1}, {0, 1, k2p32}}},
      {"bytes wrap after 6.8 hours, at 2^30 frames",
       {{0x70000000u, 4, 0x1C000000u}, {0xE0000000u, 4, 0x38000000u}, {0xFFFFFFF0u, 4, k2p30 - 4}, {0x10u, 4, k2p30 + 4}}},
      {"bytes onto the wrap exactly", {{0x70000000u, 4, 0x1C000000u}, {0xE0000000u, 4, 0x38000000u}, {0xFFFFFFFCu, 4, k2p30 - 1},
        {0, 4, k2p30}}},
      {"bytes through three wraps",
       {{0x40000000u, 4, 0x10000000u},
        {0xA0000000u, 4, 0x28000000u},
        {0x10000000u, 4, 0x44000000u},
        {0x80000000u, 4, 0x60000000u},
        {0xF0000000u, 4, 0x7C000000u},
        {0x00000000u, 4, 0x80000000u},
        {0x7FFFFFFCu, 4, 0x9FFFFFFFu},
        {0xF0000000u, 4, 0xBC000000u},
        {0x00001000u, 4, 0xC0000400u}}},
      {"a reading behind the last is late, not a wrap", {{1000, 1, 1000}, {990, 1, 1000}, {1441, 1, 1441}}},
      {"a device that turns from frames to bytes", {{1000, 1, 1000}, {4 * 1010, 4, 1010}, {4 * 1451, 4, 1451}}},
      {"a device that turns from bytes to frames", {{4 * 1000, 4, 1000}, {1010, 1, 1010}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedCount count;
    for (size_t i = 0; i < c.readings.size(); ++i) {
      const Reading& r = c.readings[i];
      EXPECT_EQ(UnwrapPlayed(count, r.value, r.unitsPerFrame), r.frames) << "reading " << i;
    }
  }
}
