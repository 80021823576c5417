// Ogg Vorbis songs through our own decoder, checked against the WAVs they were
// encoded from (make_timed_songs.py): timing, fidelity, damage and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "audio/audio_output.h"
#include "audio/ogg_page.h"
#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "audio/sound_files.h"
#include "audio/vorbis_imdct.h"

namespace {

using namespace TestSounds;

Pcm Load(const std::string& path) {
  Pcm pcm;
  EXPECT_TRUE(LoadSoundFile(path.c_str(), pcm)) << path;
  return pcm;
}

// Where the loudest sample of the first `within` seconds lands once mixed at
// the output rate, in seconds.
double ClickSeconds(const Pcm& pcm, double within) {
  std::vector<float> mix(size_t(within * AudioOutput::kRate) * 2, 0.0f);
  uint64_t position = 0;
  const uint32_t made = MixResampled(pcm, position, ResampleStep(pcm.rate, AudioOutput::kRate), 1.0f, mix.data(),
                                     uint32_t(mix.size() / 2));
  size_t loudest = 0;
  for (size_t i = 0; i < made; ++i)
    if (std::fabs(mix[2 * i]) > std::fabs(mix[2 * loudest])) loudest = i;
  return double(loudest) / AudioOutput::kRate;
}

// Signal to noise of `decoded` against `source` over frames [from, to) of one channel, in dB.
double Snr(const Pcm& source, const Pcm& decoded, int channel, size_t from, size_t to) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < to && i < source.Frames() && i < decoded.Frames(); ++i) {
    const double s = source.samples[i * source.channels + channel], d = decoded.samples[i * decoded.channels + channel];
    signal += s * s;
    noise += (s - d) * (s - d);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

struct Page {
  size_t offset, size;
  int64_t granule;
};

// The file's pages, read by hand: the test's own view of where each lies.
std::vector<Page> Pages(const std::vector<uint8_t>& b) {
  std::vector<Page> pages;
  for (size_t at = 0; at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0;) {
    size_t size = 27 + b[at + 26];
    for (size_t i = 0; i < b[at + 26]; ++i) size += b[at + 27 + i];
    int64_t granule = 0;
    std::memcpy(&granule, &b[at + 6], 8);
    pages.push_back({at, size, granule});
    at += size;
  }
  return pages;
}

// Sets the page's checksum to match its bytes, after a deliberate change.
void Reseal(std::vector<uint8_t>& b, const Page& p) {
  std::memset(&b[p.offset + 22], 0, 4);
  const uint32_t crc = OggCrc(0, &b[p.offset], p.size);
  for (int i = 0; i < 4; ++i) b[p.offset + 22 + i] = uint8_t(crc >> (8 * i));
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(ReadWholeFile(path.c_str(), b)) << path;
  return b;
}

}  // namespace

// Song time 0 is the source's first sample, and the song ends with its last:
// a click at 1.000 s plays at 1.000 s, at any quality, rate and channel count.
TEST(OggVorbis, SongTimeIsTheSourcesTime) {
  struct Case { const char* path; uint32_t rate; uint16_t channels; double seconds; bool hasClick; };
  const Case cases[] = {
      {"click-q3.ogg", 44100, 2, 3.0, true},
      {"click-qm1.ogg", 44100, 2, 3.0, true},
      {"click48k-q5.ogg", 48000, 2, 3.0, true},  // resampled to the output's rate
      {"click22k-mono-q3.ogg", 22050, 1, 3.0, true},
      {"loudquiet-q0.ogg", 44100, 2, 20.0, false},  // many pages, the bitrate falling after the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Pcm pcm = Load(c.path);
    EXPECT_EQ(pcm.rate, c.rate);
    EXPECT_EQ(pcm.channels, c.channels);
    const double length = double(pcm.Frames()) / pcm.rate;
    const double click = c.hasClick ? ClickSeconds(pcm, 1.5) : 0.0;
    std::printf("%-22s %5u Hz  click %.4f s  length %.4f s\n", c.path, pcm.rate, click, length);
    if (c.hasClick) EXPECT_NEAR(click, 1.0, 0.001);
    EXPECT_NEAR(length, c.seconds, 0.001);
    // Decoded a piece at a time, as a playing song is: never more than asked, the same samples.
    SoundStream stream;
    ASSERT_TRUE(stream.Open(c.path));
    EXPECT_EQ(stream.ExpectedFrames(), pcm.Frames());
    std::vector<int16_t> pieces;
    for (bool more = true; more;) {
      const size_t before = pieces.size();
      more = stream.Decode(pieces, 1000);
      ASSERT_LE(pieces.size() - before, 1000u * pcm.channels);
    }
    EXPECT_FALSE(stream.Failed());
    EXPECT_TRUE(pieces == pcm.samples);
    // Rewound, it gives the same song again.
    ASSERT_TRUE(stream.Rewind());
    std::vector<int16_t> again;
    while (stream.Decode(again, 1 << 16)) {
    }
    EXPECT_TRUE(again == pcm.samples);
  }
}

