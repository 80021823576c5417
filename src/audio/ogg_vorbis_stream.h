#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/byte_reader.h"
#include "audio/ogg_page.h"
#include "audio/sound_failure.h"
#include "audio/vorbis_decoder.h"

// An Ogg Vorbis file decoded a page at a time. Song time 0 is the first sample
// the encoder was given: the first audio page's granule position cuts what the
// decoder gives before it, the last page's cuts the end. Pages lost or failing
// their checksum play as silence as long as they were, which the granule
// position of the next good page tells; a packet that cannot be decoded plays
// as silence of its block.
class OggVorbisStream {
 public:
  // Reads the three headers. `reader` must outlive the stream.
  SoundFailure Begin(const ByteReader& reader);
  uint32_t Rate() const { return decoder_.Rate(); }
  uint16_t Channels() const { return decoder_.Channels(); }
  // Appends the frames of the next page (or pages) to `out`; false once the stream has ended.
  bool Next(std::vector<int16_t>& out);
  // The file ended without its last page: it was cut short or failed under us.
  bool Failed() const { return failed_; }
  // From the last page's granule position; 0 when not known.
  uint64_t ExpectedFrames() const { return finalGranule_ > 0 ? uint64_t(finalGranule_) : 0; }
  uint32_t DamagedPages() const { return damagedPages_; }

 private:
  bool ReadPage();
  void DecodePage(std::vector<int16_t>& out);

  const ByteReader* reader_ = nullptr;
  OggPageReader pages_;
  VorbisDecoder decoder_;
  uint32_t serial_ = 0;
  uint32_t lastSequence_ = 0;
  std::vector<uint8_t> partial_;              // a packet continued on the next page
  bool partialOk_ = true;                     // partial_ holds a packet's true start
  std::vector<std::vector<uint8_t>> done_;    // packets that end on the page in hand
  int64_t pageGranule_ = -1;
  bool pageLast_ = false;
  bool pagePending_ = false;                  // done_ holds audio packets not yet decoded
  bool damage_ = false;                       // data lost since the last granule position
  bool firstAudio_ = true;
  int64_t emitted_ = 0;
  int64_t base_ = 0;                          // granule position of song frame 0
  int64_t finalGranule_ = -1;
  bool ended_ = false;
  bool failed_ = false;
  uint32_t damagedPages_ = 0;
  std::vector<int16_t> page_;
};
