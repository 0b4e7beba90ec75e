// A sequence file's plot phase on the memory display, on a given number of
// threads with pieces of a given size: the screen it leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "chaos/parallelplot.h"
#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/memoryscreen.h"
#include "support/plotted.h"

// Sets how the next plots run, and puts the defaults back at the end.
class PlotPlan {
 public:
  PlotPlan(unsigned threads, std::size_t piecebytes)
      : piecebytes_(cgr::plotpiecebytes()), threadsfrom_(cgr::plotthreadsfrom()) {
    cgr::setplotthreads(threads);
    cgr::setplotpieces(piecebytes, 1);
  }
  ~PlotPlan() {
    cgr::setplotthreads(0);
    cgr::setplotpieces(piecebytes_, threadsfrom_);
  }
  PlotPlan(const PlotPlan&) = delete;
  PlotPlan& operator=(const PlotPlan&) = delete;

 private:
  std::size_t piecebytes_;
  std::uint64_t threadsfrom_;
};

struct Screen : Plotted {
  std::string title;
  std::uint64_t pieces = 0;   // plotted by the threads
  std::string broken;         // the reader's brokenwhere()
  std::uint64_t rawread = 0;  // the raw bytes counted as read, for the progress
};

inline Screen plotfile(const char* path, unsigned threads, std::size_t piecebytes) {
  PlotPlan plan(threads, piecebytes);
  MemoryScreen screen;
  EXPECT_TRUE(screen.started());
  auto fp = std::make_unique<cgr::SequenceFile>();
  EXPECT_TRUE(fp->open(path));
  char title[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, title, i);
  const std::uint64_t before = cgr::piecesplotted();
  Screen s;
  s.title = title;
  cgr::plotsequence(*fp, s.end);
  s.pieces = cgr::piecesplotted() - before;
  s.writes = graphics::state.writes;
  s.pixels.assign(graphics::state.framebuffer.pixels.begin(),
                  graphics::state.framebuffer.pixels.end());
  // The reader is at its end, as after the plot on one thread.
  EXPECT_EQ(fp->get(), -1);
  s.broken = fp->brokenwhere();
  s.rawread = fp->rawread();
  return s;
}

inline void expectsame(const Screen& one, const Screen& many, const std::string& what) {
  EXPECT_EQ(many.title, one.title) << what;
  expectsameplot(one, many, what);
}
