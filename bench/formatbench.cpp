// cgrbench on xz, zstd and bzip2: the random DNA in each format, and zstd
// of many frames (pzstd) of it and of the genome-like gigabyte, the plot
// phase on one thread and on all against each format's own tool alone and
// its parallel peer (lbzip2, pzstd), and the whole program's time and peak
// memory on each.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "measures.h"
#include "plotbench.h"
#include "programruns.h"
#include "timing.h"

namespace bench {

namespace {

// A decoding command as the table names it: without its quiet flag, its
// standard output flag and the file's name that follows.
std::string label(std::string command) {
  for (const char* flag : {" -q", " -c"}) {
    for (std::size_t at; (at = command.find(flag)) != std::string::npos;) command.erase(at, 3);
  }
  while (!command.empty() && command.back() == ' ') command.pop_back();
  return command;
}

}  // namespace

// The same random DNA as xz, zstd and bzip2: the plot phase against each
// format's own tool decoding it alone, to /dev/null.
void formats(const Run& run) {
  const std::string& plain = run.files.bigrandom.path;
  // The genome-like gigabyte is the first of genome2g.fa, as the gzip part
  // makes it.
  const std::string genome = run.o.data + "/genome1g.fa";
  const bool genomemade = makewith("head -c 1073741824 " + makegenome2g(run.o.data).path, genome);
  const std::string n = std::to_string(run.cores);
  struct Format {
    const char* name;
    std::string plain;  // the text it holds
    std::string path;
    std::string make;    // the compressing command, to standard output
    std::string decode;  // the tool's decoding alone
    std::string peer;    // a parallel decoder of it, where it has one
  };
  std::vector<Format> formats = {
      {"xz -T0 -6", plain, plain + ".xz", "xz -T0 -6 -c " + plain, "xz -dc -T0 ", ""},
      {"zstd -3 -T0", plain, plain + ".zst", "zstd -3 -T0 -q -f -c " + plain, "zstd -dc -q ", ""},
      {"bzip2 -9", plain, plain + ".bz2", "bzip2 -9 -c " + plain, "bzip2 -dc ",
       "lbzip2 -d -c -n " + n + " "},
      {"pzstd -3 (many frames)", plain, plain + ".frames.zst",
       "pzstd -3 -q -p " + n + " -c " + plain, "zstd -dc -q ", "pzstd -d -q -c -p " + n + " "},
  };
  if (genomemade) {
    formats.push_back({"pzstd -3 (many frames)", genome, genome + ".frames.zst",
                       "pzstd -3 -q -p " + n + " -c " + genome, "zstd -dc -q ",
                       "pzstd -d -q -c -p " + n + " "});
  }
  std::printf(
      "\nThe same 1 GiB of random DNA as xz, zstd and bzip2, and zstd of many frames of it and "
      "of the genome-like gigabyte: MB/s of text, on %u cores; plot / tool in brackets, and a "
      "parallel decoder of the format where there is one (lbzip2, pzstd). \"plot, 1 "
      "thread\" is the plot on one thread, the decoder ahead of it on a thread of its own, "
      "and xz's and bzip2's blocks decoded on every core.\n\n"
      "| file | made with | size | tool alone | parallel peer | plot, 1 thread | plot, %u "
      "threads | same picture |\n"
      "|---|---|---|---|---|---|---|---|\n",
      run.cores, run.cores);
  // The whole program on each: its time and its peak memory, which stays
  // that of bounded buffers however long the file.
  std::vector<std::string> programrows;
  std::vector<std::pair<std::string, std::uint64_t>> paths = {{plain, sizeof_(plain)}};
  for (const Format& f : formats) {
    if (makewith(f.make, f.path)) paths.emplace_back(f.path, sizeof_(f.plain));
  }
  for (const auto& [path, text] : paths) {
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
  for (const Format& f : formats) {
    if (!makewith(f.make, f.path)) {
      std::printf("| %s | no %s here |\n", f.path.c_str(), f.name);
      continue;
    }
    std::fprintf(stderr, "%s ...\n", f.path.c_str());
    const std::uint64_t text = sizeof_(f.plain);
    const Plotted expected = baseline(f.plain);
    readfile(f.path);
    std::vector<double> tool, peer, one, all, oneratio, allratio;
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      const double t = timecommand(f.decode + f.path);
      tool.push_back(mbps(text, t));
      if (!f.peer.empty()) peer.push_back(mbps(text, timecommand(f.peer + f.path)));
      const Plotted p1 = plotphase(f.path, run.rundir, Screen::memory, 1);
      const Plotted pn = plotphase(f.path, run.rundir, Screen::memory, run.cores);
      same = same && p1.picture == expected.picture && pn.picture == expected.picture;
      one.push_back(mbps(text, p1.seconds));
      all.push_back(mbps(text, pn.seconds));
      oneratio.push_back(t / p1.seconds);
      allratio.push_back(t / pn.seconds);
    }
    std::string peercell = "none";
    if (!f.peer.empty()) {
      char cell[96];
      std::snprintf(cell, sizeof cell, "%.0f (%s)", median(peer), label(f.peer).c_str());
      peercell = cell;
    }
    std::printf("| %s | %s | %.0f MiB | %.0f (%s) | %s | %.0f (%.2f) | %.0f (%.2f) | %s |\n",
                f.path.substr(f.path.rfind('/') + 1).c_str(), f.name,
                static_cast<double>(sizeof_(f.path)) / (1 << 20), median(tool),
                label(f.decode).c_str(), peercell.c_str(), median(one), median(oneratio),
                median(all), median(allratio), same ? "yes" : "NO");
    std::fflush(stdout);
  }
  for (const std::string& row : programrows) {
    std::printf("%s", row.c_str());
    std::fflush(stdout);
  }
}

}  // namespace bench
