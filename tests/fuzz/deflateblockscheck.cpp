// The check of the deflate block finder on raw bytes, against zlib: the
// first three bytes choose a stretch of bits, the rest are the data. Every
// bit of the stretch up to the one the finder gives is asked of zlib, which
// inflates raw from that bit as far as the finder's rule needs: a block
// there that is not the last and whose header zlib takes, dynamic, or
// stored with its padding bits zero and another block after it that is not
// the last and whose header zlib takes too, stored (its padding zero) or
// dynamic. The bit found must be the first such bit, and none must be in
// the stretch where the finder finds none. At each bit where a dynamic
// block's type stands, the finder's judgement of the header must be zlib's:
// taken, with the bit after it; cut short; or refused, where zlib refuses it
// too, then or on any bits that could follow.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "main/stream/gzip/deflate/deflateblocks.h"

namespace fuzzcheck {
namespace {

using cgr::deflate::Header;

unsigned bitat(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit) {
  return bit / 8 < size ? (bytes[bit / 8] >> (bit % 8)) & 1 : 0;
}

unsigned bitsat(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit, unsigned n) {
  unsigned v = 0;
  for (unsigned i = 0; i < n; ++i) v |= bitat(bytes, size, bit + i) << i;
  return v;
}

// The bits after a stored block's type, to the byte's end: zero, as the
// finder wants them (zlib passes over them).
bool paddingzero(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit) {
  for (std::uint64_t b = bit + 3; b % 8 != 0; ++b) {
    if (bitat(bytes, size, b) != 0) return false;
  }
  return true;
}

// zlib inflating raw deflate from any bit of some bytes: the bits of the
// start's byte after it primed, the bytes after it given whole. Each call
// stops at the end of a block's header (Z_TREES), or at the end of the
// block once its header is read.
class Zlib {
 public:
  Zlib() : out_(1 << 16) { ok_ = inflateInit2(&z_, -15) == Z_OK; }
  ~Zlib() { inflateEnd(&z_); }
  Zlib(const Zlib&) = delete;
  Zlib& operator=(const Zlib&) = delete;
  bool ready() const { return ok_; }

  void from(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit) {
    inflateReset(&z_);
    const std::size_t byte = static_cast<std::size_t>(bit / 8);
    const unsigned skip = static_cast<unsigned>(bit % 8);
    fed_ = byte;
    if (skip != 0 && byte < size) {
      inflatePrime(&z_, static_cast<int>(8 - skip), bytes[byte] >> skip);
      ++fed_;
    }
    z_.next_in = const_cast<Bytef*>(bytes + std::min(fed_, size));
    z_.avail_in = static_cast<uInt>(size - std::min(fed_, size));
  }

  // The bit after what zlib has used.
  std::uint64_t at() const {
    return 8 * (fed_ + z_.total_in) - static_cast<unsigned>(z_.data_type & 63);
  }

  // The next block's header: ok (at() after it), damaged, or short.
  Header header(bool& last) {
    const int r = step();
    last = (z_.data_type & 64) != 0;
    if (r == Z_DATA_ERROR) return Header::damaged;
    return (z_.data_type & 256) != 0 ? Header::ok : Header::short_;
  }
  // On through the block whose header was read: whether zlib got to its end.
  bool blockend() {
    for (;;) {
      const uLong before = z_.total_in;
      const int r = step();
      if (r == Z_DATA_ERROR || r == Z_STREAM_END) return false;
      if ((z_.data_type & 128) != 0) return true;
      if (z_.total_in == before && z_.avail_out != 0) return false;
    }
  }
  const char* message() const { return z_.msg != nullptr ? z_.msg : ""; }

 private:
  int step() {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    return inflate(&z_, Z_TREES);
  }

