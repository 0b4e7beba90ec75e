// cgrbench on the whole program, build/cgr, started as a user starts it:
// its time and peak resident memory on a 1 MiB file, a 256 MiB one and one
// past 4 GiB; and its start and end on lambda.fa, in the window with each
// picture and on the terminal display with no desktop.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "measures.h"
#include "plotbench.h"
#include "programruns.h"
#include "timing.h"
#include "xvfbserver.h"

namespace bench {

// The whole program's start and end on a small genome: the window's start
// with each picture, against the terminal display's.
void startup(const Run& run) {
  std::printf(
      "\nThe whole program on %s (the name typed on standard input, a key at the end): "
      "medians of %d runs, the largest peak.\n\n"
      "| display | start to end | peak RSS |\n|---|---|---|\n",
      run.o.lambda.substr(run.o.lambda.rfind('/') + 1).c_str(), 2 * run.o.runs + 1);
  if (!exists(run.o.program) || !exists(run.o.lambda)) {
    std::printf("| whole program | no %s or no %s |\n", run.o.program.c_str(),
                run.o.lambda.c_str());
    return;
  }
  const auto row = [&run](const std::string& what, const std::function<ProgramRun()>& once) {
    std::fprintf(stderr, "%s on %s ...\n", what.c_str(), run.o.lambda.c_str());
    std::vector<double> seconds;
    long rss = 0;
    for (int r = 0; r < 2 * run.o.runs + 1; ++r) {
      const ProgramRun one = once();
      if (one.status != 'x') {
        std::printf("| %s | exit status %d |\n", what.c_str(), one.status);
        return;
      }
      seconds.push_back(one.seconds);
      rss = std::max(rss, one.maxrsskib);
    }
    std::printf("| %s | %.3f s | %.1f MiB |\n", what.c_str(), median(seconds),
                static_cast<double>(rss) / 1024);
    std::fflush(stdout);
  };
  {
    const XvfbServer x(640, 480);
    for (const Picture& picture : pictures) {
      const std::string what = std::string("window (640 x 480 Xvfb), ") + picture.name;
      if (!x.started()) {
        std::printf("| %s | no Xvfb here |\n", what.c_str());
        continue;
      }
      row(what, [&run, &picture] {
        return measured(run.o.program, run.rundir, run.o.lambda, false,
                        {{"SDL_RENDER_DRIVER", picture.renderer}});
      });
    }
  }
  row("terminal display (half-blocks, 120 x 40 cells, no desktop)",
      [&run] { return measured(run.o.program, run.rundir, run.o.lambda, true); });
}

// The whole program, from the start to its closing key.
void wholeprogram(const Run& run) {
  if (!exists(run.o.program)) {
    std::printf("| whole program | no %s |\n", run.o.program.c_str());
    return;
  }
  for (const BenchFile* f : {&run.files.small, &run.files.random, &run.files.huge}) {
    std::fprintf(stderr, "%s %s ...\n", run.o.program.c_str(), f->name.c_str());
    readfile(f->path);
    std::vector<double> seconds;
    long rss = 0;
    int status = 0;
    for (int r = 0; r < (f == &run.files.huge ? 1 : 3); ++r) {
      const ProgramRun one = measured(run.o.program, run.rundir, f->path, false);
      seconds.push_back(one.seconds);
      rss = std::max(rss, one.maxrsskib);
      status = one.status;
    }
    if (status != 'x') {
      std::printf("| whole program, %s | exit status %d: no display? run under xvfb-run |\n",
                  f->name.c_str(), status);
      continue;
    }
    std::printf("| whole program, %s (%.0f MiB) | %.2f s, %.0f MB/s, peak RSS %ld KiB |\n",
                f->name.c_str(), static_cast<double>(f->size) / (1 << 20), median(seconds),
                mbps(f->size, median(seconds)), rss);
    std::fflush(stdout);
  }
}

}  // namespace bench
