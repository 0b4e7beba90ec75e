// cgrbench's parts, each in a file of its own, and what every part of a run
// needs. Each part prints its table, or its rows of the table of measures,
// on standard output, and says on standard error what it is doing.
#pragma once

#include <string>

#include "benchfiles.h"

namespace bench {

// What the command line asks for.
struct Options {
  std::string data = "/tmp/cgrbench";
  int runs = 5;
  std::string program;
  std::string ecoli;
  std::string lambda;
  bool files = true;
  bool threads = true;
  bool compressed = true;
  bool gzipthreads = true;
  bool gziphostile = true;
  bool formats = true;
  bool ecolirun = true;
  bool window = true;
  bool wholeprogram = true;
  bool startup = true;
};

// What every part of a run needs.
struct Run {
  Options o;
  std::string rundir;
  bench::BenchFiles files;
  unsigned cores = 1;
};

// plainbench.cpp: the read, the baseline and the plot phase on one thread,
// for each of the 256 MiB files; the E. coli genome's plot phase.
void plainfiles(const Run& run);
void ecoli(const Run& run);

// threadbench.cpp: the plot on several threads, against one.
void onthreads(const Run& run);

// gzipbench.cpp: the same random DNA as one gzip member and as BGZF; one
// gzip member plotted by threads, against the inflaters alone, and the same
// text as many small members; members shaped to cost the reader on every
// core the most, against the same on one thread through a pipe.
void compressed(const Run& run);
void gzipthreads(const Run& run);
void gziphostile(const Run& run);

// formatbench.cpp: the same random DNA as xz, zstd and bzip2.
void formats(const Run& run);

// windowbench.cpp: the plot phase on the desktop window, at scale 1 and at
// four times, with each picture.
void window(const Run& run);

// programbench.cpp: the whole program, from the start to its closing key,
// on files of each size; its start and end on a small genome, in the window
// and on the terminal display.
void wholeprogram(const Run& run);
void startup(const Run& run);

}  // namespace bench