  z_stream z_{};
  bool ok_ = false;
  std::vector<std::uint8_t> out_;
  std::size_t fed_ = 0;
};

struct Start {
  bool found = false;
  // The header of a dynamic block's type at the bit, as zlib judges it.
  bool dynamic = false;
  Header header = Header::short_;
  std::uint64_t end = 0;
};

// Whether zlib agrees that a block the finder may give starts at `bit`.
Start zlibstart(Zlib& z, const std::uint8_t* bytes, std::size_t size, std::uint64_t bit) {
  Start s;
  const unsigned type = bitsat(bytes, size, bit + 1, 2);
  z.from(bytes, size, bit);
  bool last = false;
  const Header h = z.header(last);
  if (type == 2) {
    s.dynamic = true;
    s.header = h;
    s.end = z.at();
  }
  if (h != Header::ok || last || bit + 3 > 8 * size) return s;
  if (type == 2) {
    s.found = true;
    return s;
  }
  if (type != 0 || !paddingzero(bytes, size, bit)) return s;
  // A stored block: through it, then the next block's header.
  if (!z.blockend()) return s;
  const std::uint64_t next = z.at();
  const unsigned nexttype = bitsat(bytes, size, next + 1, 2);
  if (z.header(last) != Header::ok || last || next + 3 > 8 * size) return s;
  s.found = nexttype == 2 || (nexttype == 0 && paddingzero(bytes, size, next));
  return s;
}

// A header the finder refuses where zlib, on the bytes given, wants more:
// zlib must refuse it too on whatever could follow (zero bits, one bits).
bool refusedafterall(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit) {
  for (const std::uint8_t fill : {0x00, 0xff}) {
    std::vector<std::uint8_t> more(bytes + bit / 8, bytes + size);
    more.resize(more.size() + 2 * cgr::deflate::maxheaderbytes, fill);
    Zlib z;
    z.from(more.data(), more.size(), bit % 8);
    bool last = false;
    if (z.header(last) != Header::damaged) return false;
  }
  return true;
}

std::string fault(const char* what, std::uint64_t bit) {
  return std::string(what) + " at bit " + std::to_string(bit);
}

}  // namespace

std::string deflateblocks(const std::uint8_t* input, std::size_t inputsize) {
  if (inputsize < 3) return "";
  const std::uint8_t* bytes = input + 3;
  const std::size_t size = inputsize - 3;
  const std::uint64_t bits = 8 * static_cast<std::uint64_t>(size);
  const std::uint64_t from = (input[0] | input[1] << 8) % (bits + 1);
  const std::uint64_t to = from + 1 + 16 * static_cast<std::uint64_t>(input[2]);
  const std::uint64_t found = cgr::deflate::findblock(bytes, size, from, to);
  if (found < from || found > to || (found != to && found >= bits))
    return fault("a block found outside the bits asked", found);

  Zlib z;
  if (!z.ready()) return "";
  for (std::uint64_t bit = from; bit < std::min(to, bits) && bit <= found; ++bit) {
    const Start s = zlibstart(z, bytes, size, bit);
    if (bit < found && s.found) return fault("a block passed over that zlib finds", bit);
    if (bit == found && !s.found) return fault("a block found that zlib does not find", bit);
    if (!s.dynamic) continue;
    std::uint64_t end = 0;
    const Header h = cgr::deflate::checkdynamic(bytes, size, bit, end);
    if ((h == Header::ok) != (s.header == Header::ok))
      return fault(h == Header::ok ? "a dynamic header taken that zlib refuses"
                                   : "a dynamic header refused that zlib takes",
                   bit);
    if (h == Header::ok && end != s.end)
      return fault("a dynamic header ends where zlib's does not", bit);
    if (h == Header::short_ && s.header != Header::short_)
      return fault("a dynamic header cut short that zlib refuses", bit);
    if (h == Header::damaged && s.header == Header::short_ && !refusedafterall(bytes, size, bit))
      return fault("a dynamic header refused that zlib could take with more bits", bit);
  }
  return "";
}

}  // namespace fuzzcheck
