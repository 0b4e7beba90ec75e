// bzip2's blocks, decoded each on its own, on several threads: a stream's
// blocks start at bit boundaries, each with the same 48-bit magic, and are
// independent of one another. Each block found is given to libbz2 alone, in
// a stream of its own made for it: the stream header, a small block made
// beforehand whose length puts the real block's first bit at the same place
// in its byte as in the file, the block's bytes as they are, and a stream
// end whose check holds both blocks' CRCs. So libbz2 reads each block as it
// would read it in the file, byte for byte, and checks its CRC.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chaos/input/quietthread.h"

namespace cgr::bzip2blocks {

inline constexpr std::uint64_t blockmagic = 0x314159265359;
inline constexpr std::uint64_t endmagic = 0x177245385090;

// bits bits of bytes from bit `at` on (the most significant first, as
// bzip2 writes them), at most 57; bytes must hold them.
std::uint64_t bitsat(const std::uint8_t* bytes, std::uint64_t at, int bits);

// The first bit at or after `from`, and before `to` less 48, where a block
// or the stream's end starts (their magics); `to` when there is none.
std::uint64_t nextmagic(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to);

// The stream made for one block: the stream header with the file's block
// size, the block made beforehand, then the file's bytes from the byte that
// holds the block's first bit, `first`, on. Its bytes up to and with
// first's byte are prefix; the rest are the file's bytes. The block made
// beforehand holds `skip` bytes of text, which come out first.
struct Prefix {
  std::vector<std::uint8_t> bytes;
  std::size_t skip = 0;
  std::uint32_t crc = 0;  // the block made beforehand's
};
// level is the block size digit, '1' to '9'; byte is the file's byte that
// holds the block's first bit.
Prefix prefix(char level, std::uint64_t first, std::uint8_t byte);

// A block, from its first bit to where the next block or the stream's end
// starts, to decode.
struct Block {
  std::vector<std::uint8_t> stream;  // the stream made for it, whole
  std::size_t skip = 0;              // the text of the block made beforehand
  // nomemory: libbz2, or the block's text, had not the memory it needed.
  enum class State { waiting, whole, broken, nomemory } state = State::waiting;
  std::string text;
};

// The whole stream for a block: prefix, the file's bytes after the first
// one up to the block's end, and a stream end. bytes holds the file from
// bit `base` on (a whole byte); [first, end) are the block's bits.
std::shared_ptr<Block> makeblock(char level, const std::uint8_t* bytes, std::uint64_t base,
                                 std::uint64_t first, std::uint64_t end);

// Threads that decode blocks, in the order given; where none could start,
// the blocks are decoded, in that order, by whoever waits for them.
class Decoders {
 public:
  explicit Decoders(unsigned threads);
  ~Decoders();
  Decoders(const Decoders&) = delete;
  Decoders& operator=(const Decoders&) = delete;

  void decode(std::shared_ptr<Block> block);
  // Waits until block is decoded or broken.
  void wait(const Block& block);
  // The same, or until fewer than `undecoded` blocks are left to decode,
  // whichever comes first: true once block is decoded or broken.
  bool waitfor(const Block& block, std::size_t undecoded);
  // The block, decoded, is read out: its text no longer counts as held.
  void letgo(const Block& block);

  // What the blocks given and not let go hold: how many are not yet
  // decoded, and the text of those that are; and how many blocks are
  // decoded at once at most: the threads that started, fewer once memory
  // has run out for one beside others.
  struct Held {
    std::size_t undecoded = 0;
    std::uint64_t text = 0;
    unsigned atonce = 1;
  };
  Held held();

 private:
  void run();
  void decodeblock(Block& block);

  std::mutex mutex_;
  // For the threads: a block given, or the end. For whoever waits for a
  // block, and for a block that waits for room beside the others: a block
  // done.
  std::condition_variable given_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Block>> queue_;
  bool stop_ = false;
  std::size_t undecoded_ = 0;
  std::uint64_t heldtext_ = 0;
  // Blocks being decoded, and whether one is decoded alone, none beside
  // it: one for which memory ran out beside others.
  unsigned running_ = 0;
  bool alone_ = false;
  unsigned limit_ = 1;
  std::vector<QuietThread> threads_;
};

}  // namespace cgr::bzip2blocks
