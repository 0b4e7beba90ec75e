// The fast loop's points, eight at a time.
//
// The plain loop is chaosstep per byte. Its speed is set by the chain
// through x and y: each point needs the one before it. Halving k times in a
// row folds into one division, because
//
//   floor((floor((x + a1) / 2) + a2) / 2) = floor((x + a1 + 2 a2) / 4),
//
// so after k nucleotides with corners a1..ak
//
//   xk = floor((x + S) / 2^k),  S = a1 + 2 a2 + ... + 2^(k-1) ak,
//
// and every corner is 75 or 425, so S only depends on which of the k letters
// lie on the right (or bottom) side. The fast loop takes the nucleotides
// eight at a time: the chain then moves once per eight points, and the eight
// points themselves come from one x, one y and a table, side by side in one
// vector. The points and their order are exactly the plain loop's.
//
// The two steps that see sixteen bytes or eight points at once, classify16
// and groupoffsets, come twice: with SSE2 where the machine has it, and in
// plain words of 64 bits everywhere, which give the same bits and offsets.
// The rest of the loop is the same for both.
//
// Where the processor has AVX2 the whole loop comes a third time, compiled
// for AVX2 function by function and taken where the processor says it has
// it (graphics/framebuffer/vectorsteps.h): 64 bytes to bits at once, the
// nucleotides' side bits packed together with BMI2's pext (so that no run
// of them ends a group early), and a group's eight points whole, in 32-bit
// lanes, one vector for x and one for y, each shifted by its own j. In 32
// bits S needs no split and one table serves the chain and the points. The choice between them is
// made once per chunk, by plotchunkwith, and no nucleotide sees it.
//
// These are written by hand rather than through a library of portable
// vectors: the loop needs SSE2 on every x86-64 as its floor and AVX2 where
// there is more, and the library the system has (Highway 1.0) has no SSE2
// target, so the SSE2 loop would stay as it is beside it anyway; the AVX2
// loop is two short functions.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && !defined(CGR_SCALAR)
#define CGR_FASTLOOP_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__)
#define CGR_FASTLOOP_AVX2 1
#include <immintrin.h>
#endif
#endif

#include "chaos/chaosgame.h"
#include "chaos/input/bytewords.h"
#include "graphics/framebuffer/framebuffer.h"
#include "graphics/framebuffer/vectorsteps.h"

namespace cgr::fastloop {

using graphics::VectorSteps;

// Whether the build's loop takes the SSE2 steps (CGR_SCALAR turns them off).
#if defined(CGR_FASTLOOP_SSE2)
inline constexpr bool vectorsteps = true;
#else
inline constexpr bool vectorsteps = false;
#endif

// The steps a build has in its own code, whether or not the machine runs
// them.
constexpr bool buildhas(VectorSteps steps) {
  switch (steps) {
    case VectorSteps::scalar:
      return true;
    case VectorSteps::sse2:
      return vectorsteps;
    case VectorSteps::avx2:
#if defined(CGR_FASTLOOP_AVX2)
      return true;
#else
      return false;
#endif
    case VectorSteps::neon:
#if defined(CGR_VECTORSTEPS_NEON)
      return true;
#else
      return false;
#endif
  }
  return false;
}

// A corner is cornerlow, or cornerlow + cornerspan on the right (bottom)
// side.
inline constexpr unsigned cornerspan = cornerhigh - cornerlow;

// S for the first j letters of a group of eight, j = 1..8, whose side bits
// are m (bit 0 the first letter): 75 (2^j - 1) + 350 (m mod 2^j), with the
// corners at 75 and 425. It is kept split, S = quot 2^j + rest with rest <
// 2^j, so that the division works on 16-bit lanes: floor((x + S) / 2^j) =
// quot + floor((x + rest) / 2^j), and x + rest <= 424 + 255.
struct GroupTable {
  alignas(16) std::uint16_t quot[256][8];
  alignas(16) std::uint16_t rest[256][8];
};

constexpr GroupTable grouptable = [] {
  GroupTable t{};
  for (unsigned m = 0; m < 256; ++m) {
    for (unsigned j = 1; j <= 8; ++j) {
      const unsigned low = m & ((1u << j) - 1);
      const unsigned sum = cornerlow * ((1u << j) - 1) + cornerspan * low;
      t.quot[m][j - 1] = static_cast<std::uint16_t>(sum >> j);
      t.rest[m][j - 1] = static_cast<std::uint16_t>(sum & ((1u << j) - 1));
    }
  }
  return t;
}();

// S for the first j letters whole, in 32 bits, for the scalar and AVX2
// steps: a row of eight is one vector of them.
struct GroupSums {
  alignas(32) std::uint32_t s[256][8];
};

constexpr GroupSums groupsums = [] {
  GroupSums t{};
  for (unsigned m = 0; m < 256; ++m) {
    for (unsigned j = 1; j <= 8; ++j) {
      t.s[m][j - 1] = cornerlow * ((1u << j) - 1) + cornerspan * (m & ((1u << j) - 1));
    }
  }
  return t;
}();

// S for a whole group, for the chain.
constexpr std::array<std::uint32_t, 256> groupsum = [] {
  std::array<std::uint32_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) t[m] = cornerlow * 255 + cornerspan * m;
  return t;
}();

