// The fast loop's steps in NEON, on arm64: part of chaos/fastloop.h, which
// includes it once its tables, its chunk and its bit arrays are there.
// Include fastloop.h, not this.
//
// NEON is on every arm64 processor, so a build for arm64 takes these
// wherever it runs, with no question to the processor (armhf's processors
// may lack it, and armhf keeps the scalar steps). They are the SSE2 steps'
// twins in 128 bits, with two differences that NEON's instructions make:
//
//   - NEON has no movemask. Each byte's mask keeps one bit of a weight, bit
//     k of byte k in each eight (1, 2, 4, ... 128), and pairwise adds, whose
//     terms never share a bit, gather the bits of the three masks of 16
//     bytes into one word of 48 bits: four adds for the three.
//   - NEON shifts each lane by its own count (a negative one shifts right),
//     so a group's points take (x + S) >> j in 32-bit lanes, as the AVX2
//     steps do, with S whole from the 32-bit table; no product stands in for
//     the shift as in SSE2's 16-bit lanes.
//
// The chain through x and y, and the walk over the runs of nucleotides, are
// the other steps' own: the points and their order are exactly the plain
// loop's.
#pragma once

#if defined(CGR_VECTORSTEPS_NEON)

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cgr::fastloop {

// The bit arrays of 16 bytes, from byte i of the chunk on (i a multiple of
// 16), as classify16sse2 makes them.
inline void classify16neon(const std::uint8_t* bytes, Chunk& c, std::size_t i) {
  alignas(16) static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                           1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weight = vld1q_u8(weights);
  const uint8x16_t v = vld1q_u8(bytes);
  const uint8x16_t upper = vbicq_u8(v, vdupq_n_u8(0x20));
  const uint8x16_t nucleotide =
      vorrq_u8(vorrq_u8(vceqq_u8(upper, vdupq_n_u8('A')), vceqq_u8(upper, vdupq_n_u8('C'))),
               vorrq_u8(vceqq_u8(upper, vdupq_n_u8('G')), vceqq_u8(upper, vdupq_n_u8('T'))));
  // Each byte's weight where its bit is: a nucleotide; bit 2 set (G, T on
  // the right); bit 1 clear (A, T at the bottom).
  const uint8x16_t n = vandq_u8(nucleotide, weight);
  const uint8x16_t r = vandq_u8(vtstq_u8(v, vdupq_n_u8(4)), weight);
  const uint8x16_t b = vbicq_u8(weight, vtstq_u8(v, vdupq_n_u8(2)));
  // Pairs, then fours, then eights: bytes n0 n1 r0 r1 b0 b1 (b0 b1) of the
  // low word, byte k the mask of bytes 8k..8k+7 of its sixteen.
  const uint8x16_t fours = vpaddq_u8(vpaddq_u8(n, r), vpaddq_u8(b, b));
  const std::uint64_t masks = vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(fours, fours)), 0);
  // arm64 builds that take these are little-endian: the low byte first.
  const auto nbits = static_cast<std::uint16_t>(masks);
  const auto rbits = static_cast<std::uint16_t>(masks >> 16);
  const auto bbits = static_cast<std::uint16_t>(masks >> 32);
  std::memcpy(c.nucleotide + i / 8, &nbits, 2);
  std::memcpy(c.right + i / 8, &rbits, 2);
  std::memcpy(c.bottom + i / 8, &bbits, 2);
}

