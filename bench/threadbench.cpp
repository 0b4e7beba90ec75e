// cgrbench on threads: the plot phase on 1, 2, 4, 8, 14 and all threads on
// 1 GiB of random DNA and 1 GiB of a picture that is mostly black, against
// the read and the baseline, and whether each gives the same picture.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "measures.h"
#include "plotbench.h"
#include "timing.h"

namespace bench {

// The plot on several threads, against one.
void onthreads(const Run& run) {
  const unsigned cores = run.cores;
  std::vector<unsigned> counts = {1, 2, 4, 8, 14, cores};
  counts.erase(
      std::remove_if(counts.begin(), counts.end(), [cores](unsigned n) { return n > cores; }),
      counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  {
    std::printf(
        "\nThe plot phase on %u cores, MB/s by threads; speed-up against one thread in "
        "brackets.\n\n| file | size | read | baseline |",
        cores);
    for (const unsigned n : counts) std::printf(" %u |", n);
    std::printf(" same picture |\n|---|---|---|---|");
    for (std::size_t i = 0; i < counts.size(); ++i) std::printf("---|");
    std::printf("---|\n");
  }
  for (const BenchFile* f : {&run.files.bigrandom, &run.files.bigsparse}) {
    std::fprintf(stderr, "%s on threads ...\n", f->name.c_str());
    readfile(f->path);
    std::vector<double> reads, baselines;
    std::vector<std::vector<double>> rates(counts.size()), speedups(counts.size());
    bool same = true;
    std::uint64_t picture = 0;
    for (int r = 0; r < run.o.runs; ++r) {
      reads.push_back(mbps(f->size, readfile(f->path)));
      const Plotted b = baseline(f->path);
      baselines.push_back(mbps(f->size, b.seconds));
      picture = b.picture;
      double one = 0;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const Plotted p = plotphase(f->path, run.rundir, Screen::memory, counts[i]);
        same = same && p.picture == picture;
        if (counts[i] == 1) one = p.seconds;
        rates[i].push_back(mbps(f->size, p.seconds));
        speedups[i].push_back(one / p.seconds);
      }
    }
    std::printf("| %s | %.0f MiB | %.0f | %.0f |", f->name.c_str(),
                static_cast<double>(f->size) / (1 << 20), median(reads), median(baselines));
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] == 1) {
        std::printf(" %.0f |", median(rates[i]));
      } else {
        std::printf(" %.0f (%.2f) |", median(rates[i]), median(speedups[i]));
      }
    }
    std::printf(" %s |\n", same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

}  // namespace bench
