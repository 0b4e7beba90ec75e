// The bzip2 block cutter: bits read most significant first, a block's magic
// and the stream end's found at every bit, across the words they are read
// in, and never in data without them; a real stream's blocks found in
// order, and each, cut out at whatever place in its byte it starts, decoded
// on its own to its part of the text, its text counted as held until it is
// let go, or said broken where it is damaged.
#include "main/stream/bzip2/bzip2blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/formatwriter.h"
#include "support/randomtext.h"

namespace {

namespace bb = cgr::bzip2blocks;
using Bytes = std::vector<std::uint8_t>;

unsigned bitof(const Bytes& b, std::uint64_t at) { return (b[at / 8] >> (7 - at % 8)) & 1; }

void setbit(Bytes& b, std::uint64_t at, unsigned v) {
  const auto mask = static_cast<std::uint8_t>(0x80 >> (at % 8));
  b[at / 8] = static_cast<std::uint8_t>(v ? b[at / 8] | mask : b[at / 8] & ~mask);
}

// The 48 bits of a magic written at bit `at`, most significant first.
void plant(Bytes& b, std::uint64_t at, std::uint64_t magic) {
  for (int i = 0; i < 48; ++i)
    setbit(b, at + static_cast<std::uint64_t>(i), (magic >> (47 - i)) & 1);
}

Bytes randombytes(std::mt19937& random, std::size_t n) {
  Bytes b(n);
  for (std::uint8_t& c : b) c = static_cast<std::uint8_t>(random());
  return b;
}

// The magics in bytes, found bit by bit by the tests' own finder.
std::vector<std::uint64_t> magics(const Bytes& b) {
  return formatwriter::bzip2magics(std::string(b.begin(), b.end()));
}

std::uint64_t next(const Bytes& b, std::uint64_t from, std::uint64_t to) {
  return bb::nextmagic(b.data(), from, to);
}

TEST(Bzip2Blocks, BitsAreReadMostSignificantFirst) {
  std::mt19937 random(2);
  const Bytes b = randombytes(random, 24);
  for (std::uint64_t at = 0; at < 80; ++at) {
    for (int bits = 1; bits <= 57; ++bits) {
      std::uint64_t want = 0;
      for (int i = 0; i < bits; ++i)
        want = want << 1 | bitof(b, at + static_cast<std::uint64_t>(i));
      ASSERT_EQ(bb::bitsat(b.data(), at, bits), want) << bits << " bits at bit " << at;
    }
  }
}

TEST(Bzip2Blocks, EachMagicIsFoundAtEveryBit) {
  std::mt19937 random(3);
  constexpr std::size_t size = 200;
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t at = 0; at < 16; ++at) offsets.push_back(at);
  // Across the eight bytes read at once from a byte on.
  for (std::uint64_t at = 8 * 8 - 47 - 2; at < 8 * 8 + 10; ++at) offsets.push_back(at);
  for (std::uint64_t at = 1000; at < 1008; ++at) offsets.push_back(at);
  // Ending at the last bit and just before: fewer than eight bytes left.
  for (std::uint64_t back = 0; back < 12; ++back) offsets.push_back(8 * size - 48 - back);
  for (const auto& [kind, magic] : {std::pair{"a block's magic", bb::blockmagic},
                                    std::pair{"the stream end's magic", bb::endmagic}}) {
    for (const std::uint64_t at : offsets) {
      Bytes b = randombytes(random, size);
      plant(b, at, magic);
      const std::string what = std::string(kind) + " at bit " + std::to_string(at);
      ASSERT_EQ(magics(b), std::vector<std::uint64_t>{at}) << what;
      const std::uint64_t end = 8 * size;
      EXPECT_EQ(next(b, 0, end), at) << what;
      EXPECT_EQ(next(b, at, end), at) << what;
      EXPECT_EQ(next(b, at + 1, end), end) << what << ", from the bit after";
      EXPECT_EQ(next(b, at - at % 8, end), at) << what << ", from its byte";
      // The search's end: the magic found when it ends there, not when it
      // ends a bit before.
      EXPECT_EQ(next(b, 0, at + 48), at) << what << ", to its end";
      EXPECT_EQ(next(b, 0, at + 47), at + 47) << what << ", to a bit before its end";
    }
  }
}

TEST(Bzip2Blocks, NoMagicIsFoundInDataWithoutThem) {
  std::mt19937 random(4);
  const Bytes noise = randombytes(random, 1 << 20);
  ASSERT_TRUE(magics(noise).empty());
  const std::uint64_t end = 8 * noise.size();
  EXPECT_EQ(next(noise, 0, end), end);
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t from = random() % end;
    const std::uint64_t to = from + random() % (end - from + 1);
    EXPECT_EQ(next(noise, from, to), to) << "from " << from << " to " << to;
  }
  // Each magic with any one of its bits wrong, at any place in its byte.
  for (const std::uint64_t magic : {bb::blockmagic, bb::endmagic}) {
    for (int wrong = 0; wrong < 48; ++wrong) {
      for (std::uint64_t at = 0; at < 8; ++at) {
        Bytes b = randombytes(random, 16);
        plant(b, at + 8, magic ^ std::uint64_t{1} << wrong);
        ASSERT_TRUE(magics(b).empty());
        EXPECT_EQ(next(b, 0, 128), 128u)
            << std::hex << magic << " with bit " << std::dec << wrong << " wrong at bit " << at + 8;
      }
    }
  }
  // A magic cut short by the data's end, and one that starts before the
  // search does.
  Bytes b = randombytes(random, 64);
  for (int i = 0; i < 40; ++i)
    setbit(b, 8 * 64 - 40 + static_cast<std::uint64_t>(i), (bb::blockmagic >> (47 - i)) & 1);
  plant(b, 0, bb::endmagic);
  ASSERT_EQ(magics(b), std::vector<std::uint64_t>{0});
  EXPECT_EQ(next(b, 1, 8 * 64), 8u * 64);
}

