// The deflate block finder: a stored or dynamic block that is not the last
// found at the bit it starts at, whatever bits lie before and after it; a
// start that does not check out passed over; and a dynamic block's header
// judged as zlib judges it, one rule at a time and against zlib itself.
#include "main/stream/gzip/deflate/deflateblocks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/randomtext.h"

namespace {

using cgr::deflate::checkdynamic;
using cgr::deflate::findblock;
using cgr::deflate::Header;
using Bytes = std::vector<std::uint8_t>;

// Bits written low bit first, as deflate packs them.
class BitStream {
 public:
  void bit(unsigned b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (b & 1) << (bits_ % 8));
    ++bits_;
  }
  // The n low bits of value, its low bit first.
  void put(std::uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit(static_cast<unsigned>(value >> i) & 1);
  }
  // A Huffman code of `length` bits: its most significant bit first.
  void code(unsigned value, unsigned length) {
    for (unsigned i = length; i-- > 0;) bit((value >> i) & 1);
  }
  void align() {
    while (bits_ % 8 != 0) bit(0);
  }
  // Bits [from, to) of bytes, as they are.
  void copy(const Bytes& bytes, std::uint64_t from, std::uint64_t to) {
    if (bits_ % 8 == 0 && from % 8 == 0) {
      // Whole bytes as they are, then the bits left.
      bytes_.insert(bytes_.end(), bytes.begin() + static_cast<long>(from / 8),
                    bytes.begin() + static_cast<long>(to / 8));
      bits_ += to / 8 * 8 - from;
      from = to / 8 * 8;
    }
    for (std::uint64_t i = from; i < to; ++i) bit((bytes[i / 8] >> (i % 8)) & 1);
  }
  void copy(const Bytes& bytes) { copy(bytes, 0, 8 * bytes.size()); }
  void random(std::mt19937& random, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) bit(random() & 1);
  }
  std::uint64_t size() const { return bits_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::uint64_t bits_ = 0;
};

// n random bits that no block but the last can start at, nor at the bit
// after them: both kinds start with two zero bits (BFINAL 0, then BTYPE's
// low bit), and these never have two zeros in a row and end with a one.
void harmless(BitStream& out, std::mt19937& random, std::uint64_t n) {
  unsigned last = 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    last = last == 0 || i + 1 == n ? 1 : random() & 1;
    out.bit(last);
  }
}

Bytes randombytes(std::mt19937& random, std::size_t n) {
  Bytes b(n);
  for (std::uint8_t& c : b) c = static_cast<std::uint8_t>(random());
  return b;
}

