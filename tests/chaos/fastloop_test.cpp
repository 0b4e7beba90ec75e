// The fast loop against chaosstep, point for point, with each of its steps
// in turn (scalar, SSE2, AVX2, NEON; those the build or the machine lacks
// are skipped), on chunks of every length and kind of byte, from every kind
// of start; which steps a setting names; and the words of bytes it and the
// formats read, against the bytes put together one by one.
#include "chaos/fastloop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "chaos/input/bytewords.h"
#include "graphics/framebuffer/vectorsteps.h"
#include "support/randomtext.h"

namespace {

using cgr::fastloop::Layout;
using graphics::VectorSteps;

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

template <Layout L>
Run fast(VectorSteps steps, const std::string& bytes, int x, int y) {
  auto chunk = std::make_unique<cgr::fastloop::Chunk>();
  // Whatever an earlier chunk left in it must not matter.
  std::memset(chunk.get(), 0xa5, sizeof *chunk);
  Run run;
  run.x = x;
  run.y = y;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n =
      cgr::fastloop::plotchunkwith<L>(steps, p, bytes.size(), *chunk, run.x, run.y);
  run.offsets.assign(chunk->at, chunk->at + n);
  return run;
}

template <Layout L>
void expectplain(VectorSteps steps, const std::string& bytes, int x, int y,
                 const std::string& what) {
  const Run want = plain<L>(bytes, x, y);
  const Run got = fast<L>(steps, bytes, x, y);
  EXPECT_EQ(got.offsets, want.offsets) << what;
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.y, want.y) << what;
}

class FastLoopSteps : public testing::TestWithParam<VectorSteps> {};

INSTANTIATE_TEST_SUITE_P(EachSteps, FastLoopSteps, testing::ValuesIn(graphics::allvectorsteps),
                         [](const testing::TestParamInfo<VectorSteps>& info) {
                           return std::string(graphics::vectorstepsname(info.param));
                         });

TEST_P(FastLoopSteps, GiveThePlainLoopsPoints) {
  const VectorSteps steps = GetParam();
  if (!graphics::machinehas(steps)) {
    GTEST_SKIP() << "no " << graphics::vectorstepsname(steps) << " steps in this build or machine";
  }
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
      expectplain<cgr::fastloop::screenlayout>(steps, c.bytes, start[0], start[1],
                                               what + ", screen");
      expectplain<squarelayout>(steps, c.bytes, start[0], start[1], what + ", square");
    }
  }
}

TEST(FastLoopVectorSteps, ASettingNamesStepsTheBuildAndMachineHave) {
  // The build's own steps are the machine's too, but for wider ones that the
  // processor may lack.
  EXPECT_TRUE(graphics::machinehas(VectorSteps::scalar));
  EXPECT_EQ(graphics::machinehas(VectorSteps::sse2), cgr::fastloop::vectorsteps);
  // NEON needs no question to the processor: an arm64 build has it and takes
  // it, but with the plain twins asked for.
  EXPECT_EQ(graphics::machinehas(VectorSteps::neon), cgr::fastloop::buildhas(VectorSteps::neon));
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(CGR_SCALAR)
  EXPECT_EQ(graphics::widestvectorsteps(), VectorSteps::neon);
#endif
  for (const VectorSteps steps : graphics::allvectorsteps) {
    const std::string name(graphics::vectorstepsname(steps));
    if (!cgr::fastloop::buildhas(steps)) {
      EXPECT_FALSE(graphics::machinehas(steps)) << name;
    }
    if (graphics::machinehas(steps)) {
      EXPECT_EQ(graphics::vectorstepsnamed(name.c_str()), steps) << name;
      EXPECT_GE(static_cast<int>(graphics::widestvectorsteps()), static_cast<int>(steps)) << name;
    } else {
      EXPECT_EQ(graphics::vectorstepsnamed(name.c_str()), std::nullopt) << name;
    }
  }
  EXPECT_TRUE(graphics::machinehas(graphics::widestvectorsteps()));
  for (const char* none : {"", "AVX2", "avx2 ", "sse", "NEON", "neon64", "avx512", "fast"}) {
    EXPECT_EQ(graphics::vectorstepsnamed(none), std::nullopt) << '"' << none << '"';
  }
  EXPECT_EQ(graphics::vectorstepsnamed(nullptr), std::nullopt);
  EXPECT_TRUE(graphics::machinehas(graphics::plotvectorsteps()));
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
