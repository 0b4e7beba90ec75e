// The plot on several threads against the plot on one, pixel for pixel, on
// files made to break a merge: pieces of every size, pieces with no
// nucleotide, pieces whose two runs never meet, a Ctrl-Z anywhere. The one
// thread's plot is the plain loop's (plotequivalence_test.cpp).
#include "chaos/parallelplot.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "chaos/input/quietthread.h"
#include "main/sequence/sequencefile.h"
#include "support/memoryscreen.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

using namespace std::chrono_literals;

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

// Pieces of a text in memory, where memory runs out for one of them: as
// it is taken, or half-way through its reading. With holdbefore, the piece
// before it is read only once memory has run out for it (on another
// thread).
class ShortOfMemory final : public cgr::BodyPieces {
 public:
  ShortOfMemory(const std::string& text, std::size_t piecebytes, std::size_t failing, bool attake,
                bool holdbefore)
      : text_(text),
        piecebytes_(piecebytes),
        failing_(failing),
        attake_(attake),
        holdbefore_(holdbefore) {}
  std::unique_ptr<cgr::PieceReader> reader() override { return std::make_unique<Reader>(*this); }
  std::uint64_t resumeat() const override { return text_.size(); }

 private:
  class Reader final : public cgr::PieceReader {
   public:
    explicit Reader(ShortOfMemory& p) : p_(p) {}
    bool take() override {
      const std::size_t j = p_.next_++;
      if (j * p_.piecebytes_ >= p_.text_.size()) return false;
      if (j == p_.failing_ && p_.attake_) outofmemory();
      at_ = start_ = j * p_.piecebytes_;
      end_ = std::min(at_ + p_.piecebytes_, p_.text_.size());
      failing_ = j == p_.failing_;
      held_ = p_.holdbefore_ && j + 1 == p_.failing_;
      return true;
    }
    std::span<const std::uint8_t> next() override {
      if (at_ == end_) return {};
      if (failing_ && at_ > start_) outofmemory();
      if (held_) {
        held_ = false;
        for (int i = 0; i < 10000 && !p_.thrown_; ++i) std::this_thread::sleep_for(1ms);
      }
      const std::size_t n = failing_ ? std::max<std::size_t>((end_ - at_) / 2, 1) : end_ - at_;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(p_.text_.data()) + at_;
      at_ += n;
      return {bytes, n};
    }
    bool stopped(std::uint64_t&) const override { return false; }

   private:
    [[noreturn]] void outofmemory() {
      p_.thrown_ = true;
      throw std::bad_alloc();
    }

    ShortOfMemory& p_;
    std::size_t start_ = 0;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool failing_ = false;
    bool held_ = false;
  };

  std::string text_;
  std::size_t piecebytes_;
  std::size_t failing_;
  bool attake_;
  bool holdbefore_;
  std::atomic<bool> thrown_{false};
  std::size_t next_ = 0;  // taken one thread at a time
};

int refuseeverystart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(ParallelPlot, MemoryThatRunsOutForAPieceEndsThePiecesBeforeIt) {
  std::mt19937 random(23);
  constexpr std::size_t piecebytes = 5000;
  constexpr std::size_t failing = 7;
  const std::string acgt = randomof(random, 20 * piecebytes, "ACGT");
  // A Ctrl-Z in the piece before ends the data first: no word of memory.
  std::string ctrlz = acgt;
  ctrlz[(failing - 1) * piecebytes + 123] = '\x1a';
  const struct {
    const char* what;
    const std::string& text;
    bool attake;
  } cases[] = {
      {"as it is taken", acgt, true},
      {"half-way through its reading", acgt, false},
      {"after a Ctrl-Z in the piece before", ctrlz, false},
  };
  for (const auto& c : cases) {
    const bool memory = &c.text != &ctrlz;
    // The plain loop, up to the failing piece or the Ctrl-Z.
    Plotted want;
    {
      MemoryScreen screen;
      ASSERT_TRUE(screen.started());
      const std::size_t upto = memory ? failing * piecebytes : (failing - 1) * piecebytes + 123;
      for (std::size_t i = 0; i < upto; ++i) {
        if (cgr::chaosstep(static_cast<unsigned char>(c.text[i]), want.end))
          putpixel(want.end.x, want.end.y, 15);
      }
      want.writes = graphics::state.writes;
      want.pixels.assign(graphics::state.framebuffer.pixels.begin(),
                         graphics::state.framebuffer.pixels.end());
    }
    for (const unsigned threads : {0u, 1u, 3u, 7u}) {
      const std::string what =
          std::string("memory out for a piece ") + c.what + ", " +
          (threads == 0 ? "no thread started" : std::to_string(threads) + " threads");
      MemoryScreen screen;
      ASSERT_TRUE(screen.started());
      const cgr::QuietThread::Starter before =
          threads == 0 ? cgr::QuietThread::setstarter(refuseeverystart) : nullptr;
      // After a Ctrl-Z, on threads, memory runs out for the piece after it
      // before the Ctrl-Z is found.
      ShortOfMemory pieces(c.text, piecebytes, failing, c.attake, !memory && threads > 1);
      Plotted got;
      const cgr::PiecesEnd end = cgr::plotpieces(pieces, got.end, threads == 0 ? 3 : threads);
      if (threads == 0) cgr::QuietThread::setstarter(before);
      got.writes = graphics::state.writes;
      got.pixels.assign(graphics::state.framebuffer.pixels.begin(),
                        graphics::state.framebuffer.pixels.end());
      expectsameplot(want, got, what);
      EXPECT_EQ(end.outofmemory, memory) << what;
      EXPECT_EQ(end.ctrlz, !memory) << what;
      // The pieces before it; after a Ctrl-Z, the piece that holds it too.
      EXPECT_EQ(end.shown, failing) << what;
    }
  }
}

}  // namespace