// The decoded sound is the source's, within what the encoder's quality loses:
// steady tones in both channels of a stereo file (measured: 38.4 and 39.4 dB).
TEST(OggVorbis, DecodesCloseToTheSource) {
  const Pcm source = Load("tones.wav"), decoded = Load("tones-q3.ogg");
  ASSERT_EQ(decoded.Frames(), source.Frames());
  for (int ch = 0; ch < 2; ++ch) {
    const double snr = Snr(source, decoded, ch, 0, source.Frames());
    std::printf("channel %d: %.1f dB\n", ch, snr);
    EXPECT_GT(snr, 35.0);
    // And no stretch of it is worse: a glitch in one block would show here.
    for (size_t from = 0; from + 4096 <= source.Frames(); from += 4096)
      EXPECT_GT(Snr(source, decoded, ch, from, from + 4096), 30.0) << "frames from " << from;
  }
}

// A page whose checksum fails, a page lost, or bytes that are no page between
// two pages: the song keeps its length and its time, what the bad page held
// plays as silence, and the rest as the source.
TEST(OggVorbis, DamagedPagesPlayAsSilenceOfTheirLength) {
  const Pcm source = Load("tones.wav");
  const std::vector<uint8_t> good = Bytes("tones-q3.ogg");
  const std::vector<Page> pages = Pages(good);
  ASSERT_GE(pages.size(), 7u);
  const size_t bad = 4;  // an audio page in the middle
  const auto dir = ScratchFolder("ogg-damaged");
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  std::vector<Case> cases;
  cases.push_back({"checksum", good});
  cases.back().bytes[pages[bad].offset + pages[bad].size / 2] ^= 0x5a;
  cases.push_back({"lost", good});
  cases.back().bytes.erase(cases.back().bytes.begin() + long(pages[bad].offset),
                           cases.back().bytes.begin() + long(pages[bad].offset + pages[bad].size));
  cases.push_back({"overwritten by noise", good});
  std::mt19937 random(7);
  for (size_t i = 0; i < pages[bad].size; ++i) cases.back().bytes[pages[bad].offset + i] = uint8_t(random());
  // The bad page's packets end between the granule positions of the pages around it;
  // the blocks at its edges overlap into their neighbours (2048 frames at most).
  const size_t lostFrom = size_t(pages[bad - 1].granule), lostTo = size_t(pages[bad].granule);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile(dir / (std::string(c.name) + ".ogg"), c.bytes);
    const Pcm decoded = Load(path);
    EXPECT_EQ(decoded.Frames(), source.Frames());
    size_t loud = 0;
    for (size_t i = lostFrom + 2048; i < lostTo; ++i) loud += decoded.samples[2 * i] != 0 || decoded.samples[2 * i + 1] != 0;
    EXPECT_EQ(loud, 0u) << "the lost page's time is silent";
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_GT(Snr(source, decoded, ch, 0, lostFrom - 2048), 35.0);
      EXPECT_GT(Snr(source, decoded, ch, lostTo + 2048, source.Frames()), 35.0) << "in time after the damage";
    }
  }
  // Bytes that are no page, between two good ones, lose nothing.
  std::vector<uint8_t> padded = good;
  std::vector<uint8_t> noise(3000);
  for (uint8_t& n : noise) n = uint8_t(random());
  padded.insert(padded.begin() + long(pages[bad].offset), noise.begin(), noise.end());
  EXPECT_TRUE(Load(WriteFile(dir / "padded.ogg", padded)).samples == Load("tones-q3.ogg").samples);
  // Cut short inside a page: what came before plays, and the stream says it failed.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + long(pages[bad].offset + pages[bad].size / 2));
  SoundStream stream;
  ASSERT_TRUE(stream.Open(WriteFile(dir / "cut.ogg", cut).c_str()));
  std::vector<int16_t> out;
  while (stream.Decode(out, 1 << 16)) {
  }
  EXPECT_TRUE(stream.Failed());
  EXPECT_EQ(out.size() / 2, size_t(pages[bad - 1].granule));
}

