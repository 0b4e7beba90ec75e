/*
 * Runs isa-l's raw inflater over a stretch of a file that can begin inside a byte. start() sets
 * the position, limit() bounds the input, and inflate() calls fill() whenever the input runs out.
 * The three share next_in and base_, from which fed() and bit() work out the file position, so
 * both must move together.
 */
#include "main/stream/gzip/deflate/windowinflater.h"

#include <cstring>

#include "main/stream/rawreads.h"

namespace cgr::deflate {
Inflater::Inflater(int fd, std::uint64_t filesize, std::atomic<std::uint64_t>& read)
    : fd_(fd), read_(read), filesize_(filesize), limit_(filesize), input_(inputbytes) {}

void Inflater::start(std::uint64_t bit, bool unknownwindow) {
  isal_inflate_init(&state_);
  step_ = firstinput;
  state_.crc_flag = 0;
  if (unknownwindow) {
    std::uint8_t dictionary[window];
    std::memset(dictionary, unknown, sizeof dictionary);
    isal_inflate_set_dict(&state_, dictionary, sizeof dictionary);
  }
  // A start inside the input read already (the next of many small
  // members) takes it from there; any other reads anew.
  const std::uint64_t byte = bit >> 3;
  if (byte >= base_ && byte < bufferend_) {
    state_.next_in = input_.data() + (byte - base_);
    // A limit already behind `byte` gives 0 here, where a plain difference would wrap.
    state_.avail_in =
        static_cast<std::uint32_t>(std::min(bufferend_, std::max(limit_, byte)) - byte);
  } else {
    // An empty buffer placed at `byte` makes fed() return it, so the next fill() reads from there.
    base_ = bufferend_ = byte;
    state_.next_in = input_.data();
    state_.avail_in = 0;
  }
  if ((bit & 7) != 0 && (state_.avail_in > 0 || fill())) {
    // The first byte's bits from `bit` on.
    state_.read_in = *state_.next_in >> (bit & 7);
    // For bit 13, byte 1 is shifted by 5 and 3 bits are held; bit() then gives 8 * 2 - 3 = 13.
    state_.read_in_length = static_cast<std::int32_t>(8 - (bit & 7));
    ++state_.next_in;
    --state_.avail_in;
  }
}

void Inflater::limit(std::uint64_t byte) {
  limit_ = std::min(byte, filesize_);
  const std::uint64_t at = fed();
  if (at + state_.avail_in > limit_) {
    state_.avail_in = static_cast<std::uint32_t>(limit_ > at ? limit_ - at : 0);
  }
}

long Inflater::inflate(std::uint8_t* out, std::size_t n) {
  state_.next_out = out;
  state_.avail_out = static_cast<std::uint32_t>(n);
  for (;;) {
    if (state_.avail_in == 0) fill();
    const std::uint32_t inbefore = state_.avail_in;
    const std::uint32_t outbefore = state_.avail_out;
    const std::int32_t bitsbefore = state_.read_in_length;
    if (isal_inflate(&state_) < 0) return -1;
    if (state_.avail_out == 0 || finished()) break;
    // Without input, output or bits moving, another round would loop forever at the limit.
    if (state_.avail_in == inbefore && state_.avail_out == outbefore &&
        state_.read_in_length == bitsbefore)
      break;
  }
  return static_cast<long>(n - state_.avail_out);
}

}  // namespace cgr::deflate
