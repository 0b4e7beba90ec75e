// The members' headers and trailers are read here, and only the deflate
// data between them by the inflater (as raw deflate with its CRC-32 kept):
// so every byte of a member's frame is checked, and where one member ends
// and the next begins is known to the byte however the raw bytes arrive.
// The inflater is isa-l's or, in a build without isa-l, zlib's; the State
// below is the one of the two that is built, so nothing of the choice is
// left to run.
#include "main/stream/gzip/gzipdecoder.h"

#if CGR_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "main/stream/gzip/gzipframe.h"

namespace cgr {

// Compressed bytes taken in at a time.
constexpr std::size_t inputbytes = 1 << 17;

#if CGR_ISAL
// The inflater's state starts cleared (isal_inflate_init sets only some
// of it).
struct GzipDecoder::State {
  inflate_state inflate{};

  State() { isal_inflate_init(&inflate); }
  // A member's deflate data from its start.
  void member() {
    isal_inflate_reset(&inflate);
    inflate.crc_flag = ISAL_GZIP_NO_HDR;
  }
  // Inflates in[0..*took) into out[0..*got): sets both to what was used and
  // made, and gives a negative number for damaged data.
  int run(const std::uint8_t* in, std::size_t& took, std::uint8_t* out, std::size_t& got) {
    // isa-l takes its input as not const, and reads it only.
    inflate.next_in = const_cast<std::uint8_t*>(in);
    inflate.avail_in = static_cast<std::uint32_t>(took);
    inflate.next_out = out;
    inflate.avail_out = static_cast<std::uint32_t>(got);
    const int result = isal_inflate(&inflate);
    took = static_cast<std::size_t>(inflate.next_in - in);
    got -= inflate.avail_out;
    return result;
  }
  bool finished() const { return inflate.block_state == ISAL_BLOCK_FINISH; }
  // Whole bytes taken in past what was used: the inflater has taken up to
  // eight bytes past the deflate data into its bit buffer, after the bits
  // that fill the last deflate byte.
  int held() const { return inflate.read_in_length > 0 ? inflate.read_in_length / 8 : 0; }
  int heldbyte(int i) const {
    return static_cast<int>(((inflate.read_in >> (inflate.read_in_length % 8)) >> (8 * i)) & 0xff);
  }
  std::uint32_t crc() const { return inflate.crc; }
};
#else
// zlib's raw inflater takes in no byte past the deflate data, and the
// CRC-32 of the text is kept here.
struct GzipDecoder::State {
  z_stream inflate{};
  bool ready = false;
  bool ended = false;
  std::uint32_t textcrc = 0;

  State() { ready = inflateInit2(&inflate, -MAX_WBITS) == Z_OK; }
  ~State() {
    if (ready) inflateEnd(&inflate);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  void member() {
    if (ready) inflateReset(&inflate);
    ended = false;
    textcrc = 0;
  }
  int run(const std::uint8_t* in, std::size_t& took, std::uint8_t* out, std::size_t& got) {
    if (!ready) return Z_MEM_ERROR;
    inflate.next_in = const_cast<std::uint8_t*>(in);
    inflate.avail_in = static_cast<uInt>(took);
    inflate.next_out = out;
    inflate.avail_out = static_cast<uInt>(got);
    const int result = ::inflate(&inflate, Z_NO_FLUSH);
    took = static_cast<std::size_t>(inflate.next_in - in);
    got -= inflate.avail_out;
    textcrc = gzipframe::crc32(textcrc, out, got);
    if (result == Z_STREAM_END) ended = true;
    return result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR ? 0 : -1;
  }
  bool finished() const { return ended; }
  int held() const { return 0; }
  int heldbyte(int) const { return 0; }
  std::uint32_t crc() const { return textcrc; }
};
#endif

GzipDecoder::GzipDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t text,
                         std::uint64_t known)
    : state_(std::make_unique<State>()), input_(std::move(raw), offset, inputbytes), known_(known) {
  text_ = text;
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
  bool toend = false;  // the zeros run to the data's end
  const gzipframe::Header header = gzipframe::readheader([&]() -> int {
    int c = nextbyte();
    if (first && c == 0) {
      while (c == 0) c = nextbyte();
      zeros = true;
      toend = c < 0;
    }
    first = false;
    return c;
  });
  if (zeros) {
    // Anything after them, even the start of a header cut short, is no
    // padding.
    if (toend && broken_.empty()) {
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
// 0 when not, -1 when the data ends first. The bytes the inflater took in
// past the deflate data start the trailer.
int GzipDecoder::trailer() {
  const int taken = state_->held();
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) {
    const int c = i < taken ? state_->heldbyte(i) : nextbyte();
    if (c < 0) return -1;
    bytes[i] = static_cast<std::uint8_t>(c);
  }
  const gzipframe::Trailer trailer = gzipframe::readtrailer(bytes);
  return trailer.crc == state_->crc() && trailer.length == membertext_ ? 1 : 0;
}

long GzipDecoder::read(std::uint8_t* to, std::size_t n) {
  State& s = *state_;
  if (n > INT_MAX) n = INT_MAX;
  while (!ended_) {
    if (!inmember_) {
      // Between members: the data ends here, or the next member starts.
      if (input_.size() == 0 && !fillinput()) break;
      if (!readheader()) break;
      s.member();
      inmember_ = true;
      membertext_ = 0;
    }
    std::size_t took = input_.size();
    std::size_t got = n;
    const int result = s.run(input_.data(), took, to, got);
    input_.use(took);
    text_ += got;
    membertext_ += static_cast<std::uint32_t>(got);
    const std::uint64_t at = input_.at() - static_cast<std::uint64_t>(s.held());
    if (result < 0) {
      breakat("is damaged", at);
    } else if (s.finished()) {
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