// Each file that cannot play says why.
TEST(OggVorbis, LoadFailuresNameTheReason) {
  const auto dir = ScratchFolder("ogg-refused");
  const std::vector<uint8_t> good = Bytes("click-q3.ogg");
  const std::vector<Page> pages = Pages(good);
  ASSERT_GE(pages.size(), 3u);
  std::filesystem::create_directories(dir / "folder.ogg");

  std::vector<uint8_t> idBroken = good;
  idBroken[pages[0].offset + 40] ^= 1;  // its checksum no longer matches
  std::vector<uint8_t> setupBroken = good;
  setupBroken[pages[1].offset + pages[1].size - 1] = 0;  // the setup header's last byte and its framing bit, checksum made good
  Reseal(setupBroken, pages[1]);
  std::vector<uint8_t> opus = good;  // another codec in an Ogg file
  std::memcpy(&opus[pages[0].offset + 28], "OpusHead", 8);
  Reseal(opus, pages[0]);
  std::vector<uint8_t> surround = good;  // six channels: the identification header's channel count
  surround[pages[0].offset + 28 + 11] = 6;
  Reseal(surround, pages[0]);
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};

  struct Case { std::string path; SoundFailure why; };
  const Case cases[] = {
      {(dir / "missing.ogg").string(), SoundFailure::Missing},
      {(dir / "folder.ogg").string(), SoundFailure::Unreadable},
      {WriteFile(dir / "empty.ogg", {}), SoundFailure::Damaged},
      {WriteFile(dir / "text.ogg", text), SoundFailure::UnknownFormat},
      {WriteFile(dir / "opus.ogg", opus), SoundFailure::UnknownFormat},
      {WriteFile(dir / "id-broken.ogg", idBroken), SoundFailure::Damaged},
      {WriteFile(dir / "setup-broken.ogg", setupBroken), SoundFailure::Damaged},
      {WriteFile(dir / "surround.ogg", surround), SoundFailure::Unsupported},
      {"click-q3.ogg", SoundFailure::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SoundStream stream;
    EXPECT_EQ(stream.Open(c.path.c_str()), c.why == SoundFailure::None);
    EXPECT_STREQ(SoundFailureText(stream.Failure()), SoundFailureText(c.why));
  }
}

// The block transform's fast path gives the transform's definition.
TEST(VorbisImdct, FastMatchesTheDefinition) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (size_t n : {64u, 256u, 2048u, 8192u}) {
    SCOPED_TRACE(n);
    std::vector<float> in(n / 2), fast(n), direct(n);
    for (float& v : in) v = value(random);
    VorbisImdct imdct(n);
    imdct.Run(in.data(), fast.data());
    VorbisImdctDirect(in.data(), direct.data(), n);
    double error = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
      error += (fast[i] - direct[i]) * (fast[i] - direct[i]);
      energy += direct[i] * direct[i];
    }
    EXPECT_LT(std::sqrt(error / energy), 1e-5);
  }
}
