// The inflater of windowinflater.h through zlib, for a build without
// isa-l: raw deflate (inflateInit2 with -15), a window of unknown bytes as
// its dictionary, and a start inside a byte primed with that byte's bits
// from there on (inflatePrime). zlib is asked to stop at every block's end
// (Z_BLOCK), where what it has used is known to the bit: there a reading
// that meets the limit stops too, before the next block's header, so that
// the chain check finds it exactly where the next chunk's block starts.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "main/stream/gzip/deflate/windowinflater.h"
#include "main/stream/rawreads.h"

namespace cgr::deflate {
namespace {

// What zlib's data_type says after inflate(): the bits it holds of the
// input taken, whether it is in the stream's last block, and whether it
// stopped at a block's end.
constexpr int heldbits = 63;
constexpr int lastblock = 64;
constexpr int blockend = 128;

}  // namespace

// Where zlib cannot start for want of memory, every inflate() fails, and
// the pieces are read again by the gzip reader, which says so.
Inflater::Inflater(int fd, std::uint64_t filesize, std::atomic<std::uint64_t>& read)
    : fd_(fd), read_(read), filesize_(filesize), limit_(filesize), input_(inputbytes) {
  inflateInit2(&state_, -MAX_WBITS);
}

Inflater::~Inflater() { inflateEnd(&state_); }

void Inflater::start(std::uint64_t bit, bool unknownwindow) {
  inflateReset(&state_);
  step_ = firstinput;
  held_ = 0;
  finished_ = false;
  between_ = false;
  if (unknownwindow) {
    std::uint8_t dictionary[window];
    std::memset(dictionary, unknown, sizeof dictionary);
    inflateSetDictionary(&state_, dictionary, sizeof dictionary);
  }
  // A start inside the input read already (the next of many small
  // members) takes it from there; any other reads anew.
  const std::uint64_t byte = bit >> 3;
  if (byte >= base_ && byte < bufferend_) {
    state_.next_in = input_.data() + (byte - base_);
    state_.avail_in = static_cast<uInt>(std::min(bufferend_, std::max(limit_, byte)) - byte);
  } else {
    base_ = bufferend_ = byte;
    state_.next_in = input_.data();
    state_.avail_in = 0;
  }
  if ((bit & 7) != 0 && (state_.avail_in > 0 || fill())) {
    // The first byte's bits from `bit` on.
    const int bits = static_cast<int>(8 - (bit & 7));
    inflatePrime(&state_, bits, *state_.next_in >> (bit & 7));
    held_ = static_cast<std::uint64_t>(bits);
    ++state_.next_in;
    --state_.avail_in;
  }
}

void Inflater::limit(std::uint64_t byte) {
  limit_ = std::min(byte, filesize_);
  const std::uint64_t at = fed();
  if (at + state_.avail_in > limit_) {
    state_.avail_in = static_cast<uInt>(limit_ > at ? limit_ - at : 0);
  }
}

long Inflater::inflate(std::uint8_t* out, std::size_t n) {
  state_.next_out = out;
  state_.avail_out = static_cast<uInt>(n);
  while (!finished_) {
    if (state_.avail_in == 0) fill();
    // At a block's end with no more input: the next header is left alone,
    // so that where the block ended stays known.
    if (between_ && state_.avail_in == 0) break;
    const uInt inbefore = state_.avail_in;
    const uInt outbefore = state_.avail_out;
    const std::uint64_t heldbefore = held_;
    const int result = ::inflate(&state_, Z_BLOCK);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return -1;
    held_ = static_cast<std::uint64_t>(state_.data_type & heldbits);
    finished_ = result == Z_STREAM_END;
    between_ = !finished_ && (state_.data_type & (blockend | lastblock)) == blockend;
    // The last block's end: the stream's end, which zlib says on the next
    // call, taking no input.
    if ((state_.data_type & (blockend | lastblock)) == (blockend | lastblock)) continue;
    if (state_.avail_out == 0) break;
    if (state_.avail_in == inbefore && state_.avail_out == outbefore && held_ == heldbefore) break;
  }
  return static_cast<long>(n - state_.avail_out);
}

}  // namespace cgr::deflate
