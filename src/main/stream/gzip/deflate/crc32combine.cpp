#include "main/stream/gzip/deflate/crc32combine.h"

#include <array>

namespace cgr {
namespace {

constexpr std::uint32_t polynomial = 0xedb88320;

// a times b modulo the polynomial; bit 31 is x^0, as the CRC has it.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = b & 1 ? (b >> 1) ^ polynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial, for k = 0..63.
constexpr std::array<std::uint32_t, 64> powers = [] {
  std::array<std::uint32_t, 64> p{};
  p[0] = 1u << 30;  // x^1
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = multiply(p[k - 1], p[k - 1]);
  return p;
}();

}  // namespace

std::uint32_t crc32combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondlength) {
  // x^(8 n): the shift over n zero bytes.
  std::uint32_t shift = 1u << 31;  // x^0
  std::uint64_t bits = secondlength;
  for (std::size_t k = 3; bits != 0 && k < powers.size(); ++k, bits >>= 1) {
    if (bits & 1) shift = multiply(powers[k], shift);
  }
  return multiply(shift, first) ^ second;
}

}  // namespace cgr
