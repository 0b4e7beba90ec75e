// BGZF, the blocked gzip of genome tools: gzip members of at most 64 KiB,
// each saying its own size in an extra field "BC", so that each can be
// found without inflating the ones before it, and inflated on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// The inflaters a build has for the blocks: libdeflate's always, isa-l's
// where it is built in (CGR_ISAL). isa-l's is the faster on them, 1.4 to
// 1.9 times libdeflate's on one core, measured on a genome's blocks and on
// random DNA's (cgrbgzfbench times both on the blocks of a file), and the
// one the reader takes where there is one.
enum class Engine { libdeflate, isal };
inline constexpr Engine fastest = CGR_ISAL ? Engine::isal : Engine::libdeflate;
// Those this build has, the fastest last.
std::vector<Engine> engines();

// Inflates one block at a time; its state is made once.
class Inflater {
 public:
  explicit Inflater(Engine engine = fastest);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // False where memory for its state ran out.
  bool ready() const;
  // Inflates the whole block block[0..size) (blockat said `whole`) into
  // text[0..maxtext): the text's length, or -1 when its data is damaged,
  // does not fill the block to its trailer, or fails its CRC-32 or length.
  long inflate(const std::uint8_t* block, std::size_t size, std::uint8_t* text);

 private:
  struct State;
  Engine engine_;
  std::unique_ptr<State> state_;
};

}  // namespace cgr::bgzf