// Text deflated raw and flushed but not finished: its blocks, none the last,
// then the empty stored block of the flush.
Bytes flushed(const std::string& text, int strategy = Z_DEFAULT_STRATEGY, int level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(text.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

unsigned blocktype(const Bytes& bytes, std::uint64_t bit) {
  const auto at = [&](std::uint64_t b) { return (bytes[b / 8] >> (b % 8)) & 1; };
  return static_cast<unsigned>(at(bit + 1) | at(bit + 2) << 1);
}

std::uint64_t findin(const Bytes& bytes, std::uint64_t from, std::uint64_t to) {
  return findblock(bytes.data(), bytes.size(), from, to);
}

// What zlib makes of the header of a dynamic block at bit `bit` of bytes:
// the whole bytes from there on, the block's first three bits made those of
// a dynamic block that is not the last, inflated raw up to the end of the
// block's header (Z_TREES).
struct Verdict {
  Header header;
  std::uint64_t end = 0;
};
Verdict zlibheader(const Bytes& bytes, std::uint64_t bit) {
  const unsigned shift = bit % 8;
  const std::size_t from = bit / 8;
  Bytes in((8 * bytes.size() - bit) / 8);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<std::uint8_t>(bytes[from + i] >> shift |
                                      (shift != 0 ? bytes[from + i + 1] << (8 - shift) : 0));
  }
  in[0] = static_cast<std::uint8_t>((in[0] & ~7) | 4);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::uint8_t out[16];
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  const int r = inflate(&z, Z_TREES);
  Verdict v{Header::short_};
  if (r == Z_DATA_ERROR) {
    v.header = Header::damaged;
  } else if (r == Z_OK && (z.data_type & 256) != 0) {
    v.header = Header::ok;
    v.end = bit + 8 * z.total_in - static_cast<unsigned>(z.data_type & 63);
  }
  inflateEnd(&z);
  return v;
}

const char* name(Header h) {
  return h == Header::ok ? "ok" : h == Header::damaged ? "damaged" : "short";
}

std::string genometext(std::mt19937& random, std::size_t n) { return lines(genome(random, n), 60); }

// Stored blocks: BFINAL, BTYPE 00, zero bits to the byte's end, LEN, NLEN.
void stored(BitStream& out, const Bytes& data, bool last = false) {
  out.put(last ? 1 : 0, 1);
  out.put(0, 2);
  out.align();
  out.put(data.size(), 16);
  out.put(~data.size() & 0xffff, 16);
  for (const std::uint8_t b : data) out.put(b, 8);
}

TEST(DeflateBlocks, AStoredBlockIsFoundAtEveryBit) {
  std::mt19937 random(1951);
  const Bytes dynamic = flushed(genometext(random, 4000));
  ASSERT_EQ(blocktype(dynamic, 0), 2u);
  for (const std::uint64_t offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 32, 63, 64, 69, 1001}) {
    for (const std::size_t length : {0, 1, 300}) {
      for (const bool thendynamic : {false, true}) {
        const std::string what = "at bit " + std::to_string(offset) + ", LEN " +
                                 std::to_string(length) +
                                 (thendynamic ? ", a dynamic block after" : ", a stored after");
        BitStream s;
        harmless(s, random, offset);
        stored(s, randombytes(random, length));
        if (thendynamic) {
          s.copy(dynamic);
        } else {
          stored(s, randombytes(random, 20));
        }
        s.copy(randombytes(random, 64));
        EXPECT_EQ(findin(s.bytes(), 0, s.size()), offset) << what;
        EXPECT_EQ(findin(s.bytes(), offset, offset + 1), offset) << what;
        // Nothing before it, where the search ends before it.
        EXPECT_EQ(findin(s.bytes(), 0, offset), offset) << what;
      }
    }
  }
}

TEST(DeflateBlocks, ADynamicBlockIsFoundWhereItStarts) {
  std::mt19937 random(1952);
  std::string text = genometext(random, 30000);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + random() % 20);
  for (const std::string* t : {&text, &bytes}) {
    const Bytes block = flushed(*t);
    ASSERT_EQ(blocktype(block, 0), 2u);
    for (const std::uint64_t offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 63, 64, 65, 777}) {
      BitStream s;
      harmless(s, random, offset);
      s.copy(block);
      s.copy(randombytes(random, 16));
      EXPECT_EQ(findin(s.bytes(), 0, s.size()), offset) << "at bit " << offset;
      EXPECT_EQ(findin(s.bytes(), offset, offset + 1), offset) << "at bit " << offset;
    }
  }
}