// Where the points go: offset y * width + x - origin of pixel (x, y).
struct Layout {
  short width;
  std::uint32_t origin;
};
// The framebuffer, row by row.
inline constexpr Layout screenlayout{graphics::screenwidth, 0};

// The point after each of eight letters with side bits mx (right) and my
// (bottom), from (x, y): their offsets in layout L into at[0..7]. Each point
// from (x, y) and the table alone, none from the one before it.
template <Layout L, unsigned... J>
inline void groupoffsetsscalar(unsigned mx, unsigned my, int x, int y, std::uint32_t* at,
                               std::integer_sequence<unsigned, J...>) {
  const std::uint32_t* sx = groupsums.s[mx];
  const std::uint32_t* sy = groupsums.s[my];
  const auto ux = static_cast<unsigned>(x);
  const auto uy = static_cast<unsigned>(y);
  constexpr auto width = static_cast<unsigned>(L.width);
  // Written out for each j, so that every shift is by a constant.
  ((at[J] = ((uy + sy[J]) >> (J + 1)) * width + ((ux + sx[J]) >> (J + 1)) - L.origin), ...);
}

template <Layout L>
inline void groupoffsetsscalar(unsigned mx, unsigned my, int x, int y, std::uint32_t* at) {
  groupoffsetsscalar<L>(mx, my, x, y, at, std::make_integer_sequence<unsigned, 8>());
}

#if defined(CGR_FASTLOOP_SSE2)

// The same, the eight points side by side in 16-bit lanes.
template <Layout L>
inline void groupoffsetssse2(unsigned mx, unsigned my, int x, int y, std::uint32_t* at) {
  const auto* quot = reinterpret_cast<const __m128i*>(grouptable.quot);
  const auto* rest = reinterpret_cast<const __m128i*>(grouptable.rest);
  // Lanes x, y, x, y, ...: point j of the group in lanes 2j - 2 and 2j - 1.
  const __m128i xy = _mm_set1_epi32(x | (y << 16));
  const __m128i rx = _mm_load_si128(rest + mx);
  const __m128i ry = _mm_load_si128(rest + my);
  const __m128i qx = _mm_load_si128(quot + mx);
  const __m128i qy = _mm_load_si128(quot + my);
  // Division by 2^j as the high half of a product with 2^(16 - j).
  const __m128i shiftlow =
      _mm_setr_epi16(-32768, -32768, 1 << 14, 1 << 14, 1 << 13, 1 << 13, 1 << 12, 1 << 12);
  const __m128i shifthigh =
      _mm_setr_epi16(1 << 11, 1 << 11, 1 << 10, 1 << 10, 1 << 9, 1 << 9, 1 << 8, 1 << 8);
  constexpr short width = L.width;
  const __m128i row = _mm_setr_epi16(1, width, 1, width, 1, width, 1, width);
  __m128i low = _mm_add_epi16(xy, _mm_unpacklo_epi16(rx, ry));
  __m128i high = _mm_add_epi16(xy, _mm_unpackhi_epi16(rx, ry));
  low = _mm_add_epi16(_mm_mulhi_epu16(low, shiftlow), _mm_unpacklo_epi16(qx, qy));
  high = _mm_add_epi16(_mm_mulhi_epu16(high, shifthigh), _mm_unpackhi_epi16(qx, qy));
  // y * width + x for each pair, less the origin.
  const __m128i origin = _mm_set1_epi32(static_cast<int>(L.origin));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi32(_mm_madd_epi16(low, row), origin));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4),
                   _mm_sub_epi32(_mm_madd_epi16(high, row), origin));
}

