// cgrbench: how fast cgr draws a genome, against what the machine allows.
//
// usage: cgrbench [--data FOLDER] [--runs N] [--program PATH] [--ecoli PATH]
//                 [--lambda PATH] [--rapidgzip PATH] [--size MIB]
//                 [--only files,threads,compressed,gzip,hostile,formats,cores,genome3g,
//                         instructions,callgrind,ecoli,program,window,startup]
//
// For each generated sequence file it measures, in rounds, so that a noisy
// machine slows all three alike:
//   read      the file read in 1 MiB blocks and thrown away: the ceiling;
//   baseline  the simplest honest plot: 1 MiB reads, a 256-entry table, two
//             integers and one store per nucleotide into a 640 x 480 array;
//   plot      cgr's own plot phase on one thread: readtitleline and
//             plotsequence on the graphics layer started on a memory display,
//             ticks included.
// Then the plot phase on 1, 2, 4, 8, 14 and all threads on 1 GiB of random
// DNA and 1 GiB of a picture that is mostly black, against the same; then
// that random DNA as gzip and as BGZF: the plot phase against zcat, bgzip
// -dc -@N, rapidgzip -P N and isa-l's inflating alone (all to /dev/null),
// on the same data, and the plot pinned to one core beside the plot on one
// thread (whose reader inflates a member on a second). Then one gzip member
// (GNU gzip -6) of that random DNA and of 1 GiB of a genome-like text
// (genome2g.fa's first GiB) plotted by threads against zcat, igzip -d,
// pigz -dc and rapidgzip, and the random DNA as many small members (its
// BGZF blocks as plain members). Then the random DNA as xz (xz -T0 -6, in
// blocks), zstd (zstd -3), bzip2 (bzip2 -9) and zstd of many frames
// (pzstd), and the genome-like text as pzstd's frames: the plot phase on
// one thread and on all against xz -dc -T0, zstd -dc and bzip2 -dc alone
// and the parallel peers lbzip2 -d -n N and pzstd -d -p N, and the whole
// program's time and peak memory on each.
// rapidgzip is a path (--rapidgzip) or found on PATH; where there is none,
// its columns are left out.
// Then gzip members shaped to cost the reader on every core the most (text
// of member headers that are none, a dynamic block header in stored text,
// members in doubt, blocks that cannot be found), plotted on every core
// from the file against the same through a pipe and igzip -dc.
// Then the whole program pinned to 1, 2, 4, 8 and 14 CPUs (an affinity
// mask on the child, which every thread it starts inherits) on plain text,
// one gzip member and BGZF, against rapidgzip -P N, bgzip -dc -@N and
// igzip -dc pinned alike and the raw read; the whole program on every core
// on a 3 GB genome-like file, plain and as one gzip member; the plot loop
// on one core per nucleotide (nanoseconds, cycles at /proc/cpuinfo's clock
// as an estimate, the hardware counters where there are any); and
// callgrind's count of the plot loop's instructions per nucleotide. --size
// MIB runs the parts by cores and of the 3 GB genome on files of that size.
// Then the E. coli genome's plot phase; and the whole program, build/cgr, on
// a 1 MiB file, a 256 MiB one and one past 4 GiB: its time and peak resident
// memory (it needs a display: run the benchmark under xvfb-run -a -s
// '-screen 0 640x480x24'). Then the desktop window, on X servers of the
// benchmark's own (Xvfb): at scale 1 (a 640 x 480 screen) and at four times
// (a 4K screen, 3840 x 2160, whose window is 2560 x 1920), drawn on the
// window's own surface, through SDL's software renderer and through its
// OpenGL renderer (SDL_RENDER_DRIVER, which the window then follows): the
// plot phase on it against the memory display, its presentations, and one
// of a frame that changed everywhere. Last, the start of the whole program
// and its end on lambda.fa (the name typed on standard input, a key at the
// end), on the 640 x 480 screen with each picture, and on a pseudo-terminal
// with no desktop (the terminal display's half-blocks): its time and peak
// resident memory.
//
// Rates are in MB/s (10^6 bytes) of the file, medians over the rounds; the
// plot / baseline ratio is the median of each round's own ratio.
//
// Each part is in a file of its own (plotbench.h lists them); this one reads
// the command line and runs the parts asked for, in this order.
#include "plotbench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchfiles.h"
#include "graphics/fonts/files.h"
#include "main/machine.h"
#include "measures.h"
#include "programruns.h"