// Each block zlib writes, at the bit zlib finds it at: found where it is not
// the last and is dynamic, or stored with another stored or dynamic block
// that is not the last after it; passed over where it is fixed or the last.
TEST(DeflateBlocks, ZlibsBlocksAreFoundWhereTheyCheckOut) {
  std::mt19937 random(1953);
  struct Part {
    std::string text;
    int level;
    int strategy;
  };
  std::string noise(6000, ' ');
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<Part> parts = {
      {genometext(random, 150000), 6, Z_DEFAULT_STRATEGY},  // dynamic, several
      {noise, 6, Z_DEFAULT_STRATEGY},                       // stored
      {genometext(random, 3000), 6, Z_FIXED},               // fixed
      {genometext(random, 5000), 0, Z_DEFAULT_STRATEGY},    // stored
      {genometext(random, 5000), 0, Z_DEFAULT_STRATEGY},    // stored after stored
      {genometext(random, 20000), 9, Z_HUFFMAN_ONLY},       // dynamic
      {genometext(random, 100), 1, Z_DEFAULT_STRATEGY},     // fixed or dynamic
      {noise.substr(0, 300), 6, Z_DEFAULT_STRATEGY},        // stored, then the last block
  };
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes raw(1 << 20);
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  for (const Part& p : parts) {
    ASSERT_EQ(deflateParams(&z, p.level, p.strategy), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.text.data()));
    z.avail_in = static_cast<uInt>(p.text.size());
    // Z_BLOCK: the block ends where it does, not at a byte.
    ASSERT_EQ(deflate(&z, Z_BLOCK), Z_OK);
    ASSERT_EQ(z.avail_in, 0u);
  }
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  raw.resize(z.total_out);
  deflateEnd(&z);

  // Where each block starts, from zlib inflating it a block at a time.
  std::vector<std::uint64_t> starts = {0};
  z_stream in{};
  ASSERT_EQ(inflateInit2(&in, -15), Z_OK);
  in.next_in = raw.data();
  in.avail_in = static_cast<uInt>(raw.size());
  Bytes out(1 << 16);
  for (int r = Z_OK; r == Z_OK;) {
    in.next_out = out.data();
    in.avail_out = static_cast<uInt>(out.size());
    r = inflate(&in, Z_BLOCK);
    ASSERT_TRUE(r == Z_OK || r == Z_STREAM_END) << r;
    const std::uint64_t at = 8 * in.total_in - static_cast<unsigned>(in.data_type & 63);
    if (r == Z_OK && (in.data_type & 128) != 0 && at != starts.back()) starts.push_back(at);
  }
  inflateEnd(&in);

  const auto last = [&](std::uint64_t b) { return (raw[b / 8] >> (b % 8)) & 1; };
  unsigned kinds[4] = {};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::uint64_t b = starts[i];
    const unsigned type = blocktype(raw, b);
    ++kinds[type];
    bool found = !last(b) && type == 2;
    if (!last(b) && type == 0 && i + 1 < starts.size()) {
      const unsigned next = blocktype(raw, starts[i + 1]);
      found = !last(starts[i + 1]) && (next == 0 || next == 2);
    }
    EXPECT_EQ(findin(raw, b, b + 1), found ? b : b + 1)
        << "block " << i << " at bit " << b << ", type " << type << (last(b) ? ", the last" : "");
  }
  // The stream holds every kind, and blocks that are not at a byte.
  EXPECT_GE(kinds[0], 3u);
  EXPECT_GE(kinds[1], 1u);
  EXPECT_GE(kinds[2], 3u);
  EXPECT_NE(std::count_if(starts.begin(), starts.end(), [](std::uint64_t b) { return b % 8 != 0; }),
            0);
}

TEST(DeflateBlocks, AStartThatDoesNotCheckOutIsPassedOver) {
  std::mt19937 random(1954);
  const Bytes dynamic = flushed(genometext(random, 4000));
  const Bytes fixed = flushed(genometext(random, 4000), Z_FIXED);
  ASSERT_EQ(blocktype(fixed, 0), 1u);
  // Each writes its block at the stream's end, or says it cannot at this
  // bit; random bytes follow it.
  using Write = std::function<bool(BitStream&)>;
  const auto data = randombytes(random, 40);
  const std::vector<std::pair<const char*, Write>> cases = {
      {"a stored block whose NLEN is not LEN's complement",
       [&](BitStream& s) {
         s.put(0, 3);
         s.align();
         s.put(40, 16);
         s.put(~40u & 0xfeff, 16);
         s.copy(data);
         stored(s, {});
         return true;
       }},
      {"a stored block with a padding bit set",
       [&](BitStream& s) {
         s.put(0, 3);
         if (s.size() % 8 == 0) return false;
         s.bit(1);
         s.align();
         s.put(40, 16);
         s.put(~40u & 0xffff, 16);
         s.copy(data);
         stored(s, {});
         return true;
       }},
      {"the last block, stored", [&](BitStream& s) { return stored(s, data, true), true; }},
      {"a stored block, then the last block",
       [&](BitStream& s) { return stored(s, data), stored(s, data, true), true; }},
      {"a stored block, then a fixed one",
       [&](BitStream& s) { return stored(s, data), s.copy(fixed), true; }},
      {"a stored block, then bits that start no block",
       [&](BitStream& s) { return stored(s, data), s.put(0xffffffff, 32), true; }},
      {"a stored block, then a dynamic one that zlib refuses",
       [&](BitStream& s) {
         stored(s, data);
         Bytes broken = dynamic;
         broken[0] |= 0xf8;  // 288 literal/length codes
         s.copy(broken);
         return true;
       }},
      {"a fixed block", [&](BitStream& s) { return s.copy(fixed), true; }},
      {"the last block, dynamic",
       [&](BitStream& s) {
         s.bit(1);
         s.copy(dynamic, 1, 8 * dynamic.size());
         return true;
       }},
      {"a dynamic block with 288 literal/length codes",
       [&](BitStream& s) {
         Bytes broken = dynamic;
         broken[0] |= 0xf8;
         s.copy(broken);
         return true;
       }},
  };
  for (const auto& [what, write] : cases) {
    for (const std::uint64_t offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 64, 1003}) {
      BitStream s;
      harmless(s, random, offset);
      if (!write(s)) continue;
      s.put(0xffffffff, 32);  // bits that start no block: nothing after to find either
      EXPECT_EQ(findin(s.bytes(), offset, offset + 1), offset + 1) << what << " at bit " << offset;
    }
  }
  // A stored block that runs past the end of the bytes given, however
  // well its next block would check out.
  for (const std::uint64_t offset : {0, 3, 9}) {
    BitStream s;
    harmless(s, random, offset);
    stored(s, randombytes(random, 300));
    s.copy(dynamic);
    const Bytes cut(s.bytes().begin(), s.bytes().begin() + static_cast<long>(offset / 8 + 5 + 200));
    EXPECT_EQ(findin(cut, offset, offset + 1), offset + 1) << "cut, at bit " << offset;
    EXPECT_EQ(findin(s.bytes(), offset, offset + 1), offset) << "whole, at bit " << offset;
  }
}

