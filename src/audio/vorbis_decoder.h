#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/vorbis_imdct.h"

// Vorbis I audio: the three header packets, then one audio packet at a time
// to 16-bit samples. Floor type 0 is refused (no encoder in use writes it);
// one or two channels.
class VorbisDecoder {
 public:
  enum class Result { Ok, NotVorbis, Damaged, Unsupported };

  VorbisDecoder();
  ~VorbisDecoder();
  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  Result ReadIdentification(const uint8_t* p, size_t n);
  Result ReadComment(const uint8_t* p, size_t n);
  Result ReadSetup(const uint8_t* p, size_t n);

  uint32_t Rate() const { return rate_; }
  uint16_t Channels() const { return channels_; }

  // Decodes an audio packet and appends the frames it completes (interleaved)
  // to `out`; returns how many. The first packet after a Reset only starts the
  // overlap and completes none. A packet whose data is broken after its block
  // size is known plays as silence of its length; one whose size cannot be
  // known completes nothing and the next starts afresh, as after a Reset.
  size_t DecodePacket(const uint8_t* p, size_t n, std::vector<int16_t>& out);
  // Forgets the overlap, as at the stream's start or after lost data.
  void Reset() { havePrevious_ = false; }

  struct Setup;

 private:
  bool DecodeSpectrum(const uint8_t* p, size_t n, int mode, size_t blockSize);

  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint32_t blockSizes_[2] = {0, 0};
  std::unique_ptr<Setup> setup_;
  std::unique_ptr<VorbisImdct> imdct_[2];
  std::vector<float> window_[2][2][2];  // [long][previous long][next long], long blocks only differ
  // Per channel: the block's spectrum, then its windowed samples; the previous block's windowed samples.
  std::vector<std::vector<float>> spectrum_, current_, previous_;
  std::vector<float> floor_;
  std::vector<int> floorY_;
  std::vector<uint8_t> floorUsed_, noResidue_;
  size_t previousSize_ = 0;
  bool havePrevious_ = false;
};