#endif

// The build's choice of the two, or the one asked for.
template <Layout L, bool Vector>
inline void groupoffsets(unsigned mx, unsigned my, int x, int y, std::uint32_t* at) {
  static_assert(!Vector || vectorsteps, "SSE2 steps in a build without them");
  if constexpr (Vector) {
#if defined(CGR_FASTLOOP_SSE2)
    groupoffsetssse2<L>(mx, my, x, y, at);
#endif
  } else {
    groupoffsetsscalar<L>(mx, my, x, y, at);
  }
}

// Eight side bits from bit p of a bit array on. The arrays are byte by
// byte, bit i in byte i / 8, so their words are read little-endian.
inline unsigned bitsat(const std::uint8_t* bits, std::size_t p) {
  return static_cast<unsigned>(loadle64(bits + (p >> 3)) >> (p & 7)) & 0xff;
}

// Sixteen side bits, the same way.
inline unsigned bits16at(const std::uint8_t* bits, std::size_t p) {
  return static_cast<unsigned>(loadle64(bits + (p >> 3)) >> (p & 7)) & 0xffff;
}

inline std::uint64_t wordat(const std::uint8_t* bits, std::size_t k) {
  return loadle64(bits + 8 * k);
}

// The body is taken in chunks small enough that their bit arrays and the
// offsets of their points stay in the first-level cache beside the tables.
constexpr std::size_t chunkbytes = 2048;

struct Chunk {
  // One bit per byte, bit i of byte i / 8 for byte i of the chunk: whether it
  // is a nucleotide; whether its corner is on the right (G, T); whether it
  // is at the bottom (A, T). The side bits of other bytes mean nothing. Past
  // the chunk's end the nucleotide bits are zero, a full word of them at
  // least, and every array can be read eight bytes past any bit in it. The
  // AVX2 steps keep only the nucleotides' side bits, packed: bit n of right
  // and bottom for the n-th nucleotide of the chunk.
  alignas(16) std::uint8_t nucleotide[chunkbytes / 8 + 16];
  alignas(16) std::uint8_t right[chunkbytes / 8 + 16];
  alignas(16) std::uint8_t bottom[chunkbytes / 8 + 16];
  // Room for the eight offsets of a last, short group.
  alignas(16) std::uint32_t at[chunkbytes + 8];
};

// Bit k the lowest bit of byte k of w, whose other bits are all clear: the
// product puts byte k's bit at bit 56 + k, and no two of its terms meet.
inline unsigned lowbits(std::uint64_t w) {
  return static_cast<unsigned>((w * 0x0102040810204080) >> 56);
}

// The bit arrays of 8 bytes, in words: each byte's own bits moved to its
// lowest one and gathered. In ASCII, A C G T and a c g t have bit 2 set for
// G and T, and bit 1 clear for A and T.
inline void classify8scalar(const std::uint8_t* bytes, Chunk& c, std::size_t i) {
  constexpr std::uint64_t ones = bytesof(1);
  const std::uint64_t v = loadle64(bytes);
  const std::uint64_t upper = v & ~bytesof(0x20);
  const std::uint64_t nucleotide =
      zerobytes(upper ^ bytesof('A')) | zerobytes(upper ^ bytesof('C')) |
      zerobytes(upper ^ bytesof('G')) | zerobytes(upper ^ bytesof('T'));
  c.nucleotide[i / 8] = static_cast<std::uint8_t>(lowbits(nucleotide >> 7));
  c.right[i / 8] = static_cast<std::uint8_t>(lowbits((v >> 2) & ones));
  c.bottom[i / 8] = static_cast<std::uint8_t>(lowbits(~(v >> 1) & ones));
}

