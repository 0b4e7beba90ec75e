// Deflate blocks (RFC 1951) found and checked without inflating what comes
// before them, for gzip inflated on several threads: a block's header is
// checked as zlib checks it (its codes complete, or of one code where
// deflate allows that), and the first block that starts in a stretch of
// compressed data is found by trying each bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgr::deflate {

// The longest dynamic block header: 3 + 14 bits, 19 code length codes of 3
// bits, 286 + 30 code lengths of at most 7 + 7 bits.
inline constexpr std::size_t maxheaderbytes = 1024;

enum class Header {
  ok,       // a whole header that zlib would take
  damaged,  // one zlib refuses
  short_,   // the bytes end inside it
};

// The dynamic Huffman header whose block starts at bit `bit` of
// bytes[0..size) (bit 0 is the low bit of bytes[0]); its BFINAL and BTYPE
// are not looked at. On ok, `end` is the bit after it.
Header checkdynamic(const std::uint8_t* bytes, std::size_t size, std::uint64_t bit,
                    std::uint64_t& end);

// The first bit in [from, to) of bytes[0..size) where a block that is not
// the last starts and checks out: a dynamic block whose header zlib would
// take, or a stored block whose LEN is the complement of its NLEN, whose
// padding bits are zero and that the start of another block of either kind
// follows. `to` when there is none. Bytes past size are read as zeros; with
// `needed` given, the first bit whose check could read past them is given
// instead, and *needed the bytes that the check wants (else 0), so that the
// caller can read more and look again.
std::uint64_t findblock(const std::uint8_t* bytes, std::size_t size, std::uint64_t from,
                        std::uint64_t to, std::uint64_t* needed = nullptr);

}  // namespace cgr::deflate
