// cgrbench by cores: the whole program, as a user starts it, pinned to 1, 2,
// 4, 8 and 14 of the machine's CPUs, on plain text, one gzip member and
// BGZF, against rapidgzip, bgzip and igzip pinned alike and the raw read;
// and the whole program on every core on a 3 GB genome-like file, plain and
// as one gzip member.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchfiles.h"
#include "measures.h"
#include "plotbench.h"
#include "programruns.h"
#include "timing.h"

namespace bench {

namespace {

constexpr std::uint64_t mib = 1 << 20;

// The whole program's seconds on path pinned to `cores` CPUs; < 0 where it
// did not end with the closing key (no display).
double programseconds(const Run& run, const std::string& path, unsigned cores,
                      long* rss = nullptr) {
  const ProgramRun one = measured(run.o.program, run.rundir, path, false, {}, cores);
  // Raised, never lowered, and before the status is looked at: a caller that hands in one
  // variable, set to 0, through its rounds gets the highest peak, failed runs included.
  if (rss != nullptr) *rss = std::max(*rss, one.maxrsskib);
  return one.status == 'x' ? one.seconds : -1;
}

// A median of rates in MB/s, or "failed" where any run failed.
std::string cell(const std::vector<double>& seconds, std::uint64_t bytes) {
  // Empty means the column was not measured for this file; it must be ruled out first, since
  // min_element would give end(), which cannot be read. One negative time fails the whole cell, as
  // a median of the rest would hide it.
  if (seconds.empty()) return "-";
  if (*std::min_element(seconds.begin(), seconds.end()) < 0) return "failed";
  char s[32];
  std::snprintf(s, sizeof s, "%.0f", mbps(bytes, median(seconds)));
  return s;
}

}  // namespace

// The whole program by cores against the peers, each pinned to the same
// CPUs, in turn in each round.
void bycores(const Run& run) {
  if (!exists(run.o.program)) {
    std::printf("\n| by cores | no %s |\n", run.o.program.c_str());
    return;
  }
  std::string plain = run.files.bigrandom.path;
  if (run.o.size != 0) {
    plain = run.o.data + "/random" + std::to_string(run.o.size) + "m.fa";
    // The size option counts MiB: 64 gives random64m.fa with the first 67,108,864 bytes of the 1
    // GiB file.
    if (!makewith("head -c " + std::to_string(run.o.size * mib) + " " + run.files.bigrandom.path,
                  plain)) {
      std::printf("\n| by cores | %s not made |\n", plain.c_str());
      return;
    }
  }
  const std::string gz = plain + ".gz";
  const std::string bgz = plain + ".bgz";
  // Either compressor missing leaves the plain file as the only one measured.
  const bool made = makewith("gzip -6 -c " + plain, gz) &&
                    makewith("bgzip -@" + std::to_string(run.cores) + " -c " + plain, bgz);
  std::vector<unsigned> counts = {1, 2, 4, 8, 14};
  // On 6 CPUs this leaves 1, 2 and 4: there are no more CPUs to pin to.
  counts.erase(
      std::remove_if(counts.begin(), counts.end(), [&run](unsigned n) { return n > run.cores; }),
      counts.end());
  const bool rapid = !run.rapidgzip.empty();
  std::printf(
      "\nThe whole program (the file name typed on standard input, a key at the end) by cores: "
      "it and each peer pinned to the first N of the %u CPUs, in turn in each round; MB/s of "
      "text, medians of %d rounds; the raw read (1 MiB reads of the file as it lies, thrown "
      "away) in MB/s of the file's own bytes.\n\n"
      "| file | size | cores | raw read | cgr, whole program |%s bgzip -dc -@N | igzip -dc | "
      "cgr / fastest peer |\n|---|---|---|---|---|%s---|---|---|\n",
      run.cores, run.o.runs, rapid ? " rapidgzip -P N |" : "", rapid ? "---|" : "");
  std::vector<std::string> files = {plain};
  if (made) {
    files.push_back(gz);
    files.push_back(bgz);
  } else {
    std::printf("| %s | no gzip or bgzip here |\n", gz.c_str());
  }
  // Rates of the program and the peers are by this length even for a compressed file, so that they
  // compare across files; the raw read goes by the file's own.
  const std::uint64_t text = sizeof_(plain);
  for (const std::string& f : files) {
    std::fprintf(stderr, "%s by cores ...\n", f.c_str());
    // The time is dropped: this read is there to bring the file into the page cache, so the first
    // round does not wait for the disk.
    readfile(f);
    const bool compressed = f != plain;
    std::vector<std::vector<double>> reads(counts.size()), cgr(counts.size()),
        rapids(counts.size()), bgzips(counts.size()), igzips(counts.size()), ratios(counts.size());
    for (int r = 0; r < run.o.runs; ++r) {
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const unsigned n = counts[i];
        {
          // The inner block ends pinned's life before the program starts, which gets its own count
          // n.
          const Pinned pinned(n);
          reads[i].push_back(readfile(f));
        }
        const double c = programseconds(run, f, n);
        cgr[i].push_back(c);
        // Plain text has no peers; their lists stay empty and print as a dash.
        if (!compressed) continue;
        double best = -1;
        // Keeps the shortest time among this round's peers. A failed one is recorded for its own
        // cell but cannot become the best.
        const auto peer = [&best](std::vector<double>& into, double seconds) {
          into.push_back(seconds);
          if (seconds > 0 && (best < 0 || seconds < best)) best = seconds;
        };
        if (rapid) peer(rapids[i], timecommand(rapidgzipcommand(run, n, f), n));
        peer(bgzips[i], timecommand("bgzip -dc -@" + std::to_string(n) + " " + f, n));
        peer(igzips[i], timecommand("igzip -dc " + f, n));
        // Above 1 the program is the faster: a best peer of 3 s against 2 s gives 1.50. Taken
        // within the round, so that a slow spell of the machine weighs on both sides.
        if (c > 0 && best > 0) ratios[i].push_back(best / c);
      }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      std::printf("| %s | %.0f MiB | %u | %s | %s |", f.substr(f.rfind('/') + 1).c_str(),
                  static_cast<double>(sizeof_(f)) / mib, counts[i],
                  cell(reads[i], sizeof_(f)).c_str(), cell(cgr[i], text).c_str());
      // Must follow the same condition as the heading, or the cells shift by a column.
      if (rapid) std::printf(" %s |", cell(rapids[i], text).c_str());
      std::printf(" %s | %s |", cell(bgzips[i], text).c_str(), cell(igzips[i], text).c_str());
      if (ratios[i].empty()) {
        std::printf(" - |\n");
      } else {
        std::printf(" %.2f |\n", median(ratios[i]));
      }
      std::fflush(stdout);
    }
  }
}