#if defined(CGR_FASTLOOP_SSE2)

// The same for 16 bytes in one vector. SSE2 machines are little-endian: the
// low byte of each mask is that of the first eight bytes.
inline void classify16sse2(const std::uint8_t* bytes, Chunk& c, std::size_t i) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i upper = _mm_andnot_si128(_mm_set1_epi8(0x20), v);
  const __m128i nucleotide = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(upper, _mm_set1_epi8('A')),
                                                       _mm_cmpeq_epi8(upper, _mm_set1_epi8('C'))),
                                          _mm_or_si128(_mm_cmpeq_epi8(upper, _mm_set1_epi8('G')),
                                                       _mm_cmpeq_epi8(upper, _mm_set1_epi8('T'))));
  const auto n = static_cast<std::uint16_t>(_mm_movemask_epi8(nucleotide));
  const auto r = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 5)));
  const auto b = static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_slli_epi16(v, 6)));
  std::memcpy(c.nucleotide + i / 8, &n, 2);
  std::memcpy(c.right + i / 8, &r, 2);
  std::memcpy(c.bottom + i / 8, &b, 2);
}

#endif

// The bit arrays of 16 bytes, from byte i of the chunk on (i a multiple of
// 16).
template <bool Vector>
inline void classify16(const std::uint8_t* bytes, Chunk& c, std::size_t i) {
  static_assert(!Vector || vectorsteps, "SSE2 steps in a build without them");
  if constexpr (Vector) {
#if defined(CGR_FASTLOOP_SSE2)
    classify16sse2(bytes, c, i);
#endif
  } else {
    classify8scalar(bytes, c, i);
    classify8scalar(bytes + 8, c, i + 8);
  }
}

// The chunk's bit arrays, sixteen bytes at a time by the steps' own
// classify16, the tail padded with zero bytes (no nucleotides), and the zero
// words after them: returns the words of nucleotide bits.
template <typename Classify16>
inline std::size_t classifychunk(const std::uint8_t* bytes, std::size_t size, Chunk& c,
                                 Classify16 classify16) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) classify16(bytes + i, c, i);
  alignas(16) std::uint8_t tail[16] = {};
  std::memcpy(tail, bytes + i, size - i);
  classify16(tail, c, i);
  i += 16;
  const std::size_t words = (size + 63) / 64;
  std::memset(c.nucleotide + i / 8, 0, 8 * (words + 1) - i / 8);
  return words;
}

// The next run of nucleotides at bit p or after it, [start, end), in a
// chunk of that many words of nucleotide bits; false when there is none.
inline bool nextrun(const Chunk& c, std::size_t words, std::size_t p, std::size_t& start,
                    std::size_t& end) {
  std::size_t k = p >> 6;
  std::uint64_t w = wordat(c.nucleotide, k) & (~std::uint64_t{0} << (p & 63));
  while (w == 0) {
    if (++k >= words) return false;
    w = wordat(c.nucleotide, k);
  }
  start = 64 * k + static_cast<std::size_t>(std::countr_zero(w));
  w = ~wordat(c.nucleotide, k) & (~std::uint64_t{0} << (start & 63));
  // The zero word after the chunk ends every run.
  while (w == 0) w = ~wordat(c.nucleotide, ++k);
  end = 64 * k + static_cast<std::size_t>(std::countr_zero(w));
  return true;
}