// A dynamic block's header, written as told, right or wrong.
constexpr unsigned lengthorder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
struct Symbol {
  unsigned symbol;     // of the code length code: a length 0..15, or 16, 17, 18
  unsigned extra = 0;  // the bits after 16, 17 or 18
};
struct Dynamic {
  unsigned hlit = 257;  // literal/length codes
  unsigned hdist = 1;   // distance codes
  unsigned hclen = 19;  // code length code lengths written
  std::array<std::uint8_t, 19> codelengths{};
  std::vector<Symbol> symbols;
};

// The code lengths of the literal/length and distance codes, as symbols.
class Lengths {
 public:
  Lengths& each(unsigned length, unsigned count) {
    for (unsigned i = 0; i < count; ++i) symbols_.push_back({length});
    return *this;
  }
  // 16: the length before, 3 to 6 times.
  Lengths& repeat(unsigned times) { return add({16, times - 3}); }
  // 17: 3 to 10 zeros; 18: 11 to 138.
  Lengths& zeros(unsigned times) {
    return add(times <= 10 ? Symbol{17, times - 3} : Symbol{18, times - 11});
  }
  operator std::vector<Symbol>() const { return symbols_; }

 private:
  Lengths& add(Symbol s) {
    symbols_.push_back(s);
    return *this;
  }
  std::vector<Symbol> symbols_;
};

