// Raw deflate inflated from any bit of a file, through isa-l's inflater
// (windowinflater.cpp) or, in a build without isa-l, zlib's
// (zlibinflater.cpp): from a gzip member's deflate data, or from a block
// found by its looks in the middle of it. Such a block's window, the 32 KiB
// of text before it, is not known: it is inflated with a window of
// `unknown` bytes, which no reference can turn into anything else, so that
// from the first 32 KiB of its text without one on, its text is the file's.
// zlib takes such a window as a raw inflater's dictionary, and the bits
// before a start inside a byte are primed: one member is read on every core
// either way, zlib's passes being slower than isa-l's.
#pragma once

#if CGR_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "main/stream/bytebuffer.h"

namespace cgr::deflate {

// Deflate's window, and the byte that stands for what it held before a
// chunk's first block: no genome's text holds it.
inline constexpr std::size_t window = 1 << 15;
inline constexpr std::uint8_t unknown = 0xff;

// The inflater, with input read as it is needed (looked at, not counted
// for the progress) up to a limit that the caller moves; the bytes it reads
// are added to `read`.
class Inflater {
 public:
  Inflater(int fd, std::uint64_t filesize, std::atomic<std::uint64_t>& read);
#if !CGR_ISAL
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
#endif

  // From bit `bit` on, with a window of unknown bytes or, at a member's
  // start, none.
  void start(std::uint64_t bit, bool unknownwindow);

  // No input is given at or past this byte.
  void limit(std::uint64_t byte);

  // The byte after the input given, and the bit after what the inflater
  // has used.
  std::uint64_t fed() const {
    return base_ + static_cast<std::uint64_t>(state_.next_in - input_.data());
  }
  std::uint64_t bit() const { return 8 * fed() - held(); }
  // All input up to the limit used, or to the file's end.
  bool atlimit() const { return state_.avail_in == 0 && fed() >= limit_; }
  bool atend() const { return state_.avail_in == 0 && fed() >= filesize_; }
#if CGR_ISAL
  bool finished() const { return state_.block_state == ISAL_BLOCK_FINISH; }
  // Between two blocks, or inside the header of the next: where a block
  // found by its looks must be, if it is one.
  bool betweenblocks() const {
    return state_.block_state == ISAL_BLOCK_NEW_HDR || state_.block_state == ISAL_BLOCK_HDR;
  }
#else
  bool finished() const { return finished_; }
  // Stopped after a block that is not the last, before the next one's
  // header: where a block found by its looks must be, if it is one.
  bool betweenblocks() const { return between_; }
#endif

  // Inflates into out[0..n): the text's length, or -1 for damaged data. It
  // stops when out is full, the member's data ends, or isa-l has taken all
  // the input up to the limit as far as it goes.
  long inflate(std::uint8_t* out, std::size_t n);

 private:
  // Compressed bytes read at a time: a few at first, for a pass that may
  // stop soon (a chunk's first, which most often needs a fraction of the
  // chunk), then more each time, up to the most.
  static constexpr std::size_t inputbytes = 1 << 18;
  static constexpr std::size_t firstinput = 1 << 14;

  // The next input up to the limit: false when there is none. The same for
  // either inflater (inflaterinput.cpp).
  bool fill();

#if CGR_ISAL
  // The bits taken in and not used yet.
  std::uint64_t held() const {
    return static_cast<std::uint64_t>(std::max(state_.read_in_length, 0));
  }
  inflate_state state_{};
#else
  std::uint64_t held() const { return held_; }
  z_stream state_{};
  std::uint64_t held_ = 0;
  bool finished_ = false;
  bool between_ = false;
#endif
  int fd_;
  std::atomic<std::uint64_t>& read_;
  std::uint64_t filesize_;
  std::uint64_t limit_;
  ByteBuffer input_;
  std::uint64_t base_ = 0;       // the file byte of input_[0]
  std::uint64_t bufferend_ = 0;  // and the byte after what it holds
  std::size_t step_ = 0;         // the bytes the next read takes in
};

}  // namespace cgr::deflate
