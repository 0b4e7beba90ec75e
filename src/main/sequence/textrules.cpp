#include "main/sequence/textrules.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(CGR_SCALAR)
#define CGR_TEXTRULES_SSE2 1
#include <emmintrin.h>
#endif

#include "chaos/input/bytewords.h"
#include "chaos/input/ctrlz.h"

namespace cgr {
namespace {

#if defined(CGR_TEXTRULES_SSE2)
// Byte i set for i < n: the bytes before a carriage return at n.
struct Below {
  alignas(16) std::uint8_t mask[16][16];
};
constexpr Below below = [] {
  Below b{};
  for (int n = 0; n < 16; ++n) {
    for (int i = 0; i < n; ++i) b.mask[n][i] = 0xff;
  }
  return b;
}();
#endif

// Moves every byte of [in, end) that is not a carriage return down to out,
// out <= in, and returns the new end. Sixteen bytes at a time where they hold
// none or one, as with CRLF line ends (eight, in a word, without SSE2): a
// store of sixteen (eight) at out only overwrites bytes already read.
std::uint8_t* dropcr(std::uint8_t* out, const std::uint8_t* end) {
  const std::uint8_t* in = out;
#if defined(CGR_TEXTRULES_SSE2)
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - in >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    if (crs == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      in += 16;
      continue;
    }
    if ((crs & (crs - 1)) == 0) {
      // The bytes after the one carriage return move down by one; the last
      // of the sixteen stored is left for the next store to overwrite.
      const __m128i keep =
          _mm_load_si128(reinterpret_cast<const __m128i*>(below.mask[std::countr_zero(crs)]));
      const __m128i moved =
          _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_srli_si128(v, 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), moved);
      out += 15;
      in += 16;
      continue;
    }
    for (const std::uint8_t* stop = in + 16; in < stop; ++in) {
      *out = *in;
      out += *in != '\r';
    }
  }
#else
  // Byte k of a word is bits 8k to 8k + 7, in memory order on any machine.
  while (end - in >= 8) {
    const std::uint64_t v = loadle64(in);
    const std::uint64_t crs = zerobytes(v ^ bytesof('\r'));
    if (crs == 0) {
      storele64(out, v);
      out += 8;
      in += 8;
      continue;
    }
    if ((crs & (crs - 1)) == 0) {
      const std::uint64_t keep = (crs >> 7) - 1;  // the bytes before it
      storele64(out, (v & keep) | ((v >> 8) & ~keep));
      out += 7;
      in += 8;
      continue;
    }
    for (const std::uint8_t* stop = in + 8; in < stop; ++in) {
      *out = *in;
      out += *in != '\r';
    }
  }
#endif
  for (; in < end; ++in) {
    *out = *in;
    out += *in != '\r';
  }
  return out;
}

}  // namespace

std::size_t applytextrules(std::uint8_t* block, std::size_t size, bool& ended) {
  size = beforectrlz(block, size, ended);
  // Drop carriage returns in place; blocks without one cost a single scan.
  if (auto* cr = static_cast<std::uint8_t*>(std::memchr(block, '\r', size))) {
    size = static_cast<std::size_t>(dropcr(cr, block + size) - block);
  }
  return size;
}

}  // namespace cgr
