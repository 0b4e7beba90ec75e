// Words of eight bytes in a fixed order, whatever the machine's own: the
// plot's bit arrays and the compressed formats' bit streams are laid out
// byte by byte, and a word read from them must mean the same on a
// big-endian machine as on a little-endian one. Where the machine's order is
// the one asked for, a load is a plain copy.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace cgr {

inline constexpr std::uint64_t byteswap64(std::uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(w);
#else
  std::uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r = r << 8 | ((w >> (8 * i)) & 0xff);
  return r;
#endif
}

// The eight bytes from p with p[0] the lowest: byte i is bits 8i to 8i + 7.
inline std::uint64_t loadle64(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  } else if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return byteswap64(w);
  } else {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
    return w;
  }
}

// The eight bytes from p with p[0] the highest, as a bit stream that starts
// with each byte's top bit reads them.
inline std::uint64_t loadbe64(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  } else if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return byteswap64(w);
  } else {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = w << 8 | p[i];
    return w;
  }
}

// w to p[0..8) as loadle64 reads it back.
inline void storele64(std::uint8_t* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, sizeof w);
  } else if constexpr (std::endian::native == std::endian::big) {
    w = byteswap64(w);
    std::memcpy(p, &w, sizeof w);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
  }
}

// 0x80 in each byte of w that is zero, 0 in every other: exact, with no
// carry from one byte into the next.
inline constexpr std::uint64_t zerobytes(std::uint64_t w) {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
  return ~(((w & low7) + low7) | w | low7);
}

// Each byte of a word set to byte b.
inline constexpr std::uint64_t bytesof(std::uint8_t b) { return 0x0101010101010101 * b; }

}  // namespace cgr