// A bzip2 stream of several blocks (of 100 kB at level 1) behind k bits
// of its own.
struct Shifted {
  Bytes bytes;
  std::vector<std::uint64_t> magics;  // its blocks' and its end's
};
Shifted shifted(const std::string& stream, unsigned k, std::mt19937& random) {
  Shifted s;
  s.bytes.assign(stream.size() + 1, 0);
  for (unsigned i = 0; i < k; ++i) setbit(s.bytes, i, random() & 1);
  for (std::uint64_t i = 0; i < 8 * stream.size(); ++i) {
    setbit(s.bytes, i + k, (static_cast<std::uint8_t>(stream[i / 8]) >> (7 - i % 8)) & 1);
  }
  s.magics = magics(s.bytes);
  return s;
}

TEST(Bzip2Blocks, ARealStreamsMagicsAreFoundInOrder) {
  std::mt19937 random(5);
  const std::string text = lines(randomof(random, 700000, "ACGTN"), 60);
  const std::string stream = formatwriter::bzip2(text, 1);
  for (unsigned k = 0; k < 8; ++k) {
    const Shifted s = shifted(stream, k, random);
    ASSERT_GE(s.magics.size(), 6u);
    std::vector<std::uint64_t> found;
    const std::uint64_t end = 8 * s.bytes.size();
    // (At most one more than there are, should the search stand still.)
    for (std::uint64_t at = next(s.bytes, 0, end); at < end && found.size() <= s.magics.size();
         at = next(s.bytes, at + 1, end)) {
      found.push_back(at);
    }
    EXPECT_EQ(found, s.magics) << "behind " << k << " bits";
    EXPECT_EQ(found.front(), 32u + k);
  }
}

TEST(Bzip2Blocks, EachBlockDecodesOnItsOwnWhereverItStarts) {
  std::mt19937 random(6);
  const std::string text = lines(randomof(random, 700000, "ACGTN"), 60);
  const std::string stream = formatwriter::bzip2(text, 1);
  bb::Decoders decoders(3);
  bool places[8] = {};
  for (unsigned k = 0; k < 8; ++k) {
    const Shifted s = shifted(stream, k, random);
    std::vector<std::shared_ptr<bb::Block>> blocks;
    for (std::size_t i = 0; i + 1 < s.magics.size(); ++i) {
      const std::uint64_t first = s.magics[i];
      places[first % 8] = true;
      // The bytes given from a byte at or before the block's own.
      const std::uint64_t base = 8 * (first / 8 - std::min<std::uint64_t>(first / 8, i % 3));
      blocks.push_back(bb::makeblock('1', s.bytes.data() + base / 8, base, first, s.magics[i + 1]));
      decoders.decode(blocks.back());
    }
    std::string got;
    std::uint64_t held = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      decoders.wait(*blocks[i]);
      ASSERT_EQ(blocks[i]->state, bb::Block::State::whole) << "block " << i << ", behind " << k;
      ASSERT_GE(blocks[i]->text.size(), blocks[i]->skip);
      got += blocks[i]->text.substr(blocks[i]->skip);
      held += blocks[i]->text.size();
    }
    EXPECT_TRUE(got == text) << "behind " << k << " bits";
    // What the reader's memory bound counts: every block decoded, their
    // text held until each is let go.
    EXPECT_EQ(decoders.held().undecoded, 0u) << "behind " << k << " bits";
    EXPECT_EQ(decoders.held().text, held) << "behind " << k << " bits";
    for (const auto& block : blocks) decoders.letgo(*block);
    EXPECT_EQ(decoders.held().text, 0u) << "behind " << k << " bits";
  }
  // Every place in a byte that a block can start at was met.
  for (unsigned p = 0; p < 8; ++p) EXPECT_TRUE(places[p]) << "no block started at place " << p;
}

TEST(Bzip2Blocks, ADamagedBlockIsBroken) {
  std::mt19937 random(7);
  const std::string text = lines(genome(random, 250000), 60);
  const std::string stream = formatwriter::bzip2(text, 1);
  bb::Decoders decoders(2);
  for (unsigned k = 0; k < 8; ++k) {
    Shifted s = shifted(stream, k, random);
    ASSERT_GE(s.magics.size(), 3u);
    const std::uint64_t first = s.magics[1];
    const std::uint64_t end = s.magics[2];
    // Its CRC, a bit in the middle, a bit at its end.
    for (const std::uint64_t at : {first + 48 + 5, (first + end) / 2, end - 1}) {
      Bytes damaged = s.bytes;
      setbit(damaged, at, bitof(damaged, at) ^ 1);
      const auto block = bb::makeblock('1', damaged.data(), 0, first, end);
      decoders.decode(block);
      decoders.wait(*block);
      EXPECT_EQ(block->state, bb::Block::State::broken)
          << "bit " << at - first << " of the block, behind " << k << " bits";
    }
    // The same block whole.
    const auto block = bb::makeblock('1', s.bytes.data(), 0, first, end);
    decoders.decode(block);
    decoders.wait(*block);
    EXPECT_EQ(block->state, bb::Block::State::whole) << "behind " << k << " bits";
  }
}

}  // namespace
