// The members' headers and trailers are read here, and only the deflate
// data between them by isa-l (as raw deflate with its CRC-32 kept): so
// every byte of a member's frame is checked, and where one member ends and
// the next begins is known to the byte however the raw bytes arrive.
#include "main/stream/gzipdecoder.h"

#include <isa-l/igzip_lib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "main/stream/gzipframe.h"

namespace cgr {

// The inflater's state starts cleared (isal_inflate_init sets only some
// of it); the input buffer is always written before it is read.
struct GzipDecoder::State {
  inflate_state inflate{};
  std::uint8_t input[1 << 17];
};

GzipDecoder::GzipDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t text)
    : state_(std::make_unique_for_overwrite<State>()), raw_(std::move(raw)), offset_(offset) {
  text_ = text;
  isal_inflate_init(&state_->inflate);
}

GzipDecoder::~GzipDecoder() = default;

bool GzipDecoder::fillinput() {
  if (rawended_) return false;
  const long n = raw_(state_->input, sizeof state_->input);
  if (n <= 0) {
    rawended_ = true;
    if (n < 0) {
      // The system's reason with it: what the user can mend is no fault
      // of the data's.
      breakat("cannot be read", offset_, errno);
    }
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  offset_ += static_cast<std::uint64_t>(n);
  return true;
}

bool GzipDecoder::wouldwait() const { return pos_ == end_ && !rawended_ && !ended_; }

int GzipDecoder::nextbyte() {
  if (pos_ == end_ && !fillinput()) return -1;
  return state_->input[pos_++];
}

// Between members: the data ends, zero bytes pad it to its end (as tape
// and some tools pad files, and gzip takes them), or the next member's
// header starts, read and checked as gzip reads it.
bool GzipDecoder::readheader() {
  const std::uint64_t start = offset_ - (end_ - pos_);
  bool first = true;
  bool zeros = false;
  const gzipframe::Header header = gzipframe::readheader([&]() -> int {
    int c = nextbyte();
    if (first && c == 0) {
      while (c == 0) c = nextbyte();
      zeros = true;
    }
    first = false;
    return c;
  });
  if (zeros) {
    if (header == gzipframe::Header::ended && broken_.empty()) {
      ended_ = true;
    } else {
      breakat("holds bytes that are no gzip member", start);
    }
    return false;
  }
  switch (header) {
    case gzipframe::Header::ok:
      return true;
    case gzipframe::Header::nomember:
      breakat("holds bytes that are no gzip member", start);
      break;
    case gzipframe::Header::ended:
      breakat("ends inside a member header", offset_);
      break;
    case gzipframe::Header::failed:
      breakat("has a member header that fails its check", start);
      break;
  }
  return false;
}

// CRC-32 and length of the member's text, little-endian: 1 when they match,
// 0 when not, -1 when the data ends first. The inflater has
// taken up to eight bytes past the deflate data into its bit buffer: those
// start the trailer, after the bits that fill the last deflate byte.
int GzipDecoder::trailer() {
  const inflate_state& s = state_->inflate;
  const int taken = s.read_in_length > 0 ? s.read_in_length / 8 : 0;
  const std::uint64_t bits = taken > 0 ? s.read_in >> (s.read_in_length % 8) : 0;
  std::uint32_t words[2] = {0, 0};
  for (int i = 0; i < 8; ++i) {
    const int c = i < taken ? static_cast<int>((bits >> (8 * i)) & 0xff) : nextbyte();
    if (c < 0) return -1;
    words[i / 4] |= static_cast<std::uint32_t>(c) << (8 * (i % 4));
  }
  return words[0] == state_->inflate.crc && words[1] == membertext_ ? 1 : 0;
}

long GzipDecoder::read(std::uint8_t* to, std::size_t n) {
  inflate_state& s = state_->inflate;
  if (n > INT_MAX) n = INT_MAX;
  while (!ended_) {
    if (!inmember_) {
      // Between members: the data ends here, or the next member starts.
      if (pos_ == end_ && !fillinput()) break;
      if (!readheader()) break;
      isal_inflate_reset(&s);
      s.crc_flag = ISAL_GZIP_NO_HDR;
      inmember_ = true;
      membertext_ = 0;
    }
    s.next_in = state_->input + pos_;
    s.avail_in = static_cast<std::uint32_t>(end_ - pos_);
    s.next_out = to;
    s.avail_out = static_cast<std::uint32_t>(n);
    const int result = isal_inflate(&s);
    const std::size_t took = static_cast<std::size_t>(s.next_in - (state_->input + pos_));
    pos_ += took;
    const std::size_t got = n - s.avail_out;
    text_ += got;
    membertext_ += static_cast<std::uint32_t>(got);
    const std::uint64_t at =
        offset_ - (end_ - pos_) -
        static_cast<std::uint64_t>(s.read_in_length > 0 ? s.read_in_length / 8 : 0);
    if (result < 0) {
      breakat("is damaged", at);
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
      inmember_ = false;
      const int check = trailer();
      if (check < 0) breakat("ends inside a member", offset_);
      if (check == 0) breakat("fails its member's check", at);
    } else if (got == 0 && took == 0) {
      // All it was given is taken in: it wants more input.
      if (pos_ != end_) {
        breakat("is damaged", at);
      } else if (!fillinput()) {
        breakat("ends inside a member", offset_);
      }
    }
    if (got > 0) return static_cast<long>(got);
  }
  return end();
}

}  // namespace cgr
