// The fast loop against chaosstep, point for point: its scalar steps on
// every build, and its SSE2 steps too where the build has them, on chunks
// of every length and kind of byte, from every kind of start; and the words
// of bytes it and the formats read, against the bytes put together one by
// one.
#include "chaos/fastloop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "chaos/input/bytewords.h"
#include "support/randomtext.h"

namespace {

using cgr::fastloop::Layout;

// A layout of the plot square alone, as the threads' pictures have.
constexpr int side = cgr::plothighest - cgr::plotlowest + 1;
constexpr Layout squarelayout{side, cgr::plotlowest* side + cgr::plotlowest};

struct Run {
  std::vector<std::uint32_t> offsets;
  int x = 0;
  int y = 0;
};

template <Layout L>
Run plain(const std::string& bytes, int x, int y) {
  Run run;
  cgr::ChaosState s;
  s.x = static_cast<std::int16_t>(x);
  s.y = static_cast<std::int16_t>(y);
  for (const char c : bytes) {
    if (!cgr::chaosstep(static_cast<unsigned char>(c), s)) continue;
    run.offsets.push_back(static_cast<std::uint32_t>(s.y * L.width + s.x) - L.origin);
  }
  run.x = s.x;
  run.y = s.y;
  return run;
}

template <Layout L, bool Vector>
Run fast(const std::string& bytes, int x, int y) {
  auto chunk = std::make_unique<cgr::fastloop::Chunk>();
  // Whatever an earlier chunk left in it must not matter.
  std::memset(chunk.get(), 0xa5, sizeof *chunk);
  Run run;
  run.x = x;
  run.y = y;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = cgr::fastloop::plotchunk<L, Vector>(p, bytes.size(), *chunk, run.x, run.y);
  run.offsets.assign(chunk->at, chunk->at + n);
  return run;
}

template <Layout L>
void expectplain(const std::string& bytes, int x, int y, const std::string& what) {
  const Run want = plain<L>(bytes, x, y);
  const auto check = [&](const Run& got, const char* steps) {
    EXPECT_EQ(got.offsets, want.offsets) << what << ", " << steps;
    EXPECT_EQ(got.x, want.x) << what << ", " << steps;
    EXPECT_EQ(got.y, want.y) << what << ", " << steps;
  };
  check(fast<L, false>(bytes, x, y), "scalar steps");
  if constexpr (cgr::fastloop::vectorsteps) check(fast<L, true>(bytes, x, y), "SSE2 steps");
}

TEST(FastLoop, GivesThePlainLoopsPointsWithEitherSteps) {
  std::mt19937 random(7);
  std::string every(256, ' ');
  for (int b = 0; b < 256; ++b) every[b] = static_cast<char>(b);
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"nothing", ""},
      {"every byte value", every},
      {"every byte value, backwards", std::string(every.rbegin(), every.rend())},
      {"a whole chunk of ACGT", randomof(random, cgr::fastloop::chunkbytes, "ACGT")},
      {"a whole chunk of acgt", randomof(random, cgr::fastloop::chunkbytes, "acgt")},
      {"a chunk of bytes other than nucleotides", std::string(2000, 'N')},
      {"letters one bit from nucleotides", randomof(random, 999, "@BDFHQSUVacgt\xc1\xc3\xc7\xd4")},
      {"a genome's lines", lines(genome(random, 1900), 61)},
  };
  // Runs that end at every place in a group of eight and a word of 64.
  for (const std::size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 129u}) {
    cases.push_back({std::to_string(n) + " nucleotides", randomof(random, n, "ACGT")});
    cases.push_back({std::to_string(n) + " nucleotides among others",
                     "x" + randomof(random, n, "GTca") + "\n" + randomof(random, n, "AT")});
  }
  for (int k = 0; k < 20; ++k) {
    const std::size_t n = random() % (cgr::fastloop::chunkbytes + 1);
    std::string bytes(n, ' ');
    for (char& c : bytes) c = static_cast<char>(random() % 3 ? "ACGTacgt"[random() % 8] : random());
    cases.push_back({"random bytes, " + std::to_string(n), bytes});
  }
  const int starts[][2] = {{250, 250}, {75, 75}, {424, 424}, {75, 424}, {424, 75}, {111, 333}};
  for (const Case& c : cases) {
    ASSERT_LE(c.bytes.size(), cgr::fastloop::chunkbytes) << c.what;
    for (const auto& start : starts) {
      const std::string what =
          c.what + " from (" + std::to_string(start[0]) + ", " + std::to_string(start[1]) + ")";
      expectplain<cgr::fastloop::screenlayout>(c.bytes, start[0], start[1], what + ", screen");
      expectplain<squarelayout>(c.bytes, start[0], start[1], what + ", square");
    }
  }
}

TEST(FastLoopByteWords, LoadsAndStoresAreTheBytesInTheirOrder) {
  std::mt19937 random(3);
  std::uint8_t bytes[64];
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  bytes[5] = 0x00;
  bytes[6] = 0xff;
  bytes[7] = 0x80;
  // Every place a word can start, aligned or not.
  for (std::size_t at = 0; at + 8 <= sizeof bytes; ++at) {
    std::uint64_t little = 0;
    std::uint64_t big = 0;
    for (int i = 0; i < 8; ++i) {
      little |= std::uint64_t{bytes[at + i]} << (8 * i);
      big |= std::uint64_t{bytes[at + i]} << (8 * (7 - i));
    }
    EXPECT_EQ(cgr::loadle64(bytes + at), little) << at;
    EXPECT_EQ(cgr::loadbe64(bytes + at), big) << at;
    EXPECT_EQ(cgr::byteswap64(little), big) << at;
    std::uint8_t out[8];
    cgr::storele64(out, little);
    EXPECT_EQ(std::memcmp(out, bytes + at, 8), 0) << at;
  }
  const std::uint8_t counting[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(cgr::loadle64(counting), 0x0807060504030201u);
  EXPECT_EQ(cgr::loadbe64(counting), 0x0102030405060708u);
}

TEST(FastLoopByteWords, ZeroBytesMarksExactlyTheZeroOnes) {
  std::mt19937 random(5);
  // Bytes that carry into the next one in a looser test: 0x80, 0x01, 0xff.
  const std::uint8_t values[] = {0x00, 0x01, 0x7f, 0x80, 0x81, 0xfe, 0xff, 0x0d, 0x20};
  for (int k = 0; k < 20000; ++k) {
    std::uint64_t w = 0;
    std::uint64_t want = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t b = values[random() % sizeof values];
      w |= std::uint64_t{b} << (8 * i);
      if (b == 0) want |= std::uint64_t{0x80} << (8 * i);
    }
    ASSERT_EQ(cgr::zerobytes(w), want) << std::hex << w;
  }
  EXPECT_EQ(cgr::bytesof('\r'), 0x0d0d0d0d0d0d0d0du);
}

}  // namespace
