// The members' headers and trailers are read here, and only the deflate
// data between them by isa-l (as raw deflate with its CRC-32 kept): so
// every byte of a member's frame is checked, and where one member ends and
// the next begins is known to the byte however the raw bytes arrive.
#include "main/stream/gzip/gzipdecoder.h"

#include <isa-l/igzip_lib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "main/stream/gzip/gzipframe.h"

namespace cgr {

// Compressed bytes taken in at a time.
constexpr std::size_t inputbytes = 1 << 17;

// The inflater's state starts cleared (isal_inflate_init sets only some
// of it).
struct GzipDecoder::State {
  inflate_state inflate{};
};

GzipDecoder::GzipDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t text,
                         std::uint64_t known)
    : state_(std::make_unique<State>()), input_(std::move(raw), offset, inputbytes), known_(known) {
  text_ = text;
  isal_inflate_init(&state_->inflate);
}

GzipDecoder::~GzipDecoder() = default;

bool GzipDecoder::fillinput() {
  if (input_.ended()) return false;
  if (input_.fill()) return true;
  if (input_.failed()) {
    // The system's reason with it: what the user can mend is no fault
    // of the data's.
    breakat("cannot be read", input_.end(), input_.error());
  }
  return false;
}

bool GzipDecoder::wouldwait() const { return input_.size() == 0 && !input_.ended() && !ended_; }

int GzipDecoder::nextbyte() {
  if (input_.size() == 0 && !fillinput()) return -1;
  const int c = input_.data()[0];
  input_.use(1);
  return c;
}

// Between members: the data ends, zero bytes pad it to its end (as tape
// and some tools pad files, and gzip takes them), or the next member's
// header starts, read and checked as gzip reads it.
bool GzipDecoder::readheader() {
  const std::uint64_t start = input_.at();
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
      breakat("ends inside a member header", input_.end());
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
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) {
    const int c = i < taken ? static_cast<int>((bits >> (8 * i)) & 0xff) : nextbyte();
    if (c < 0) return -1;
    bytes[i] = static_cast<std::uint8_t>(c);
  }
  const gzipframe::Trailer trailer = gzipframe::readtrailer(bytes);
  return trailer.crc == state_->inflate.crc && trailer.length == membertext_ ? 1 : 0;
}

long GzipDecoder::read(std::uint8_t* to, std::size_t n) {
  inflate_state& s = state_->inflate;
  if (n > INT_MAX) n = INT_MAX;
  while (!ended_) {
    if (!inmember_) {
      // Between members: the data ends here, or the next member starts.
      if (input_.size() == 0 && !fillinput()) break;
      if (!readheader()) break;
      isal_inflate_reset(&s);
      s.crc_flag = ISAL_GZIP_NO_HDR;
      inmember_ = true;
      membertext_ = 0;
    }
    // isa-l takes its input as not const, and reads it only.
    const std::uint8_t* in = input_.data();
    s.next_in = const_cast<std::uint8_t*>(in);
    s.avail_in = static_cast<std::uint32_t>(input_.size());
    s.next_out = to;
    s.avail_out = static_cast<std::uint32_t>(n);
    const int result = isal_inflate(&s);
    const std::size_t took = static_cast<std::size_t>(s.next_in - in);
    input_.use(took);
    const std::size_t got = n - s.avail_out;
    text_ += got;
    membertext_ += static_cast<std::uint32_t>(got);
    const std::uint64_t at =
        input_.at() - static_cast<std::uint64_t>(s.read_in_length > 0 ? s.read_in_length / 8 : 0);
    if (result < 0) {
      breakat("is damaged", at);
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
      inmember_ = false;
      const int check = trailer();
      if (check < 0) breakat("ends inside a member", input_.end());
      if (check == 0) breakat("fails its member's check", at);
    } else if (got == 0 && took == 0) {
      // All it was given is taken in: it wants more input.
      if (input_.size() > 0) {
        breakat("is damaged", at);
      } else if (!fillinput()) {
        breakat("ends inside a member", input_.end());
      }
    }
    if (got > 0) return static_cast<long>(got);
  }
  if (broken_.empty() && text_ < known_) breakat("ends inside a member", input_.end());
  return end();
}

}  // namespace cgr