// The points of bytes[0..size), size <= chunkbytes, from the point (x, y),
// as offsets in layout L in c.at: returns their number, and leaves (x, y) at
// the last of them. Vector picks the SSE2 steps or the scalar ones.
template <Layout L, bool Vector = vectorsteps>
inline std::size_t plotchunk(const std::uint8_t* bytes, std::size_t size, Chunk& c, int& x,
                             int& y) {
  const std::size_t words = classifychunk(
      bytes, size, c,
      [](const std::uint8_t* b, Chunk& ch, std::size_t at) { classify16<Vector>(b, ch, at); });

  std::uint32_t* at = c.at;
  int px = x;
  int py = y;
  std::size_t p = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  while (nextrun(c, words, p, start, end)) {
    for (p = start; p + 8 <= end; p += 8) {
      const unsigned mx = bitsat(c.right, p);
      const unsigned my = bitsat(c.bottom, p);
      groupoffsets<L, Vector>(mx, my, px, py, at);
      at += 8;
      px = static_cast<int>((static_cast<unsigned>(px) + groupsum[mx]) >> 8);
      py = static_cast<int>((static_cast<unsigned>(py) + groupsum[my]) >> 8);
    }
    if (p < end) {
      // A short group of j < 8: its first j points, and the chain moves j.
      const unsigned j = static_cast<unsigned>(end - p);
      const unsigned keep = (1u << j) - 1;
      const unsigned mx = bitsat(c.right, p);
      const unsigned my = bitsat(c.bottom, p);
      groupoffsets<L, Vector>(mx, my, px, py, at);
      at += j;
      px = static_cast<int>(
          (static_cast<unsigned>(px) + cornerlow * keep + cornerspan * (mx & keep)) >> j);
      py = static_cast<int>(
          (static_cast<unsigned>(py) + cornerlow * keep + cornerspan * (my & keep)) >> j);
    }
    p = end;
  }
  x = px;
  y = py;
  return static_cast<std::size_t>(at - c.at);
}

#if defined(CGR_FASTLOOP_AVX2)

// Which of 32 bytes are nucleotides, as a mask. A C G T and a c g t are the
// bytes whose upper case is the byte the table gives for their low four
// bits (1, 3, 7 and 4); the table gives the others 0x20, which no upper case
// is, and a byte with its top bit set takes zero, which none of those is.
[[gnu::target("avx2,bmi2")]] inline std::uint32_t nucleotides32avx2(__m256i v) {
  const __m256i table = _mm256_setr_epi8(
      0x20, 'A', 0x20, 'C', 'T', 0x20, 0x20, 'G', 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      0x20, 'A', 0x20, 'C', 'T', 0x20, 0x20, 'G', 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20);
  const __m256i upper = _mm256_andnot_si256(_mm256_set1_epi8(0x20), v);
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(upper, _mm256_shuffle_epi8(table, v))));
}

// The bits of 64 bytes, bit i for byte i: whether it is a nucleotide, and
// its side bits, as classify16sse2 makes them.
struct Bits64 {
  std::uint64_t nucleotide;
  std::uint64_t right;
  std::uint64_t bottom;
};

[[gnu::target("avx2,bmi2")]] inline std::uint32_t bit2avx2(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(v, 5)));
}

[[gnu::target("avx2,bmi2")]] inline std::uint32_t bit1avx2(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(v, 6)));
}

inline std::uint64_t both32(std::uint32_t low, std::uint32_t high) {
  return std::uint64_t{low} | std::uint64_t{high} << 32;
}

[[gnu::target("avx2,bmi2")]] inline Bits64 classify64avx2(const std::uint8_t* bytes) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  return {both32(nucleotides32avx2(low), nucleotides32avx2(high)),
          both32(bit2avx2(low), bit2avx2(high)), ~both32(bit1avx2(low), bit1avx2(high))};
}

// The eight points of a group from (x, y), its rows of S for x and y
// (groupsums), as offsets in layout L at at[0..7], and (x, y) moved on
// eight: x and y of the eight points in 32-bit lanes, each (x + S) shifted
// right by its own j. The last lane is the next point's, but the chain
// takes it in plain registers, where it is two steps long, from cx and cy:
// the rows' last entries, which the caller may reach from another base, so
// that neither address needs an instruction of its own.
template <Layout L>
[[gnu::target("avx2,bmi2")]] inline void groupavx2(const std::uint32_t* sx, const std::uint32_t* sy,
                                                   const std::uint32_t* cx, const std::uint32_t* cy,
                                                   unsigned& x, unsigned& y, std::uint32_t* at,
                                                   __m256i width) {
  const __m256i j = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
  const __m256i px =
      _mm256_srlv_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(x)),
                                         _mm256_load_si256(reinterpret_cast<const __m256i*>(sx))),
                        j);
  const __m256i py =
      _mm256_srlv_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(y)),
                                         _mm256_load_si256(reinterpret_cast<const __m256i*>(sy))),
                        j);
  __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(py, width), px);
  if constexpr (L.origin != 0) {
    offsets = _mm256_sub_epi32(offsets, _mm256_set1_epi32(static_cast<int>(L.origin)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), offsets);
  x = (x + *cx) >> 8;
  y = (y + *cy) >> 8;
}

