// The plot on several threads against the plot on one, pixel for pixel, on
// files made to break a merge: pieces of every size, pieces with no
// nucleotide, pieces whose two runs never meet, a Ctrl-Z anywhere. The one
// thread's plot is the plain loop's (plotequivalence_test.cpp).
#include "chaos/parallelplot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "main/sequence/sequencefile.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

// Nucleotides whose runs from 75 and from 424 never meet on x: each step
// keeps the two apart, with a gap of two or more, or of one from an even
// low end, from which one of the two sides always keeps them apart again.
// y takes random sides.
std::string nevermeet(std::mt19937& random, std::size_t n) {
  std::string s;
  int low = 75;
  int high = 424;
  for (std::size_t i = 0; i < n; ++i) {
    int right = 0;
    for (; right < 2; ++right) {
      const int a = right ? 425 : 75;
      const int l = (low + a) / 2;
      const int h = (high + a) / 2;
      if (h - l >= 2 || (h - l == 1 && l % 2 == 0)) break;
    }
    const int a = right ? 425 : 75;
    low = (low + a) / 2;
    high = (high + a) / 2;
    const bool bottom = random() % 2;
    s += right ? (bottom ? 'T' : 'G') : (bottom ? 'A' : 'C');
  }
  return s;
}

// Where the threads take over: after the block the title was read in.
constexpr std::size_t firstblock = cgr::SequenceFile::blockbytes;

TEST(ParallelPlot, NeverMeetKeepsTheRunsApart) {
  std::mt19937 random(3);
  const std::string s = nevermeet(random, 5000);
  int lowx = 75, highx = 424;
  for (const char c : s) {
    const int a = c == 'G' || c == 'T' ? 425 : 75;
    lowx = (lowx + a) / 2;
    highx = (highx + a) / 2;
    ASSERT_NE(lowx, highx);
  }
}

TEST(ParallelPlot, SamePixelsAsOneThreadOnFilesMadeToBreakAMerge) {
  std::mt19937 random(17);
  const std::size_t size = firstblock + 300000;
  const std::string title = ">t\n";
  // The body of file offset `at` on, for placing things at a piece's start.
  const auto body = [&](std::size_t at) { return at - title.size(); };
  const std::string acgt = randomof(random, size, "ACGT");
  std::string sparse;
  while (sparse.size() < size) {
    // Long runs of one letter and now and then a few others: few pixels.
    sparse += std::string(50 + random() % 3000, "ACGT"[random() % 4]);
    sparse += randomof(random, random() % 4, "ACGT");
  }
  std::string nruns = acgt;
  for (std::size_t at = firstblock; at + 30000 < nruns.size(); at += 50000) {
    nruns.replace(at, 20000 + random() % 10000, std::string(25000, 'N'));
  }
  nruns.resize(size);
  struct Case {
    std::string what;
    std::string file;
    std::vector<std::size_t> piecebytes;
  };
  std::vector<Case> cases = {
      {"random DNA in lines", title + lines(acgt, 60), {1000, 4096 + 7, 65536, 1 << 20}},
      {"random DNA, CRLF", ">t\r\n" + lines(acgt, 70, "\r\n"), {4093}},
      {"sparse runs of one letter", title + sparse, {997, 8192, 100000}},
      {"N runs longer than pieces: pieces with no nucleotide", title + nruns, {512, 7777}},
      {"mixed case, N and other bytes",
       title + randomof(random, size, "ACGTacgtNnx-\n\r \x80\xff\x00"),
       {3001}},
      {"pieces whose runs never meet", title + nevermeet(random, size), {4096, 50000}},
  };
  // Runs that never meet at a piece's start, for longer than the bound,
  // then random DNA; in another, then a long stretch of no nucleotide.
  {
    std::string s = acgt;
    for (std::size_t at = firstblock; at + 4000 < s.size(); at += 16384) {
      s.replace(body(at), 3000, nevermeet(random, 3000));
    }
    cases.push_back({"runs that never meet at each piece's start", title + s, {16384}});
    std::string t = s;
    t.replace(body(firstblock + 16384) + 3000, 40000, std::string(40000, '\n'));
    cases.push_back({"never meeting, then nothing for pieces on end", title + t, {16384}});
  }
  // A Ctrl-Z early, in the middle and late; inside the first points of a
  // piece; inside a piece that waited for its start, before and after its
  // wait ended.
  const std::vector<std::pair<std::string, std::size_t>> ctrlzs = {
      {"in the first piece", firstblock + 100},
      {"in the middle", firstblock + 150001},
      {"late", size - 10},
      {"among a piece's first points", firstblock + 4 * 16384 + 5},
  };
  for (const auto& [where, at] : ctrlzs) {
    std::string s = acgt;
    s[body(at)] = '\x1a';
    cases.push_back({"Ctrl-Z " + where, title + s, {16384, 1 << 20}});
  }
  for (const std::size_t into : {std::size_t{100}, std::size_t{2000}}) {
    std::string s = acgt;
    const std::size_t piece = firstblock + 3 * 16384;
    s.replace(body(piece), 1500, nevermeet(random, 1500));
    s[body(piece) + into] = '\x1a';
    cases.push_back(
        {"Ctrl-Z in a piece that waited, at " + std::to_string(into), title + s, {16384}});
  }
  // Pieces of a byte and up: few of them, just past the first block.
  const std::string small = title + acgt.substr(0, firstblock + 3000);
  cases.push_back({"pieces of 1 to 5 bytes", small, {1, 2, 3, 5}});
  {
    std::string s = small;
    s[firstblock + 1500] = '\x1a';
    cases.push_back({"one-byte pieces and a Ctrl-Z", s, {1}});
  }
  cases.push_back({"pieces of one byte, runs that never meet",
                   title + nevermeet(random, firstblock + 2000),
                   {1, 700}});
  cases.push_back({"shorter than the first block: one thread", title + acgt.substr(0, 5000), {1}});

  for (const Case& c : cases) {
    TempFile file(c.file);
    const Screen one = plotfile(file.path(), 1, 0);
    EXPECT_EQ(one.pieces, 0u) << c.what;
    for (const std::size_t piecebytes : c.piecebytes) {
      for (const unsigned threads : {2u, 7u}) {
        const std::string what = c.what + ", " + std::to_string(piecebytes) + "-byte pieces, " +
                                 std::to_string(threads) + " threads";
        const Screen many = plotfile(file.path(), threads, piecebytes);
        expectsame(one, many, what);
        // The threads plotted the pieces (unless the file is too short).
        if (c.file.size() > firstblock) {
          EXPECT_GT(many.pieces, 0u) << what;
        }
      }
    }
  }
}

}  // namespace
