// cgrbench's plain files: the read alone, the baseline and cgr's plot phase
// on one thread, in rounds; and the E. coli genome's plot phase.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "measures.h"
#include "plotbench.h"
#include "timing.h"

namespace bench {

// The read, the baseline and the plot phase on one thread, for each of the
// 256 MiB files.
void plainfiles(const Run& run) {
  std::printf(
      "| file | size | read MB/s | baseline MB/s | plot MB/s, 1 thread | plot / baseline | same "
      "picture |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const BenchFile* f : {&run.files.random, &run.files.mixed, &run.files.crlf}) {
    std::fprintf(stderr, "%s ...\n", f->name.c_str());
    readfile(f->path);  // into the page cache
    std::vector<double> reads, baselines, plots, ratios;
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      reads.push_back(mbps(f->size, readfile(f->path)));
      const Plotted b = baseline(f->path);
      const Plotted p = plotphase(f->path, run.rundir, Screen::memory);
      if (p.seconds < 0) {
        std::fprintf(stderr, "cgrbench: no EGAVGA.BGI in %s\n", run.rundir.c_str());
        std::exit(1);
      }
      same = same && b.picture == p.picture;
      baselines.push_back(mbps(f->size, b.seconds));
      plots.push_back(mbps(f->size, p.seconds));
      ratios.push_back(b.seconds / p.seconds);
    }
    std::printf("| %s | %.0f MiB | %.0f | %.0f | %.0f | %.2f | %s |\n", f->name.c_str(),
                static_cast<double>(f->size) / (1 << 20), median(reads), median(baselines),
                median(plots), median(ratios), same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

void ecoli(const Run& run) {
  if (exists(run.o.ecoli)) {
    std::vector<double> ms;
    for (int r = 0; r < 4 * run.o.runs; ++r)
      ms.push_back(1e3 * plotphase(run.o.ecoli, run.rundir, Screen::memory).seconds);
    std::printf("| E. coli plot phase (%s) | %.1f ms |\n", run.o.ecoli.c_str(), median(ms));
  } else {
    std::printf("| E. coli plot phase | no %s |\n", run.o.ecoli.c_str());
  }
}

}  // namespace bench