// The rows of groupsums for the eight groups of a word of side bits, as
// their places in it, in bytes (32 a row): two deposits of its bytes into
// 16-bit slots, each shifted by five, in place of a shift, a mask and a
// scaling for each group.
[[gnu::target("avx2,bmi2")]] inline void rowsavx2(std::uint64_t w, std::uint16_t* rows) {
  static_assert(sizeof groupsums.s[0] == 32);
  constexpr std::uint64_t slots = 0x1fe01fe01fe01fe0;
  const std::uint64_t low = _pdep_u64(w, slots);
  const std::uint64_t high = _pdep_u64(w >> 32, slots);
  std::memcpy(rows, &low, 8);
  std::memcpy(rows + 4, &high, 8);
}

inline const std::uint32_t* groupsumsrow(const char* base, unsigned at) {
  return reinterpret_cast<const std::uint32_t*>(base + at);
}

// The side bits of the nucleotides so far, packed: words whole in c.right
// and c.bottom, and the fill bits of the next in right and bottom.
struct Packed {
  std::uint64_t right = 0;
  std::uint64_t bottom = 0;
  unsigned fill = 0;
  std::size_t words = 0;
};

[[gnu::target("avx2,bmi2")]] inline void packavx2(const Bits64& b, Chunk& c, Packed& p) {
  const std::uint64_t r = _pext_u64(b.right, b.nucleotide);
  const std::uint64_t d = _pext_u64(b.bottom, b.nucleotide);
  const unsigned total = p.fill + static_cast<unsigned>(std::popcount(b.nucleotide));
  p.right |= r << p.fill;
  p.bottom |= d << p.fill;
  if (total >= 64) {
    std::memcpy(c.right + 8 * p.words, &p.right, 8);
    std::memcpy(c.bottom + 8 * p.words, &p.bottom, 8);
    ++p.words;
    // The bits that did not fit, none when the word was just filled.
    p.right = (r >> 1) >> (63 - p.fill);
    p.bottom = (d >> 1) >> (63 - p.fill);
  }
  p.fill = total & 63;
}

// The eight groups of a word of 64 nucleotides.
template <Layout L, unsigned... G>
[[gnu::target("avx2,bmi2")]] inline void wordavx2(const char* rows, const char* lasts,
                                                  const std::uint16_t* rx, const std::uint16_t* ry,
                                                  unsigned& px, unsigned& py, std::uint32_t* at,
                                                  __m256i width,
                                                  std::integer_sequence<unsigned, G...>) {
  (groupavx2<L>(groupsumsrow(rows, rx[G]), groupsumsrow(rows, ry[G]), groupsumsrow(lasts, rx[G]),
                groupsumsrow(lasts, ry[G]), px, py, at + 8 * G, width),
   ...);
}

