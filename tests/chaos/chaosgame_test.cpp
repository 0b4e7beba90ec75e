#include "chaos/chaosgame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/memoryscreen.h"
#include "support/plotoptions.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

using Point = std::pair<int, int>;

std::vector<Point> steps(const std::string& body) {
  cgr::ChaosState s;
  std::vector<Point> points;
  for (const char c : body) {
    if (cgr::chaosstep(static_cast<unsigned char>(c), s)) points.push_back({s.x, s.y});
  }
  return points;
}

TEST(ChaosGameStep, PlotsTheKnownPoints) {
  struct Case {
    const char* body;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"ACGT", {{162, 337}, {118, 206}, {271, 140}, {348, 282}}},
      {"aNcgt", {{162, 337}, {118, 206}, {271, 140}, {348, 282}}},
      {"GGGGGGGGGG",
       {{337, 162},
        {381, 118},
        {403, 96},
        {414, 85},
        {419, 80},
        {422, 77},
        {423, 76},
        {424, 75},
        {424, 75},
        {424, 75}}},
      {"CCCCCCCCCC",
       {{162, 162},
        {118, 118},
        {96, 96},
        {85, 85},
        {80, 80},
        {77, 77},
        {76, 76},
        {75, 75},
        {75, 75},
        {75, 75}}},
      {"GATTACA",
       {{337, 162}, {206, 293}, {315, 359}, {370, 392}, {222, 408}, {148, 241}, {111, 333}}},
      {"A\nC G1T\r", {{162, 337}, {118, 206}, {271, 140}, {348, 282}}},
      {"", {}},
      {"NNNN\n0123 xyz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(steps(c.body), c.points) << c.body;
}

TEST(ChaosGameStep, SaturatesOnePixelShortOfTheFarCorners) {
  struct Case {
    std::string body;
    Point last;
  };
  const Case cases[] = {
      {std::string(10, 'T'), {424, 424}},      {std::string(10, 'A'), {75, 424}},
      {std::string(9, 'T') + "A", {249, 424}}, {std::string(9, 'A') + "T", {250, 424}},
      {std::string(8, 'C') + "T", {250, 250}},
  };
  for (const Case& c : cases) EXPECT_EQ(steps(c.body).back(), c.last) << c.body;
  // From the centre each run settles by its 8th letter.
  for (const char letter : {'A', 'C', 'G', 'T'}) {
    const auto points = steps(std::string(9, letter));
    EXPECT_EQ(points[7], points[8]) << letter;
  }
}

TEST(ChaosGameStep, OnlyTheEightLettersAreNucleotides) {
  const std::string letters = "ACGTacgt";
  for (int ch = 0; ch < 256; ++ch) {
    const bool nucleotide = letters.find(static_cast<char>(ch)) != std::string::npos;
    EXPECT_EQ(cgr::cornertable[ch].nucleotide, nucleotide) << ch;
    cgr::ChaosState s;
    s.x = 100;
    s.y = 200;
    EXPECT_EQ(cgr::chaosstep(ch, s), nucleotide) << ch;
    // A character that is not a nucleotide leaves the point where it was.
    if (!nucleotide) {
      EXPECT_EQ(Point(s.x, s.y), Point(100, 200)) << ch;
    }
    EXPECT_EQ(s.flag, 0);
  }
}

TEST(ChaosGameStep, PointsStayInsideTheSquare) {
  std::mt19937 random(1);
  cgr::ChaosState s;
  std::set<int> xs;
  for (int n = 0; n < 2'000'000; ++n) {
    ASSERT_TRUE(cgr::chaosstep("ACGT"[random() % 4], s));
    ASSERT_GE(s.x, 75);
    ASSERT_LE(s.x, 424);
    ASSERT_GE(s.y, 75);
    ASSERT_LE(s.y, 424);
    xs.insert(s.x);
  }
  // Every column of the square is reached.
  EXPECT_EQ(xs.size(), 350u);
}

std::set<Point> whitepixels() {
  std::set<Point> points;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (graphics::state.framebuffer.at(x, y) == 15) points.insert({x, y});
  return points;
}

TEST(ChaosGamePlotSequence, PlotsOneWhitePixelPerNucleotideOfTheBody) {
  MemoryScreen screen;
  TempFile file("N GA\nT TA\r\nCA\n");
  auto fp = std::make_unique<cgr::SequenceFile>();
  ASSERT_TRUE(fp->open(file.path(), testreadoptions()));
  cgr::ChaosState s;
  cgr::plotsequence(*fp, s, testplotoptions());
  const std::set<Point> expected{{337, 162}, {206, 293}, {315, 359}, {370, 392},
                                 {222, 408}, {148, 241}, {111, 333}};
  EXPECT_EQ(whitepixels(), expected);
  EXPECT_EQ(Point(s.x, s.y), Point(111, 333));
  EXPECT_EQ(fp->get(), -1);
  // The current colour is not the plot's business.
  EXPECT_EQ(graphics::state.colour, 15);
  setcolor(7);
  TempFile more("C");
  ASSERT_TRUE(fp->open(more.path(), testreadoptions()));
  cgr::plotsequence(*fp, s, testplotoptions());
  EXPECT_EQ(graphics::state.colour, 7);
  EXPECT_EQ(screen.at(93, 204), 15);
}

// A body longer than the program's threadsfrom is plotted on the threads on
// every machine, whatever loop it has: they put pieces on the screen, and
// the picture and the end point are the one thread's.
TEST(ChaosGamePlotSequence, ALongBodyIsPlottedOnTheThreads) {
  std::mt19937 random(11);
  const cgr::PlotOptions defaults;
  const std::size_t body = defaults.threadsfrom + 2 * defaults.piecebytes;
  TempFile file(">long\n" + lines(genome(random, body), 80));
  struct Plot {
    std::uint64_t pieces = 0;
    Point end;
    std::vector<std::uint8_t> pixels;
  };
  const auto plot = [&](unsigned threads) {
    MemoryScreen screen;
    auto fp = std::make_unique<cgr::SequenceFile>();
    EXPECT_TRUE(fp->open(file.path(), testreadoptions()));
    char buffer[cgr::titlestore];
    std::int16_t i = 0;
    cgr::readtitleline(*fp, buffer, i);
    cgr::PlotOptions options;
    options.threads = threads;
    cgr::ChaosState s;
    Plot p;
    p.pieces = cgr::plotsequence(*fp, s, options);
    p.end = {s.x, s.y};
    p.pixels.assign(graphics::state.framebuffer.pixels.begin(),
                    graphics::state.framebuffer.pixels.end());
    return p;
  };
  const Plot one = plot(1);
  const Plot four = plot(4);
  EXPECT_EQ(one.pieces, 0u);
  EXPECT_GT(four.pieces, 0u);
  EXPECT_EQ(four.end, one.end);
  EXPECT_TRUE(four.pixels == one.pixels);
}

// Past 4 GiB nothing wraps: a sparse file whose sequence stands at its end,
// after more than four gibibytes of zero bytes, which are no nucleotides.
// Its size is a 64-bit number on every machine; off_t has to hold it as
// well, or no such file can be read.
TEST(ChaosGamePlotSequence, AFileLargerThan4GiBPlotsToItsEnd) {
  ASSERT_GE(sizeof(off_t), sizeof(std::uint64_t)) << "file offsets of 32 bits";
  constexpr std::uint64_t size = (std::uint64_t{1} << 32) + 12345;
  MemoryScreen screen;
  TempFile file(">sparse\n");
  const int fd = ::open(file.path(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
  ASSERT_EQ(::pwrite(fd, "ACGT", 4, static_cast<off_t>(size - 4)), 4) << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  ASSERT_EQ(static_cast<std::uint64_t>(st.st_size), size);
  auto fp = std::make_unique<cgr::SequenceFile>();
  ASSERT_TRUE(fp->open(file.path(), testreadoptions()));
  char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, buffer, i);
  EXPECT_STREQ(buffer, ">sparse");
  cgr::ChaosState s;
  cgr::plotsequence(*fp, s, testplotoptions());
  // The last four bytes, and nothing else.
  EXPECT_EQ(whitepixels(), (std::set<Point>{{162, 337}, {118, 206}, {271, 140}, {348, 282}}));
  EXPECT_EQ(Point(s.x, s.y), Point(348, 282));
  EXPECT_EQ(fp->rawread(), size);
}

}  // namespace
