#include "main/stream/gzip/deflate/deflateblocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cgr::deflate {
namespace {

// The 64 bits at bytes[byte..], the first byte lowest; zero bits past size.
std::uint64_t load64(const std::uint8_t* bytes, std::size_t size, std::uint64_t byte) {
  std::uint64_t v = 0;
  if (byte + 8 <= size) {
    std::memcpy(&v, bytes + byte, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }
  for (std::uint64_t i = 0; byte + i < size && i < 8; ++i)
    v |= static_cast<std::uint64_t>(bytes[byte + i]) << (8 * i);
  return v;
}

// Bits of bytes[0..size) from a bit on, low bit first; reads past the end
// give zero bits and set `over`.
class Bits {
 public:
  Bits(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit)
      : bytes_(bytes), size_(size), bit_(bit) {}
  unsigned take(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++bit_) {
      const std::uint64_t byte = bit_ >> 3;
      if (byte >= size_) {
        over_ = true;
        continue;
      }
      v |= static_cast<unsigned>((bytes_[byte] >> (bit_ & 7)) & 1) << i;
    }
    return v;
  }
  std::uint64_t at() const { return bit_; }
  bool over() const { return over_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::uint64_t bit_;
  bool over_ = false;
};

// What zlib's table builder says of a code given by its lengths: -1 for
// over-subscribed, 1 for incomplete, 0 for complete; `longest` is the
// longest length used.
int kraft(const std::uint8_t* lengths, unsigned n, unsigned maxlength, unsigned& longest) {
  unsigned count[16] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  longest = 0;
  for (unsigned l = 1; l <= maxlength; ++l) {
    if (count[l] != 0) longest = l;
  }
  int left = 1;
  for (unsigned l = 1; l <= maxlength; ++l) {
    left <<= 1;
    left -= static_cast<int>(count[l]);
    if (left < 0) return -1;
  }
  return left > 0 ? 1 : 0;
}

// A canonical decoder of the code length code, one bit at a time: it is
// short (at most 7 bits), and only read in headers.
struct LengthCode {
  unsigned count[8] = {};
  unsigned symbols[19] = {};
  explicit LengthCode(const std::uint8_t* lengths) {
    unsigned offsets[8] = {};
    for (unsigned i = 0; i < 19; ++i) ++count[lengths[i]];
    count[0] = 0;
    for (unsigned l = 1; l < 8; ++l) offsets[l] = offsets[l - 1] + count[l - 1];
    for (unsigned i = 0; i < 19; ++i) {
      if (lengths[i] != 0) symbols[offsets[lengths[i]]++] = i;
    }
  }
  int decode(Bits& bits) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned l = 1; l < 8; ++l) {
      code |= static_cast<int>(bits.take(1));
      const int n = static_cast<int>(count[l]);
      if (code - n < first) return static_cast<int>(symbols[index + (code - first)]);
      index += n;
      first += n;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

constexpr unsigned lengthorder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

bool storedat(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit, std::uint64_t& end) {
  // BFINAL 0, BTYPE 00, zero bits to the byte's end, then LEN and NLEN.
  Bits bits(bytes, size, bit);
  if (bits.take(3) != 0) return false;
  const unsigned pad = static_cast<unsigned>((8 - (bits.at() & 7)) & 7);
  if (bits.take(pad) != 0) return false;
  const unsigned len = bits.take(16);
  const unsigned nlen = bits.take(16);
  if (bits.over() || (len ^ 0xffff) != nlen) return false;
  end = bits.at() + 8 * static_cast<std::uint64_t>(len);
  return true;
}

bool dynamicat(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit) {
  Bits bits(bytes, size, bit);
  if (bits.take(3) != 4) return false;  // BFINAL 0, BTYPE 10
  std::uint64_t end = 0;
  return checkdynamic(bytes, size, bit, end) == Header::ok;
}

}  // namespace

Header checkdynamic(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit,
                    std::uint64_t& end) {
  Bits bits(bytes, size, bit + 3);
  const unsigned hlit = bits.take(5) + 257;
  const unsigned hdist = bits.take(5) + 1;
  const unsigned hclen = bits.take(4) + 4;
  if (hlit > 286 || hdist > 30) return bits.over() ? Header::short_ : Header::damaged;
  std::uint8_t codelengths[19] = {};
  for (unsigned i = 0; i < hclen; ++i)
    codelengths[lengthorder[i]] = static_cast<std::uint8_t>(bits.take(3));
  if (bits.over()) return Header::short_;
  unsigned longest = 0;
  // The code length code must be complete.
  if (kraft(codelengths, 19, 7, longest) != 0) return Header::damaged;
  const LengthCode code(codelengths);
  std::uint8_t lengths[286 + 30] = {};
  for (unsigned n = 0; n < hlit + hdist;) {
    const int symbol = code.decode(bits);
    if (bits.over()) return Header::short_;
    if (symbol < 16) {
      lengths[n++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    unsigned repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (n == 0) return Header::damaged;
      value = lengths[n - 1];
      repeat = 3 + bits.take(2);
    } else if (symbol == 17) {
      repeat = 3 + bits.take(3);
    } else {
      repeat = 11 + bits.take(7);
    }
    if (bits.over()) return Header::short_;
    if (n + repeat > hlit + hdist) return Header::damaged;
    std::fill(lengths + n, lengths + n + repeat, value);
    n += repeat;
  }
  // The end-of-block code must be there; each code complete, but for one
  // of a single code of length 1 (and a distance code with none at all).
  if (lengths[256] == 0) return Header::damaged;
  const int literals = kraft(lengths, hlit, 15, longest);
  if (literals < 0 || (literals > 0 && longest != 1)) return Header::damaged;
  const int distances = kraft(lengths + hlit, hdist, 15, longest);
  if (distances < 0 || (distances > 0 && longest > 1)) return Header::damaged;
  end = bits.at();
  return Header::ok;
}

namespace {

// The weights of four code length code lengths of 3 bits each (12 bits),
// 2^(7 - length) for each length that is not 0: the code is complete where
// the weights of all 19 add up to 2^7.
struct Weights {
  std::uint16_t of[1 << 12];
  constexpr Weights() : of() {
    for (unsigned v = 0; v < (1u << 12); ++v) {
      unsigned sum = 0;
      for (unsigned i = 0; i < 4; ++i) {
        const unsigned length = (v >> (3 * i)) & 7;
        if (length != 0) sum += 1u << (7 - length);
      }
      of[v] = static_cast<std::uint16_t>(sum);
    }
  }
};
constexpr Weights weights;

// Whether the bits of w (from a block's first bit on, zero past the data)
// could start a dynamic block's header: its counts in range and its code
// length code complete, as checkdynamic would find them. Most bits that
// start with a dynamic block's three are turned away here, from a word or
// two, before checkdynamic reads any bit by bit.
bool dynamiclooks(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit, std::uint64_t w) {
  if (((w >> 3) & 31) > 29 || ((w >> 8) & 31) > 29) return false;
  const unsigned hclen = static_cast<unsigned>((w >> 13) & 15) + 4;
  // 19 lengths of 3 bits from bit 17: at most 57 bits, all in one word.
  const std::uint64_t at = bit + 17;
  const std::uint64_t lengths =
      (load64(bytes, size, at >> 3) >> (at & 7)) & ((std::uint64_t{1} << (3 * hclen)) - 1);
  unsigned sum = 0;
  for (unsigned i = 0; i < 60; i += 12) sum += weights.of[(lengths >> i) & 0xfff];
  return sum == 128;
}

// Whether they could start a stored block: zero bits to the byte's end,
// then a LEN that is the complement of its NLEN.
bool storedlooks(std::uint64_t bit, std::uint64_t w) {
  const unsigned pad = static_cast<unsigned>((8 - ((bit + 3) & 7)) & 7);
  if (((w >> 3) & ((1u << pad) - 1)) != 0) return false;
  const std::uint64_t lengths = w >> (3 + pad);
  return ((lengths & 0xffff) ^ 0xffff) == ((lengths >> 16) & 0xffff);
}

}  // namespace

std::uint64_t findblock(const std::uint8_t* bytes, std::size_t size, std::uint64_t from,
                        std::uint64_t to, std::uint64_t* needed) {
  if (needed != nullptr) *needed = 0;
  for (std::uint64_t byte = from >> 3; byte < size && 8 * byte < to; ++byte) {
    if (needed != nullptr && byte + maxheaderbytes > size) {
      // A dynamic block's header from here might run past the bytes.
      *needed = byte + maxheaderbytes;
      return std::max(8 * byte, from);
    }
    // The byte's bits and the 56 after them; a block that is not the last
    // starts with BFINAL 0 and BTYPE 10 (dynamic) or 00 (stored), both with
    // two 0 bits first: the bits that start with them.
    const std::uint64_t word = load64(bytes, size, byte);
    unsigned starts = static_cast<unsigned>(~word & ~(word >> 1)) & 0xff;
    while (starts != 0) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      const std::uint64_t bit = 8 * byte + k;
      if (bit < from || bit >= to) continue;
      const std::uint64_t w = word >> k;
      if ((w & 7) == 4) {
        if (dynamiclooks(bytes, size, bit, w) && dynamicat(bytes, size, bit)) return bit;
      } else if (storedlooks(bit, w)) {
        std::uint64_t next = 0;
        std::uint64_t after = 0;
        if (!storedat(bytes, size, bit, next)) continue;
        if (needed != nullptr && (next >> 3) + maxheaderbytes > size) {
          // The block after it lies past the bytes.
          *needed = (next >> 3) + maxheaderbytes;
          return bit;
        }
        if (dynamicat(bytes, size, next) || storedat(bytes, size, next, after)) return bit;
      }
    }
  }
  return to;
}

}  // namespace cgr::deflate
