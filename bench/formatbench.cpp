// cgrbench on xz, zstd and bzip2: the random DNA in each format, the plot
// phase on one thread and on all against each format's own tool alone, and
// the whole program's time and peak memory on each.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "measures.h"
#include "plotbench.h"
#include "programruns.h"
#include "timing.h"

namespace bench {

// The same random DNA as xz, zstd and bzip2: the plot phase against each
// format's own tool decoding it alone, to /dev/null.
void formats(const Run& run) {
  const std::string& plain = run.files.bigrandom.path;
  struct Format {
    const char* name;
    std::string path;
    std::string make;    // the compressing command, to standard output
    std::string decode;  // the tool's decoding alone
  };
  const Format formats[] = {
      {"xz -T0 -6", plain + ".xz", "xz -T0 -6 -c " + plain, "xz -dc -T0 "},
      {"zstd -3 -T0", plain + ".zst", "zstd -3 -T0 -q -c " + plain, "zstd -dc -q "},
      {"bzip2 -9", plain + ".bz2", "bzip2 -9 -c " + plain, "bzip2 -dc "},
  };
  std::printf(
      "\nThe same 1 GiB of random DNA as xz, zstd and bzip2: MB/s of text, on %u cores; "
      "plot / tool in brackets.\n\n"
      "| file | made with | size | tool alone | plot, 1 thread | plot, %u threads | same picture "
      "|\n"
      "|---|---|---|---|---|---|---|\n",
      run.cores, run.cores);
  const std::uint64_t text = run.files.bigrandom.size;
  // The whole program on each: its time and its peak memory, which stays
  // that of bounded buffers however long the file.
  std::vector<std::string> programrows;
  std::vector<std::string> paths = {plain};
  for (const Format& f : formats) {
    if (makewith(f.make, f.path)) paths.push_back(f.path);
  }
  for (const std::string& path : paths) {
    if (!exists(run.o.program)) break;
    readfile(path);
    const ProgramRun one = measured(run.o.program, run.rundir, path, false);
    char row[256];
    if (one.status != 'x') {
      std::snprintf(row, sizeof row,
                    "| whole program, %s | exit status %d: no display? run under xvfb-run |\n",
                    path.c_str(), one.status);
    } else {
      std::snprintf(row, sizeof row,
                    "| whole program, %s | %.2f s, %.0f MB/s of text, peak RSS %ld KiB |\n",
                    path.substr(path.rfind('/') + 1).c_str(), one.seconds, mbps(text, one.seconds),
                    one.maxrsskib);
    }
    programrows.push_back(row);
  }
  const Plotted expected = baseline(plain);
  for (const Format& f : formats) {
    if (!makewith(f.make, f.path)) {
      std::printf("| %s | no %s here |\n", f.path.c_str(), f.name);
      continue;
    }
    std::fprintf(stderr, "%s ...\n", f.path.c_str());
    readfile(f.path);
    std::vector<double> tool, one, all, oneratio, allratio;
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      const double t = timecommand(f.decode + f.path);
      tool.push_back(mbps(text, t));
      const Plotted p1 = plotphase(f.path, run.rundir, Screen::memory, 1);
      const Plotted pn = plotphase(f.path, run.rundir, Screen::memory, run.cores);
      same = same && p1.picture == expected.picture && pn.picture == expected.picture;
      one.push_back(mbps(text, p1.seconds));
      all.push_back(mbps(text, pn.seconds));
      oneratio.push_back(t / p1.seconds);
      allratio.push_back(t / pn.seconds);
    }
    std::printf("| %s | %s | %.0f MiB | %.0f | %.0f (%.2f) | %.0f (%.2f) | %s |\n",
                f.path.substr(f.path.rfind('/') + 1).c_str(), f.name,
                static_cast<double>(sizeof_(f.path)) / (1 << 20), median(tool), median(one),
                median(oneratio), median(all), median(allratio), same ? "yes" : "NO");
    std::fflush(stdout);
  }
  for (const std::string& row : programrows) {
    std::printf("%s", row.c_str());
    std::fflush(stdout);
  }
}

}  // namespace bench