// Canonical codes from their lengths (RFC 1951's construction).
std::array<unsigned, 19> canonical(const std::array<std::uint8_t, 19>& lengths) {
  unsigned count[16] = {};
  for (const std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  unsigned next[16] = {};
  for (unsigned l = 1, code = 0; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
  std::array<unsigned, 19> codes{};
  for (unsigned i = 0; i < 19; ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

void write(BitStream& out, const Dynamic& d) {
  out.put(0, 1);  // not the last
  out.put(2, 2);  // dynamic
  out.put(d.hlit - 257, 5);
  out.put(d.hdist - 1, 5);
  out.put(d.hclen - 4, 4);
  for (unsigned i = 0; i < d.hclen; ++i) out.put(d.codelengths[lengthorder[i]], 3);
  const std::array<unsigned, 19> codes = canonical(d.codelengths);
  for (const Symbol& s : d.symbols) {
    out.code(codes[s.symbol], d.codelengths[s.symbol]);
    if (s.symbol >= 16) out.put(s.extra, s.symbol == 16 ? 2 : s.symbol == 17 ? 3 : 7);
  }
}

// A complete code length code: lengths 0 to 12 and the three repeats, four
// bits each.
std::array<std::uint8_t, 19> fourbits() {
  std::array<std::uint8_t, 19> c{};
  for (unsigned s = 0; s <= 12; ++s) c[s] = 4;
  c[16] = c[17] = c[18] = 4;
  return c;
}

// Complete literal/length codes of 257 symbols: 128 of 8 bits, 128 of 9,
// the end of the block in 2.
Lengths literals() { return Lengths().each(8, 128).each(9, 128).each(2, 1); }

Dynamic header(unsigned hlit, unsigned hdist, std::vector<Symbol> symbols,
               std::array<std::uint8_t, 19> codelengths = fourbits()) {
  Dynamic d;
  d.hlit = hlit;
  d.hdist = hdist;
  d.codelengths = codelengths;
  d.symbols = std::move(symbols);
  return d;
}

std::array<std::uint8_t, 19> with(std::array<std::uint8_t, 19> c, unsigned symbol,
                                  std::uint8_t length) {
  c[symbol] = length;
  return c;
}

struct HeaderCase {
  const char* what;
  Dynamic header;
  Header want;
};

// Each damaged header breaks one rule, and would be whole but for it where
// it can be: a repeat with nothing before it would be whole were it zeros,
// and one past the last code were it cut there.
std::vector<HeaderCase> headercases() {
  std::array<std::uint8_t, 19> single{};
  single[8] = 1;
  return {
      {"a whole header", header(257, 4, literals().each(2, 4)), Header::ok},
      {"runs of zeros, the last one ending at the last code",
       header(286, 30, literals().zeros(29).each(2, 4).zeros(10).zeros(16)), Header::ok},
      {"a repeat from the literal/length code into the distance code",
       header(257, 4, literals().repeat(3).each(2, 1)), Header::ok},
      {"the end of the block alone, in one bit",
       header(257, 4, Lengths().zeros(138).zeros(118).each(1, 1).each(2, 4)), Header::ok},
      {"no distance code at all", header(257, 1, literals().each(0, 1)), Header::ok},
      {"no distance code at all, of thirty", header(257, 30, literals().zeros(30)), Header::ok},
      {"one distance code, in one bit", header(257, 1, literals().each(1, 1)), Header::ok},
      {"seven code length code lengths written, the rest none",
       [] {
         std::array<std::uint8_t, 19> c{};
         c[8] = 1;
         c[9] = 2;
         c[7] = c[0] = 3;
         Dynamic d = header(257, 1, Lengths().each(8, 255).each(9, 2).each(0, 1), c);
         d.hclen = 7;  // 16, 17, 18, 0, 8, 7, 9
         return d;
       }(),
       Header::ok},
      {"287 literal/length codes", header(287, 4, literals().zeros(30).each(2, 4)),
       Header::damaged},
      {"31 distance codes", header(257, 31, literals().each(2, 4).zeros(27)), Header::damaged},
      {"an over-subscribed code length code",
       header(257, 4, literals().each(2, 4), with(fourbits(), 13, 4)), Header::damaged},
      {"an incomplete code length code",
       header(257, 4, literals().each(2, 4), with(fourbits(), 12, 0)), Header::damaged},
      {"a code length code of one code", header(257, 1, Lengths().each(8, 258), single),
       Header::damaged},
      {"no code length code at all", header(257, 1, {}, {}), Header::damaged},
      {"a repeat with no length before it",
       header(257, 4, Lengths().repeat(3).each(8, 131).each(9, 122).each(2, 1).each(2, 4)),
       Header::damaged},
      {"a repeat past the last code", header(257, 4, literals().each(2, 1).repeat(4)),
       Header::damaged},
      {"a short run of zeros past the last code", header(257, 4, literals().each(1, 2).zeros(3)),
       Header::damaged},
      {"a long run of zeros past the last code", header(257, 4, literals().zeros(11)),
       Header::damaged},
      {"no end-of-block code", header(257, 4, Lengths().each(8, 256).each(0, 1).each(2, 4)),
       Header::damaged},
      {"an over-subscribed literal/length code",
       header(257, 4, Lengths().each(7, 1).each(8, 127).each(9, 128).each(2, 1).each(2, 4)),
       Header::damaged},
      {"an incomplete literal/length code",
       header(257, 4, Lengths().each(9, 1).each(8, 127).each(9, 128).each(2, 1).each(2, 4)),
       Header::damaged},
      {"one literal/length code, in two bits",
       header(257, 4, Lengths().zeros(138).zeros(118).each(2, 1).each(2, 4)), Header::damaged},
      {"an over-subscribed distance code", header(257, 4, literals().each(1, 1).each(2, 3)),
       Header::damaged},
      {"an incomplete distance code", header(257, 4, literals().each(2, 3).each(0, 1)),
       Header::damaged},
      {"one distance code, in two bits", header(257, 1, literals().each(2, 1)), Header::damaged},
  };
}

TEST(DeflateBlocks, EachRuleOfADynamicHeaderIsHeldTo) {
  std::mt19937 random(1955);
  for (const HeaderCase& c : headercases()) {
    for (const std::uint64_t offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 21, 1000}) {
      const std::string what = std::string(c.what) + ", at bit " + std::to_string(offset);
      BitStream s;
      s.random(random, offset);
      write(s, c.header);
      const std::uint64_t headerend = s.size();
      s.copy(randombytes(random, 64));
      std::uint64_t end = 0;
      const Header got = checkdynamic(s.bytes().data(), s.bytes().size(), offset, end);
      EXPECT_EQ(name(got), std::string(name(c.want))) << what;
      if (got == Header::ok) {
        EXPECT_EQ(end, headerend) << what;
      }
      // zlib judges the case alike: the table says what it means to.
      const Verdict z = zlibheader(s.bytes(), offset);
      EXPECT_EQ(name(z.header), std::string(name(c.want))) << what << ", by zlib";
      if (z.header == Header::ok) {
        EXPECT_EQ(z.end, headerend) << what << ", by zlib";
      }
      // A dynamic block found where it starts only when its header checks out.
      BitStream f;
      harmless(f, random, offset);
      write(f, c.header);
      f.copy(randombytes(random, 64));
      EXPECT_EQ(findin(f.bytes(), offset, offset + 1) == offset, c.want == Header::ok) << what;
    }
  }
}

TEST(DeflateBlocks, AHeaderCutShortIsShort) {
  std::mt19937 random(1956);
  for (const HeaderCase& c : headercases()) {
    if (c.want != Header::ok) continue;
    for (const std::uint64_t offset : {0, 3, 7, 8, 13}) {
      BitStream s;
      s.random(random, offset);
      write(s, c.header);
      const std::uint64_t headerend = s.size();
      for (std::size_t size = 0; 8 * size < headerend; ++size) {
        std::uint64_t end = 0;
        EXPECT_EQ(name(checkdynamic(s.bytes().data(), size, offset, end)), std::string("short"))
            << c.what << ", at bit " << offset << ", cut at byte " << size;
      }
      std::uint64_t end = 0;
      EXPECT_EQ(checkdynamic(s.bytes().data(), s.bytes().size(), offset, end), Header::ok)
          << c.what;
    }
  }
}

// Headers zlib wrote, whole or with a few bits flipped, and random bits: the
// finder says what zlib says of each, and where a good one ends.
TEST(DeflateBlocks, DamagedHeadersAreJudgedAsZlibJudgesThem) {
  std::mt19937 random(1957);
  std::vector<Bytes> made;
  for (int i = 0; i < 6; ++i) {
    std::string text;
    if (i % 3 == 0) text = genometext(random, 2000 + 3000 * i);
    if (i % 3 == 1) {
      for (int k = 0; k < 4000; ++k) text += static_cast<char>('A' + random() % (5 + 10 * i));
    }
    if (i % 3 == 2) {
      for (int k = 0; k < 800; ++k) text += std::to_string(random() % 1000) + " ";
    }
    made.push_back(flushed(text, Z_DEFAULT_STRATEGY, 1 + i));
    ASSERT_EQ(blocktype(made.back(), 0), 2u);
  }
  unsigned ok = 0;
  unsigned damaged = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const Bytes& block = made[random() % made.size()];
    const std::uint64_t offset = random() % 8 + (trial % 5 == 0 ? 8 * (random() % 4) : 0);
    BitStream s;
    s.random(random, offset);
    std::uint64_t headerbits = 0;
    if (trial % 10 == 9) {
      s.random(random, 3000);
      headerbits = 3000;
    } else {
      const Verdict whole = zlibheader(block, 0);
      ASSERT_EQ(whole.header, Header::ok);
      headerbits = whole.end;
      s.copy(block, 0, headerbits);
    }
    s.copy(randombytes(random, 700));
    Bytes bytes = s.bytes();
    // One in four whole, to see that both agree on where it ends.
    for (unsigned flips = trial % 4 == 0 ? 0 : 1 + random() % 3; flips > 0; --flips) {
      const std::uint64_t b = offset + 3 + random() % (headerbits - 3);
      bytes[b / 8] = static_cast<std::uint8_t>(bytes[b / 8] ^ 1u << (b % 8));
    }
    std::uint64_t end = 0;
    const Header got = checkdynamic(bytes.data(), bytes.size(), offset, end);
    const Verdict z = zlibheader(bytes, offset);
    ASSERT_EQ(name(got), std::string(name(z.header))) << "trial " << trial;
    if (got == Header::ok) {
      ASSERT_EQ(end, z.end) << "trial " << trial;
      ++ok;
    } else {
      ++damaged;
    }
  }
  // Both answers were given often.
  EXPECT_GT(ok, 1000u);
  EXPECT_GT(damaged, 3000u);
}

}  // namespace