// plotchunk with the AVX2 steps, the same points. The nucleotides' side bits
// are packed as they are found, with BMI2's pext, into c.right and c.bottom:
// bit n for the n-th nucleotide of the chunk, whatever lies between them.
// The points then need no walk over runs: a word of 64 nucleotides is eight
// whole groups, and only the chunk's last group can be short. The chain is
// the same across a run's end as within it, so the points are those of the
// plain loop.
template <Layout L>
[[gnu::target("avx2,bmi2"), gnu::flatten]] std::size_t plotchunkavx2(const std::uint8_t* bytes,
                                                                     std::size_t size, Chunk& c,
                                                                     int& x, int& y) {
  Packed packed;
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) packavx2(classify64avx2(bytes + i), c, packed);
  if (i < size) {
    // The tail, padded with zero bytes, which are no nucleotides.
    alignas(32) std::uint8_t tail[64] = {};
    std::memcpy(tail, bytes + i, size - i);
    packavx2(classify64avx2(tail), c, packed);
  }
  const std::size_t words = packed.words;
  const unsigned fill = packed.fill;
  std::memcpy(c.right + 8 * words, &packed.right, 8);
  std::memcpy(c.bottom + 8 * words, &packed.bottom, 8);

  // The width in a register: a product there is one instruction, where the
  // compiler would make it three of shifts and adds.
  __m256i width = _mm256_set1_epi32(L.width);
  asm("" : "+x"(width));
  std::uint32_t* at = c.at;
  auto px = static_cast<unsigned>(x);
  auto py = static_cast<unsigned>(y);
  // The rows, and their last entries for the chain from a base of their
  // own, which the compiler cannot see is the rows' plus 28: else it would
  // add the base to each row's place once, an instruction, for both.
  const char* const rows = reinterpret_cast<const char*>(groupsums.s);
  const char* lasts = rows + 7 * sizeof(std::uint32_t);
  asm("" : "+r"(lasts));
  alignas(16) std::uint16_t rx[8];
  alignas(16) std::uint16_t ry[8];
  for (std::size_t k = 0; k < words; ++k) {
    rowsavx2(wordat(c.right, k), rx);
    rowsavx2(wordat(c.bottom, k), ry);
    // Each group's rows are loaded from memory, one instruction each, not
    // shifted out of the words in registers.
    asm("" : "+m"(rx), "+m"(ry));
    wordavx2<L>(rows, lasts, rx, ry, px, py, at, width, std::make_integer_sequence<unsigned, 8>());
    at += 64;
  }
  // The last word's groups, the last of them short.
  const std::uint64_t wx = wordat(c.right, words);
  const std::uint64_t wy = wordat(c.bottom, words);
  rowsavx2(wx, rx);
  rowsavx2(wy, ry);
  unsigned g = 0;
  for (; 8 * g + 8 <= fill; ++g) {
    groupavx2<L>(groupsumsrow(rows, rx[g]), groupsumsrow(rows, ry[g]), groupsumsrow(lasts, rx[g]),
                 groupsumsrow(lasts, ry[g]), px, py, at, width);
    at += 8;
  }
  if (8 * g < fill) {
    const unsigned j = fill - 8 * g;
    const unsigned keep = (1u << j) - 1;
    const unsigned mx = static_cast<unsigned>(wx >> (8 * g)) & 0xff;
    const unsigned my = static_cast<unsigned>(wy >> (8 * g)) & 0xff;
    unsigned nx = px;
    unsigned ny = py;
    groupavx2<L>(groupsums.s[mx], groupsums.s[my], &groupsums.s[mx][7], &groupsums.s[my][7], nx, ny,
                 at, width);
    at += j;
    px = (px + cornerlow * keep + cornerspan * (mx & keep)) >> j;
    py = (py + cornerlow * keep + cornerspan * (my & keep)) >> j;
  }
  x = static_cast<int>(px);
  y = static_cast<int>(py);
  return static_cast<std::size_t>(at - c.at);
}

#endif

}  // namespace cgr::fastloop

#include "chaos/fastloopneon.h"

namespace cgr::fastloop {

// plotchunk with the given steps, which the build and the machine must have.
template <Layout L>
inline std::size_t plotchunkwith(VectorSteps steps, const std::uint8_t* bytes, std::size_t size,
                                 Chunk& c, int& x, int& y) {
  switch (steps) {
#if defined(CGR_VECTORSTEPS_NEON)
    case VectorSteps::neon:
      return plotchunkneon<L>(bytes, size, c, x, y);
#endif
#if defined(CGR_FASTLOOP_AVX2)
    case VectorSteps::avx2:
      return plotchunkavx2<L>(bytes, size, c, x, y);
#endif
#if defined(CGR_FASTLOOP_SSE2)
    case VectorSteps::sse2:
      return plotchunk<L, true>(bytes, size, c, x, y);
#endif
    default:
      return plotchunk<L, false>(bytes, size, c, x, y);
  }
}

}  // namespace cgr::fastloop