// A group's eight offsets in layout L into at[0..7]: x and y of the eight
// points in 32-bit lanes, four to a vector, each (x + S) shifted right by
// its own j.
template <Layout L>
inline void groupoffsetsneon(unsigned mx, unsigned my, unsigned x, unsigned y, std::uint32_t* at) {
  alignas(16) static constexpr std::int32_t shifts[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
  const int32x4_t shiftlow = vld1q_s32(shifts);
  const int32x4_t shifthigh = vld1q_s32(shifts + 4);
  const uint32x4_t vx = vdupq_n_u32(x);
  const uint32x4_t vy = vdupq_n_u32(y);
  const std::uint32_t* sx = groupsums.s[mx];
  const std::uint32_t* sy = groupsums.s[my];
  const uint32x4_t xlow = vshlq_u32(vaddq_u32(vx, vld1q_u32(sx)), shiftlow);
  const uint32x4_t xhigh = vshlq_u32(vaddq_u32(vx, vld1q_u32(sx + 4)), shifthigh);
  const uint32x4_t ylow = vshlq_u32(vaddq_u32(vy, vld1q_u32(sy)), shiftlow);
  const uint32x4_t yhigh = vshlq_u32(vaddq_u32(vy, vld1q_u32(sy + 4)), shifthigh);
  constexpr auto width = static_cast<std::uint32_t>(L.width);
  uint32x4_t low = vmlaq_n_u32(xlow, ylow, width);
  uint32x4_t high = vmlaq_n_u32(xhigh, yhigh, width);
  if constexpr (L.origin != 0) {
    low = vsubq_u32(low, vdupq_n_u32(L.origin));
    high = vsubq_u32(high, vdupq_n_u32(L.origin));
  }
  vst1q_u32(at, low);
  vst1q_u32(at + 4, high);
}

// The chain's x or y kept in a general register. The two make the same
// steps side by side, and GCC would take them for the two lanes of one
// vector, then move them to the general registers and back at every group:
// on the chain, which sets the loop's speed.
inline void ingeneralregister(unsigned& v) { asm("" : "+r"(v)); }

// plotchunk with the NEON steps: the same walk over the runs, the same
// points, two groups at a time as the AVX2 steps take them.
template <Layout L>
std::size_t plotchunkneon(const std::uint8_t* bytes, std::size_t size, Chunk& c, int& x, int& y) {
  const std::size_t words = classifychunk(bytes, size, c, classify16neon);

  std::uint32_t* at = c.at;
  auto px = static_cast<unsigned>(x);
  auto py = static_cast<unsigned>(y);
  std::size_t p = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  while (nextrun(c, words, p, start, end)) {
    // Two groups at a time: their side bits in one load each.
    for (p = start; p + 16 <= end; p += 16) {
      const unsigned wx = bits16at(c.right, p);
      const unsigned wy = bits16at(c.bottom, p);
      const unsigned mx = wx & 0xff;
      const unsigned my = wy & 0xff;
      groupoffsetsneon<L>(mx, my, px, py, at);
      px = (px + groupsum[mx]) >> 8;
      ingeneralregister(px);
      py = (py + groupsum[my]) >> 8;
      ingeneralregister(py);
      groupoffsetsneon<L>(wx >> 8, wy >> 8, px, py, at + 8);
      at += 16;
      px = (px + groupsum[wx >> 8]) >> 8;
      ingeneralregister(px);
      py = (py + groupsum[wy >> 8]) >> 8;
      ingeneralregister(py);
    }
    if (p + 8 <= end) {
      const unsigned mx = bitsat(c.right, p);
      const unsigned my = bitsat(c.bottom, p);
      groupoffsetsneon<L>(mx, my, px, py, at);
      at += 8;
      p += 8;
      px = (px + groupsum[mx]) >> 8;
      ingeneralregister(px);
      py = (py + groupsum[my]) >> 8;
      ingeneralregister(py);
    }
    if (p < end) {
      // A short group of j < 8: its first j points, and the chain moves j.
      const unsigned j = static_cast<unsigned>(end - p);
      const unsigned keep = (1u << j) - 1;
      const unsigned mx = bitsat(c.right, p);
      const unsigned my = bitsat(c.bottom, p);
      groupoffsetsneon<L>(mx, my, px, py, at);
      at += j;
      px = (px + cornerlow * keep + cornerspan * (mx & keep)) >> j;
      ingeneralregister(px);
      py = (py + cornerlow * keep + cornerspan * (my & keep)) >> j;
      ingeneralregister(py);
    }
    p = end;
  }
  x = static_cast<int>(px);
  y = static_cast<int>(py);
  return static_cast<std::size_t>(at - c.at);
}

}  // namespace cgr::fastloop

#endif
