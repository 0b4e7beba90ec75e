// A sequence file's plot phase on the memory display, on a given number of
// threads with pieces of a given size, the file read as the options say:
// the screen it leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/memoryscreen.h"
#include "support/options.h"
#include "support/plotted.h"

struct Screen : Plotted {
  std::string title;
  std::uint64_t pieces = 0;   // plotted by the threads
  std::string broken;         // the reader's brokenwhere()
  std::uint64_t rawread = 0;  // the raw bytes counted as read, for the progress
};

// Threads start on any body that is left after the first block.
inline Screen plotfile(const char* path, unsigned threads, std::size_t piecebytes,
                       const cgr::ReadOptions& read = testreadoptions()) {
  cgr::PlotOptions plot;
  plot.threads = threads;
  plot.piecebytes = piecebytes;
  plot.threadsfrom = 1;
  MemoryScreen screen;
  EXPECT_TRUE(screen.started());
  auto fp = std::make_unique<cgr::SequenceFile>();
  EXPECT_TRUE(fp->open(path, read));
  char title[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, title, i);
  Screen s;
  s.title = title;
  s.pieces = cgr::plotsequence(*fp, s.end, plot);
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
