// cgrbench on gzip: the random DNA as one gzip member and as BGZF, the plot
// phase against zcat, bgzip -dc -@N and isa-l's inflating alone; one gzip
// member (GNU gzip -6) of the random DNA and of a genome-like text plotted
// by threads against zcat, igzip -d and pigz -dc, and the random DNA as
// many small members.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "benchfiles.h"
#include "main/stream/gzip/gzipdecoder.h"
#include "measures.h"
#include "plotbench.h"
#include "timing.h"

namespace bench {

namespace {

// Seconds isa-l takes to inflate a gzip file through the reader's own
// decoder, and the text's length.
double inflatealone(const std::string& path, std::uint64_t& text) {
  const int fd = openorfail(path);
  const double t0 = now();
  std::uint64_t at = 0;
  cgr::GzipDecoder decoder(
      [fd, &at](std::uint8_t* to, std::size_t n) -> long {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got > 0) at += static_cast<std::uint64_t>(got);
        return static_cast<long>(got);
      },
      0);
  text = 0;
  for (long n; (n = decoder.read(readbuffer, sizeof readbuffer)) > 0;) text += n;
  const double t = now() - t0;
  ::close(fd);
  return t;
}

// BGZF's blocks as plain gzip members, each header without its extra
// field: a file of many small members, which no reader can find without
// inflating the ones before.
bool unblock(const std::string& bgz, const std::string& path) {
  if (exists(path)) return true;
  std::fprintf(stderr, "making %s\n", path.c_str());
  std::FILE* in = std::fopen(bgz.c_str(), "rb");
  const std::string part = path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (in == nullptr || out == nullptr) return false;
  std::vector<std::uint8_t> block(1 << 16);
  bool ok = true;
  for (;;) {
    std::uint8_t header[18];
    if (std::fread(header, 1, sizeof header, in) != sizeof header) break;
    const std::size_t size = (header[16] | header[17] << 8) + 1u;
    if (size < 26 || std::fread(block.data(), 1, size - 18, in) != size - 18) {
      ok = false;
      break;
    }
    header[3] = 0;  // no FEXTRA
    std::fwrite(header, 1, 10, out);
    std::fwrite(block.data(), 1, size - 18, out);
  }
  std::fclose(in);
  ok = std::fclose(out) == 0 && ok;
  return ok && std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

// Compressed: the same random DNA as one gzip member and as BGZF.
void compressed(const Run& run) {
  {
    const std::string& plain = run.files.bigrandom.path;
    const std::string gz = plain + ".gz";
    const std::string bgz = plain + ".bgz";
    const bool made = makewith("gzip -6 -c " + plain, gz) &&
                      makewith("bgzip -@" + std::to_string(run.cores) + " -c " + plain, bgz);
    if (!made) {
      std::printf("\n| compressed | no gzip or bgzip here (tabix) |\n");
    } else {
      std::printf(
          "\nThe same 1 GiB of random DNA compressed: MB/s of text, on %u cores.\n\n"
          "| file | size | zcat | bgzip -dc -@%u | isa-l inflate alone | plot, 1 thread | "
          "plot, 14 threads | plot, %u threads | same picture |\n"
          "|---|---|---|---|---|---|---|---|---|\n",
          run.cores, std::min(14u, run.cores), run.cores);
      const std::uint64_t text = run.files.bigrandom.size;
      const Plotted expected = baseline(plain);
      for (const std::string* f : {&gz, &bgz}) {
        std::fprintf(stderr, "%s ...\n", f->c_str());
        readfile(*f);
        std::vector<double> zcat, bgzip, alone, one, fourteen, all;
        bool same = true;
        for (int r = 0; r < run.o.runs; ++r) {
          zcat.push_back(mbps(text, timecommand("zcat " + *f)));
          bgzip.push_back(mbps(
              text,
              timecommand("bgzip -dc -@" + std::to_string(std::min(14u, run.cores)) + " " + *f)));
          std::uint64_t got = 0;
          alone.push_back(mbps(text, inflatealone(*f, got)));
          same = same && got == text;
          for (const auto& [threads, rates] : {std::pair<unsigned, std::vector<double>*>{1, &one},
                                               {std::min(14u, run.cores), &fourteen},
                                               {run.cores, &all}}) {
            const Plotted p = plotphase(*f, run.rundir, Screen::memory, threads);
            same = same && p.picture == expected.picture;
            rates->push_back(mbps(text, p.seconds));
          }
        }
        std::printf("| %s | %.0f MiB | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n",
                    f->substr(f->rfind('/') + 1).c_str(),
                    static_cast<double>(sizeof_(*f)) / (1 << 20), median(zcat), median(bgzip),
                    median(alone), median(one), median(fourteen), median(all), same ? "yes" : "NO");
        std::fflush(stdout);
      }
    }
  }
}

// One gzip member plotted by threads, against the inflaters alone; and the
// same text as many small members.
void gzipthreads(const Run& run) {
  const std::string& random = run.files.bigrandom.path;
  const std::string genome = run.o.data + "/genome1g.fa";
  const std::string members = random + ".members.gz";
  // The genome-like gigabyte is the first of genome2g.fa, which the other
  // parts make too: made here where this part runs alone.
  const bool made =
      makewith("gzip -6 -c " + random, random + ".gz") &&
      makewith("head -c 1073741824 " + makegenome2g(run.o.data).path, genome) &&
      makewith("gzip -6 -c " + genome, genome + ".gz") &&
      makewith("bgzip -@" + std::to_string(run.cores) + " -c " + random, random + ".bgz") &&
      unblock(random + ".bgz", members);
  if (!made) {
    std::printf("\n| gzip by threads | no gzip, bgzip or genome2g.fa here |\n");
    return;
  }
  std::vector<unsigned> counts = {1, 2, 4, 8, 14};
  counts.erase(
      std::remove_if(counts.begin(), counts.end(), [&run](unsigned n) { return n > run.cores; }),
      counts.end());
  std::printf(
      "\nOne gzip member (GNU gzip -6) and many small members, MB/s of text; the plot phase "
      "by threads, in brackets its speed against igzip -d.\n\n"
      "| file | size | zcat | igzip -d | pigz -dc |");
  for (const unsigned n : counts) std::printf(" plot, %u |", n);
  std::printf(" same picture |\n|---|---|---|---|---|");
  for (std::size_t i = 0; i < counts.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  struct File {
    std::string gz;
    std::string plain;
  };
  for (const File& f :
       {File{random + ".gz", random}, File{genome + ".gz", genome}, File{members, random}}) {
    std::fprintf(stderr, "%s by threads ...\n", f.gz.c_str());
    readfile(f.gz);
    const std::uint64_t text = sizeof_(f.plain);
    const Plotted expected = baseline(f.plain);
    std::vector<double> zcat, igzip, pigz;
    std::vector<std::vector<double>> rates(counts.size()), against(counts.size());
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      zcat.push_back(mbps(text, timecommand("zcat " + f.gz)));
      const double isal = timecommand("igzip -dc " + f.gz);
      igzip.push_back(mbps(text, isal));
      pigz.push_back(mbps(text, timecommand("pigz -dc " + f.gz)));
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const Plotted p = plotphase(f.gz, run.rundir, Screen::memory, counts[i]);
        same = same && p.picture == expected.picture;
        rates[i].push_back(mbps(text, p.seconds));
        against[i].push_back(isal / p.seconds);
      }
    }
    std::printf("| %s | %.0f MiB | %.0f | %.0f | %.0f |", f.gz.substr(f.gz.rfind('/') + 1).c_str(),
                static_cast<double>(sizeof_(f.gz)) / (1 << 20), median(zcat), median(igzip),
                median(pigz));
    for (std::size_t i = 0; i < counts.size(); ++i)
      std::printf(" %.0f (%.2f) |", median(rates[i]), median(against[i]));
    std::printf(" %s |\n", same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

}  // namespace bench
