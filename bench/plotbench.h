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
  // rapidgzip, a peer on gzip: a path, or the name looked for on PATH.
  std::string rapidgzip = "rapidgzip";
  // MiB of text for the parts by cores and of the 3 GB genome, for a quick
  // look at them: 0 for their full size (1 GiB, 3 GB).
  unsigned long long size = 0;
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
  bool bycores = true;
  bool instructions = true;
  bool callgrind = true;
  bool genome3g = true;
};

// What every part of a run needs.
struct Run {
  Options o;
  std::string rundir;
  bench::BenchFiles files;
  unsigned cores = 1;
  std::string rapidgzip;  // where it is; empty where there is none
};

// rapidgzip's decompression of path on `threads` threads, to standard
// output (-f: it decompresses even where that is /dev/null).
inline std::string rapidgzipcommand(const Run& run, unsigned threads, const std::string& path) {
  return run.rapidgzip + " -d -c -f -P " + std::to_string(threads) + " " + path;
}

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

// formatbench.cpp: the same random DNA as xz, zstd and bzip2, and zstd
// of many frames (pzstd) of it and of the genome-like gigabyte.
void formats(const Run& run);

// corebench.cpp: the whole program pinned to 1, 2, 4, 8 and 14 cores on
// plain text, one gzip member and BGZF, against the parallel peers pinned
// alike and the raw read; and the whole program on all cores on a 3 GB
// genome-like file, plain and as one gzip member.
void bycores(const Run& run);
void genome3g(const Run& run);

// loopbench.cpp: the plot loop on one core, per nucleotide: nanoseconds,
// cycles at the clock /proc/cpuinfo gives (an estimate), instructions from
// the hardware counters where there are any; and valgrind's count of the
// instructions (callgrind's Ir) of a small plot run, less one of an empty
// body.
void instructions(const Run& run);
void callgrind(const Run& run);
// cgrbench --plotonce PATH RUNDIR: one plot phase on one thread, for
// callgrind to count.
int plotonce(int argc, char** argv);

// windowbench.cpp: the plot phase on the desktop window, at scale 1 and at
// four times, with each picture.
void window(const Run& run);

// programbench.cpp: the whole program, from the start to its closing key,
// on files of each size; its start and end on a small genome, in the window
// and on the terminal display.
void wholeprogram(const Run& run);
void startup(const Run& run);

}  // namespace bench