// The whole program on every core on a 3 GB genome-like file and its one
// gzip member: the figures to quote for a human genome's size.
void genome3g(const Run& run) {
  if (!exists(run.o.program)) {
    std::printf("\n| 3 GB genome | no %s |\n", run.o.program.c_str());
    return;
  }
  // The option counts MiB, while the default is 3 x 10^9 bytes; the name carries the option, so
  // files of different sizes stay side by side.
  const std::uint64_t size = run.o.size != 0 ? run.o.size * mib : 3000000000;
  const std::string name =
      run.o.size != 0 ? "genome" + std::to_string(run.o.size) + "m.fa" : "genome3g.fa";
  const BenchFile plain = makegenome(run.o.data, name.c_str(), size, 8);
  const std::string gz = plain.path + ".gz";
  const bool made = makewith("gzip -6 -c " + plain.path, gz);
  const bool rapid = !run.rapidgzip.empty();
  const int runs = std::max(5, run.o.runs);
  std::printf(
      "\nThe whole program on all %u cores on a genome-like file of %.2f GB (soft-masked "
      "repeats, runs of N, under one title line), plain and as one gzip member (gzip -6), in "
      "the page cache: seconds from start to end (the name typed on standard input, a key at "
      "the end), median (least to most) of %d runs, in turn with the gzip tools alone to "
      "/dev/null.\n\n"
      "| file | size | whole program | peak RSS | igzip -dc |%s\n|---|---|---|---|---|%s\n",
      run.cores, static_cast<double>(size) / 1e9, runs, rapid ? " rapidgzip -P all |" : "",
      rapid ? "---|" : "");
  std::vector<std::string> files = {plain.path};
  if (made) files.push_back(gz);
  // Built even where gz was not made, but run only for f == gz, which is then not in the list.
  const std::string rapidall = rapid ? rapidgzipcommand(run, run.cores, gz) : "";
  for (const std::string& f : files) {
    std::fprintf(stderr, "%s, the whole program ...\n", f.c_str());
    readfile(f);
    const bool compressed = f == gz;
    std::vector<double> program, igzip, rapids;
    // Fresh for each file, as programseconds only raises it.
    long rss = 0;
    for (int r = 0; r < runs; ++r) {
      // No count of CPUs to pin to: this table is of the whole machine.
      program.push_back(programseconds(run, f, 0, &rss));
      if (!compressed) continue;
      igzip.push_back(timecommand("igzip -dc " + f));
      if (rapid) rapids.push_back(timecommand(rapidall));
    }
    // Takes a copy, as sorting must not reorder the caller's list. Sorted, a failed run's -1 comes
    // to the front, so one look finds it. Times of 4.1, 3.9 and 4.0 give "4.00 s (3.90 to 4.10)".
    const auto spread = [](std::vector<double> v) {
      if (v.empty()) return std::string("-");
      std::sort(v.begin(), v.end());
      if (v.front() < 0) return std::string("failed: no display? run under xvfb-run");
      char s[64];
      std::snprintf(s, sizeof s, "%.2f s (%.2f to %.2f)", median(v), v.front(), v.back());
      return std::string(s);
    };
    std::printf("| %s | %.0f MB | %s | %.0f MiB | %s |", f.substr(f.rfind('/') + 1).c_str(),
                static_cast<double>(sizeof_(f)) / 1e6, spread(program).c_str(),
                static_cast<double>(rss) / 1024, spread(igzip).c_str());
    if (rapid) std::printf(" %s |", spread(rapids).c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
}

}  // namespace bench