namespace {

using bench::Options;

Options parse(int argc, char** argv) {
  Options o;
  if (!graphics::executablefolder().empty()) {
    o.program = graphics::joinpath(graphics::executablefolder(), "cgr");
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") {
      o.data = argv[i + 1];
    } else if (flag == "--runs") {
      o.runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--program") {
      o.program = argv[i + 1];
    } else if (flag == "--ecoli") {
      o.ecoli = argv[i + 1];
    } else if (flag == "--lambda") {
      o.lambda = argv[i + 1];
    } else if (flag == "--rapidgzip") {
      o.rapidgzip = argv[i + 1];
    } else if (flag == "--size") {
      o.size = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--only") {
      std::vector<std::string> parts(1);
      for (const char* c = argv[i + 1]; *c; ++c) {
        if (*c == ',') {
          parts.emplace_back();
        } else {
          parts.back().push_back(*c);
        }
      }
      const auto has = [&parts](const char* part) {
        return std::find(parts.begin(), parts.end(), part) != parts.end();
      };
      o.files = has("files");
      o.threads = has("threads");
      o.compressed = has("compressed");
      o.gzipthreads = has("gzip");
      o.gziphostile = has("hostile");
      o.formats = has("formats");
      o.ecolirun = has("ecoli");
      o.window = has("window");
      o.wholeprogram = has("program");
      o.startup = has("startup");
      o.bycores = has("cores");
      o.instructions = has("instructions");
      o.callgrind = has("callgrind");
      o.genome3g = has("genome3g");
    } else {
      std::fprintf(stderr,
                   "usage: cgrbench [--data FOLDER] [--runs N] [--program PATH] "
                   "[--ecoli PATH] [--lambda PATH] [--rapidgzip PATH] [--size MIB] "
                   "[--only files,threads,compressed,gzip,hostile,formats,cores,genome3g,"
                   "instructions,callgrind,ecoli,program,window,startup]\n");
      std::exit(2);
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "cgrbench: %s wants a value\n", argv[argc - 1]);
    std::exit(2);
  }
  if (o.ecoli.empty()) o.ecoli = o.program.substr(0, o.program.rfind('/')) + "/ecoli.fa";
  if (o.lambda.empty()) o.lambda = o.program.substr(0, o.program.rfind('/')) + "/lambda.fa";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--launch") == 0) return bench::launch(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--plotonce") == 0) return bench::plotonce(argc, argv);
  bench::benchcpus();  // before any part pins a thread
  bench::Run run;
  run.o = parse(argc, argv);
  run.rundir = run.o.program.substr(0, run.o.program.rfind('/'));
  run.files = bench::makebenchfiles(run.o.data);
  run.cores = cgr::machinecores();
  run.rapidgzip = bench::onpath(run.o.rapidgzip);
  if (run.rapidgzip.empty()) {
    std::fprintf(stderr, "no rapidgzip here (--rapidgzip PATH): its columns are left out\n");
  }
  if (run.o.files) bench::plainfiles(run);
  if (run.o.threads) bench::onthreads(run);
  if (run.o.compressed) bench::compressed(run);
  if (run.o.gzipthreads) bench::gzipthreads(run);
  if (run.o.formats) bench::formats(run);
  if (run.o.gziphostile) bench::gziphostile(run);
  if (run.o.bycores) bench::bycores(run);
  if (run.o.genome3g) bench::genome3g(run);
  if (run.o.instructions) bench::instructions(run);
  if (run.o.callgrind) bench::callgrind(run);
  std::printf("\n| measure | result |\n|---|---|\n");
  if (run.o.ecolirun) bench::ecoli(run);
  std::fflush(stdout);
  if (run.o.wholeprogram) bench::wholeprogram(run);
  if (run.o.window) bench::window(run);
  if (run.o.startup) bench::startup(run);
  return 0;
}
