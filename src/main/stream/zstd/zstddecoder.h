// zstd, decoded as it is read: one frame after another, skippable frames
// passed over, as zstd -dc reads them; a window of at most 128 MiB, as zstd
// allows by default, and no dictionary. The data breaks at a damaged frame, a
// frame that fails its checksum or was made with a dictionary, bytes that are
// no frame, or the file ending inside a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/stream/decoder.h"
#include "main/stream/rawinput.h"
#include "main/stream/readfunction.h"

namespace cgr {

// The first four bytes of a zstd frame; a skippable frame's are 0x50 to
// 0x5f, then the last three of zstdskippable.
inline constexpr std::uint8_t zstdmagic[4] = {0x28, 0xb5, 0x2f, 0xfd};
inline constexpr std::uint8_t zstdskippable[4] = {0x50, 0x2a, 0x4d, 0x18};

class ZstdDecoder final : public EndingDecoder {
 public:
  // Decodes what raw gives, whose bytes start at byte `offset` of the file,
  // after `textbefore` bytes of text that the frames before it gave.
  ZstdDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t textbefore = 0);
  ~ZstdDecoder() override;
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  long read(std::uint8_t* to, std::size_t n) override;

  // Whether it stands between frames, every byte of text given: then the
  // next frame (or skippable frame) starts at byte `at` of the file, after
  // `text` bytes of text. False once the data has ended.
  bool between(std::uint64_t& at, std::uint64_t& text) const;
  // The byte of the file after the last one it has used.
  std::uint64_t used() const;
  // The text it has given.
  std::uint64_t given() const { return text_; }
  // Whether it stands inside a frame: then the frame starts at byte
  // `framestart` of the file, after `frametext` bytes of text.
  bool inframe(std::uint64_t& framestart, std::uint64_t& frametext) const;
  // The data ends where the frame it stands in ends.
  void endwithframe();

 private:
  struct State;
  bool nextpart();

  std::unique_ptr<State> state_;
};

}  // namespace cgr
