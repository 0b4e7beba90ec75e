// gzip members shaped to cost a reader of one member on every core the most
// while every byte of them is gzip that zlib reads: text full of member
// headers that are none, a dynamic block header in a stored block's text
// whose codes make long copies of nothing, and blocks that no look can find
// (stored blocks each followed by an empty fixed block, zlib's fixed codes).
// Made bit by bit here, for the tests and the benchmark.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace hostilegzip {

// Bits into bytes as deflate packs them: the low bit of each byte first.
class BitWriter {
 public:
  // The low n bits of v, lowest first.
  void bits(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1);
  }
  // A Huffman code of n bits, its highest bit first.
  void code(std::uint32_t c, unsigned n) {
    for (unsigned i = n; i > 0; --i) bit((c >> (i - 1)) & 1);
  }
  // Zero bits to the end of the byte.
  void align() {
    while (used_ != 0) bit(0);
  }
  // Whole bytes, after align().
  void bytes(const std::string& s) {
    if (used_ != 0) throw std::logic_error("bytes between bits");
    out_ += s;
  }
  const std::string& out() const { return out_; }

 private:
  void bit(unsigned b) {
    if (used_ == 0) out_ += '\0';
    out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | (b << used_));
    used_ = (used_ + 1) & 7;
  }
  std::string out_;
  unsigned used_ = 0;
};

inline void putle(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::uint32_t crc(const std::string& text) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// A member header without optional fields, and a trailer for text.
inline std::string header() { return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); }
inline std::string trailer(const std::string& text) {
  std::string t;
  putle(t, crc(text), 4);
  putle(t, static_cast<std::uint32_t>(text.size()), 4);
  return t;
}

// Stored blocks of `blocktext` bytes of text each, each followed by an
// empty block of fixed codes, which no block finder takes for the start of
// the block after a stored one; the last block an empty stored one. Between
// two blocks' texts the bytes are 02 00, then LEN and NLEN: with 16390
// bytes a block (the default), 06 40 f9 bf, so that a member header in the
// text whose name or comment ends at that zero byte is followed by a block
// of the reserved type, which no reader takes, and no run of 14 one bits.
inline std::string storedmember(const std::string& text, std::size_t blocktext = 0x4006) {
  BitWriter w;
  w.bytes(header());
  for (std::size_t at = 0; at < text.size(); at += blocktext) {
    const std::string part = text.substr(at, blocktext);
    w.bits(0, 3);  // not the last, stored
    w.align();
    std::string len;
    putle(len, static_cast<std::uint32_t>(part.size()), 2);
    putle(len, static_cast<std::uint32_t>(part.size() ^ 0xffff), 2);
    w.bytes(len + part);
    w.bits(0, 1);  // not the last
    w.bits(1, 2);  // fixed codes
    w.code(0, 7);  // the end of the block
  }
  w.bits(1, 3);  // the last, stored, empty
  w.align();
  w.bytes(std::string("\x00\x00\xff\xff", 4));
  return w.out() + trailer(text);
}

// The header of a dynamic block (not the last) that a block finder takes,
// as zlib takes it: its literal/length code gives the copy of 258 bytes to
// a 0 bit and copies of 23 to 226 bytes to every other code up to 14 bits,
// the end of the block only to 14 one bits and a 0; its two distances are
// 1 and 2, a bit each. Any text without 14 one bits in a row (DNA's) read
// as this block is copies of the bytes before it, some hundred bytes a
// byte. With `literalfirst` its code has the literal A in place of the
// copy of 23 to 26 bytes (the end of the block is then 15 one bits), and
// its first code is that A: its copies are copies of A, none of the bytes
// before the block. Padded with 0 bits to a whole byte.
inline std::string copyingblock(bool literalfirst = false) {
  BitWriter w;
  w.bits(0, 1);   // not the last
  w.bits(2, 2);   // dynamic
  w.bits(29, 5);  // HLIT: 286 codes
  w.bits(1, 5);   // HDIST: 2 codes
  w.bits(15, 4);  // HCLEN: all 19 code length codes
  // The code length code: 4 bits for lengths 1 to 15, 5 for 0 and 18.
  static constexpr unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  unsigned lengthof[19] = {};
  for (unsigned s = 1; s <= 15; ++s) lengthof[s] = 4;
  lengthof[0] = lengthof[18] = 5;
  for (const unsigned s : order) w.bits(lengthof[s], 3);
  // Canonical codes: 1..15 are 0000..1110, then 0 is 11110 and 18 11111.
  const auto put = [&w](unsigned s) {
    if (s == 0) {
      w.code(0x1e, 5);
    } else if (s == 18) {
      w.code(0x1f, 5);
    } else {
      w.code(s - 1, 4);
    }
  };
  const auto zeros = [&](unsigned n) {  // 11 to 138 zero lengths
    put(18);
    w.bits(n - 11, 7);
  };
  // Literals 0..255: none (A, 65: 15). 256 (the end): 15. 257..269: none.
  // 270: 15 (none). 271..283: 14 down to 2. 284: none. 285 (258 bytes): 1.
  if (literalfirst) {
    zeros(65);
    put(15);
    zeros(138);
    zeros(52);
    put(15);
    zeros(13);
    put(0);
  } else {
    zeros(138);
    zeros(118);
    put(15);
    zeros(13);
    put(15);
  }
  for (unsigned l = 14; l >= 2; --l) put(l);
  put(0);
  put(1);
  put(1);                                // distance 1
  put(1);                                // distance 2
  if (literalfirst) w.code(0x7ffe, 15);  // A, the first of the two of 15 bits
  w.align();
  return w.out();
}

// Random DNA, without line ends.
inline std::string dna(std::mt19937& random, std::size_t size) {
  std::string s(size, 'A');
  for (char& c : s) c = "ACGT"[random() % 4];
  return s;
}

// A title line, then `size` bytes of text that repeat `unit`.
inline std::string repeated(const std::string& unit, std::size_t size) {
  std::string s = ">repeated\n";
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

// Random DNA with copyingblock() in it every `every` bytes from `first` on,
// each followed by 16 zero bytes (64 copies of 258 bytes).
inline std::string withcopyingblocks(std::mt19937& random, std::size_t size, std::size_t first,
                                     std::size_t every, bool literalfirst = false) {
  std::string s = ">copying blocks\n" + dna(random, size);
  const std::string block = copyingblock(literalfirst) + std::string(16, '\0');
  for (std::size_t at = first; at + block.size() < size; at += every)
    s.replace(at, block.size(), block);
  s.resize(size);
  return s;
}

// text deflated by zlib with its fixed codes alone, as one member.
inline std::string fixedmember(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_FIXED) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace hostilegzip
