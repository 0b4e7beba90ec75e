// BGZF, the blocked gzip of genome tools: gzip members of at most 64 KiB,
// each saying its own size in an extra field "BC", so that each can be
// found without inflating the ones before it, and inflated on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_decompressor;

namespace cgr::bgzf {

// A block and its text are at most this long.
inline constexpr std::size_t maxblock = 1 << 16;
inline constexpr std::size_t maxtext = 1 << 16;

enum class Block {
  whole,       // a whole BGZF block: `size` bytes
  incomplete,  // a BGZF block's start, but not all of it is here
  other,       // anything else: another kind of gzip member, or no gzip at all
};

// What bytes[0..n) start with. Only a member whose header holds nothing but
// the extra field (no name, comment or header CRC), with "BC", a size that
// holds its header and trailer, and a text of at most maxtext counts as a
// BGZF block; every other member is left to the gzip reader.
Block blockat(const std::uint8_t* bytes, std::size_t n, std::size_t& size);

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const;
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;
Decompressor makedecompressor();

// Inflates the whole block block[0..size) (blockat said `whole`) into
// text[0..maxtext): the text's length, or -1 when its data is damaged or
// fails its CRC-32 or length.
long inflateblock(libdeflate_decompressor* d, const std::uint8_t* block, std::size_t size,
                  std::uint8_t* text);

}  // namespace cgr::bgzf
