// cgrbench on gzip: the random DNA as one gzip member and as BGZF, the plot
// phase against zcat, bgzip -dc -@N and isa-l's inflating alone; one gzip
// member (GNU gzip -6) of the random DNA and of a genome-like text plotted
// by threads against zcat, igzip -d and pigz -dc, and the random DNA as
// many small members; and members shaped to cost the reader on every core
// the most, each on every core against the same file through a pipe (one
// thread) and igzip -dc.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "benchfiles.h"
#include "hostilegzip.h"
#include "main/stream/gzip/gzipdecoder.h"
#include "measures.h"
#include "plotbench.h"
#include "timing.h"

namespace bench {

namespace {

// The file from byte `at` on, read with pread, for the one-thread decoder.
cgr::ReadFunction preadfrom(int fd, std::uint64_t& at) {
  // at is held by reference, so it must outlive the decoder that gets this function. It moves only
  // by what was read; 0 at the end and -1 on an error pass through unchanged.
  return [fd, &at](std::uint8_t* to, std::size_t n) -> long {
    const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
    if (got > 0) at += static_cast<std::uint64_t>(got);
    return static_cast<long>(got);
  };
}

// Seconds isa-l takes to inflate a gzip file through the reader's own
// decoder, and the text's length.
double inflatealone(const std::string& path, std::uint64_t& text) {
  const int fd = openorfail(path);
  const double t0 = now();
  std::uint64_t at = 0;
  cgr::GzipDecoder decoder(preadfrom(fd, at), 0);
  text = 0;
  // The text goes to the shared readbuffer and is overwritten by the next read. A break in the
  // data ends the loop just as the end does, so compressed compares text with the full length to
  // tell them apart.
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
    // The 12 fixed bytes with the extra field's length, then the one 6-byte subfield that bgzip
    // writes, whose last two bytes hold the block's size.
    std::uint8_t header[18];
    if (std::fread(header, 1, sizeof header, in) != sizeof header) break;
    // Stored little-endian and one less than the whole block: 0x1b, 0x00 gives 28, the empty block
    // that ends a BGZF file.
    const std::size_t size = (header[16] | header[17] << 8) + 1u;
    // 18 bytes of header and 8 of trailer make 26 the least. Tested first, since size - 18 would
    // wrap around below 18. At most 65,536 - 18 bytes follow, which fit in block.
    if (size < 26 || std::fread(block.data(), 1, size - 18, in) != size - 18) {
      ok = false;
      break;
    }
    // With the flag cleared a header is its first 10 bytes, so the 8 bytes of the extra field and
    // its length are left out. The compressed data and the trailer stay valid, as the CRC-32 and
    // length there are of the text.
    header[3] = 0;  // no FEXTRA
    std::fwrite(header, 1, 10, out);
    std::fwrite(block.data(), 1, size - 18, out);
  }
  std::fclose(in);
  // fclose stands first so that out is closed even when ok is false already.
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
      const unsigned fourteen = std::min(14u, run.cores);
      std::printf(
          "\nThe same 1 GiB of random DNA compressed: MB/s of text, on %u cores. \"plot, 1 "
          "thread\" is the plot on one thread, the reader inflating one member ahead of it on a "
          "second (BGZF's blocks are inflated on the plot's thread); \"1 core\" is the same "
          "with every thread pinned to one CPU.\n\n"
          "| file | size | zcat | bgzip -dc -@%u |",
          run.cores, fourteen);
      if (!run.rapidgzip.empty()) std::printf(" rapidgzip -P %u |", fourteen);
      std::printf(
          " isa-l inflate alone | plot, 1 thread (+ reader's) | plot, 1 core | plot, 14 "
          "threads | plot, %u threads | same picture |\n|---|---|---|---|",
          run.cores);
      if (!run.rapidgzip.empty()) std::printf("---|");
      std::printf("---|---|---|---|---|---|\n");
      const std::uint64_t text = run.files.bigrandom.size;
      const Plotted expected = baseline(plain);
      for (const std::string* f : {&gz, &bgz}) {
        std::fprintf(stderr, "%s ...\n", f->c_str());
        readfile(*f);
        std::vector<double> zcat, bgzip, rapid, alone, one, onecore, rates14, all;
        bool same = true;
        for (int r = 0; r < run.o.runs; ++r) {
          zcat.push_back(mbps(text, timecommand("zcat " + *f)));
          bgzip.push_back(
              mbps(text, timecommand("bgzip -dc -@" + std::to_string(fourteen) + " " + *f)));
          if (!run.rapidgzip.empty()) {
            rapid.push_back(mbps(text, timecommand(rapidgzipcommand(run, fourteen, *f))));
          }
          std::uint64_t got = 0;
          alone.push_back(mbps(text, inflatealone(*f, got)));
          // The last column says yes only if the text had its full length and each picture
          // matched, in all rounds.
          same = same && got == text;
          // With 14 cores or fewer the last two counts are equal and both are measured, so that
          // each column has its figures.
          for (const auto& [threads, rates] : {std::pair<unsigned, std::vector<double>*>{1, &one},
                                               {fourteen, &rates14},
                                               {run.cores, &all}}) {
            const Plotted p = plotphase(*f, run.rundir, Screen::memory, threads);
            same = same && p.picture == expected.picture;
            rates->push_back(mbps(text, p.seconds));
          }
          const Plotted p = plotoncore(*f, run.rundir);
          same = same && p.picture == expected.picture;
          onecore.push_back(mbps(text, p.seconds));
        }
        std::printf("| %s | %.0f MiB | %.0f | %.0f |", f->substr(f->rfind('/') + 1).c_str(),
                    static_cast<double>(sizeof_(*f)) / (1 << 20), median(zcat), median(bgzip));
        if (!run.rapidgzip.empty()) std::printf(" %.0f |", median(rapid));
        std::printf(" %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n", median(alone), median(one),
                    median(onecore), median(rates14), median(all), same ? "yes" : "NO");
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
  // Order matters in the chain above: genome must be cut before it is compressed, and the .bgz
  // made before unblock reads it. The first failure skips the rest.
  if (!made) {
    std::printf("\n| gzip by threads | no gzip, bgzip or genome2g.fa here |\n");
    return;
  }
  std::vector<unsigned> counts = {1, 2, 4, 8, 14};
  counts.erase(
      std::remove_if(counts.begin(), counts.end(), [&run](unsigned n) { return n > run.cores; }),
      counts.end());
  const unsigned fourteen = std::min(14u, run.cores);
  std::printf(
      "\nOne gzip member (GNU gzip -6) and many small members, MB/s of text; the plot phase "
      "by threads, in brackets its speed against igzip -d. \"plot, 1\" is the plot on one "
      "thread, the reader inflating ahead of it on a second; \"1 core\" is the same with "
      "both pinned to one CPU.\n\n"
      "| file | size | zcat | igzip -d | pigz -dc |");
  if (!run.rapidgzip.empty()) std::printf(" rapidgzip -P %u |", fourteen);
  std::printf(" plot, 1 core |");
  // The format for one thread has no %u; printf ignores the argument left over.
  for (const unsigned n : counts)
    std::printf(n == 1 ? " plot, 1 (+ reader's) |" : " plot, %u |", n);
  std::printf(" same picture |\n|---|---|---|---|---|---|");
  if (!run.rapidgzip.empty()) std::printf("---|");
  for (std::size_t i = 0; i < counts.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  // plain gives the text's length for the rates and the picture to compare with; members holds the
  // random DNA too.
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
    std::vector<double> zcat, igzip, pigz, rapid, onecore, onecoreagainst;
    std::vector<std::vector<double>> rates(counts.size()), against(counts.size());
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      zcat.push_back(mbps(text, timecommand("zcat " + f.gz)));
      // Kept in seconds, as the ratios below divide it by the plot's time of the same round: 3 s
      // against 1.5 s gives 2.00, the plot twice as fast.
      const double isal = timecommand("igzip -dc " + f.gz);
      igzip.push_back(mbps(text, isal));
      pigz.push_back(mbps(text, timecommand("pigz -dc " + f.gz)));
      if (!run.rapidgzip.empty()) {
        rapid.push_back(mbps(text, timecommand(rapidgzipcommand(run, fourteen, f.gz))));
      }
      const Plotted pinned = plotoncore(f.gz, run.rundir);
      same = same && pinned.picture == expected.picture;
      onecore.push_back(mbps(text, pinned.seconds));
      onecoreagainst.push_back(isal / pinned.seconds);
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
    if (!run.rapidgzip.empty()) std::printf(" %.0f |", median(rapid));
    std::printf(" %.0f (%.2f) |", median(onecore), median(onecoreagainst));
    for (std::size_t i = 0; i < counts.size(); ++i)
      std::printf(" %.0f (%.2f) |", median(rates[i]), median(against[i]));
    std::printf(" %s |\n", same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

namespace {

// The bytes this process has read with read(2) and pread(2) so far.
std::uint64_t bytesread() {
  // The kernel's count for the whole process, threads included, and for bytes from the page cache
  // too. Only differences of it are used; where the file cannot be read, it is 0.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// The plot phase on the file through a pipe, which a thread of the
// benchmark writes it into: the one-thread reader, as for any stream.
Plotted plotthroughpipe(const std::string& path, const std::string& rundir, unsigned threads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::exit(1);
  }
  const int in = openorfail(path);
  // The read end stays open here until after the join, so an abandoned pipe does not fail the
  // writer's write; it just stays full. That is why the writer needs stop.
  std::atomic<bool> stop{false};
  // The plot may stop before the end (damaged data): then the pipe is
  // given up.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // Owns in and the write end, and closes both: closing the write end is what shows the plot the
  // end of its input.
  std::thread writer([in, out = fds[1], &stop] {
    std::vector<char> buffer(1 << 20);
    bool open = true;
    for (ssize_t n; open && (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t done = 0; open && done < n;) {
        pollfd p{out, POLLOUT, 0};
        // A wait of 50 ms without room means a slow reader or one that has left; stop tells which.
        // Without the time limit an abandoned full pipe would hold the thread for good.
        if (::poll(&p, 1, 50) == 0) {
          open = !stop;
          continue;
        }
        // A write may take only a part, or nothing with EAGAIN; both go round to poll for the
        // rest. Another error, such as EPIPE, gives up.
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w > 0) {
          done += w;
        } else if (errno != EAGAIN) {
          open = false;
        }
      }
    }
    ::close(out);
    ::close(in);
  });
  const Plotted p = plotphase("/dev/fd/" + std::to_string(fds[0]), rundir, Screen::memory, threads);
  // Set before the join, which would otherwise wait for a writer stuck on a full pipe. The writer
  // uses stop by reference, so it must be gone before this function returns.
  stop = true;
  writer.join();
  ::close(fds[0]);
  return p;
}

void writefile(const std::string& path, const std::string& bytes) {
  const std::string part = path + ".part";
  // The temporary stream is closed, and so flushed, at the end of this statement, before the
  // rename.
  std::ofstream(part, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  std::rename(part.c_str(), path.c_str());
}

std::string readwhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Made in memory by make, unless it is there.
bool madeby(const std::string& path, const std::function<std::string()>& make) {
  if (exists(path)) return true;
  std::fprintf(stderr, "making %s\n", path.c_str());
  // make runs only here, so a shape changed in the code needs its old file deleted.
  writefile(path, make());
  return exists(path);
}

// What the program's own one-thread decoder says at the end of a file:
// whether it read to the end of its members without a break.
bool inflateswhole(const std::string& path) {
  const int fd = openorfail(path);
  std::uint64_t at = 0;
  cgr::GzipDecoder decoder(preadfrom(fd, at), 0);
  long n = 0;
  while ((n = decoder.read(readbuffer, sizeof readbuffer)) > 0) {
  }
  ::close(fd);
  // A file whose codes all decode but whose CRC-32 or length is wrong counts as whole. It is known
  // by the decoder's message, so a new wording there needs the same here, or the search for a bit
  // to flip passes over the ones it is after.
  return n == 0 || decoder.brokenwhere().find("fails its member's check") != std::string::npos;
}

std::string flippedbit(std::string bytes, std::size_t at) {
  // bytes is the function's own copy. XOR with 0x10 turns one bit over, and at must lie below its
  // size.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

}  // namespace

// Members shaped to cost the reader on every core the most, each plotted on
// every core from the file, and through a pipe on one thread, against
// igzip -dc; the bytes the file's plot read, against the file's size.
void gziphostile(const Run& run) {
  // Otherwise a write to a pipe whose reader has gone would kill the benchmark; ignored, it fails
  // with EPIPE and the writer thread ends. This function does not put the signal back.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string& d = run.o.data;
  const std::string random = run.files.random.path;  // 256 MiB
  const BenchFile genome2g = makegenome2g(d);
  const std::string genome = d + "/genome1g.fa";
  const std::string genome128 = d + "/genome128m.fa";
  // tail counts bytes from 1, so +67108865 takes up right after head's 67,108,864 and the two
  // members hold the 128 MiB without gap or overlap.
  const bool genomes = makewith("head -c 1073741824 " + genome2g.path, genome) &&
                       makewith("gzip -6 -c " + genome, genome + ".gz") &&
                       makewith("head -c 134217728 " + genome2g.path, genome128) &&
                       makewith("gzip -6 -c " + genome128, genome128 + ".gz") &&
                       makewith("(head -c 67108864 " + genome128 +
                                    " | gzip -6; tail -c +67108865 " + genome128 + " | gzip -6)",
                                genome128 + ".two.gz");
  // make returns the file's bytes and is called in the loop below, and only if path does not
  // exist.
  struct Shape {
    std::string what;
    std::string path;
    std::function<std::string()> make;  // null: a command made it
  };
  const std::string h = d + "/hostile";
  std::vector<Shape> shapes = {
      {"member headers that are none, FEXTRA, FNAME and FCOMMENT, every 8 bytes",
       h + "-headers3.gz",
       [] {
         // The literal is split because \x takes in as many hex digits as follow, and A and C are
         // such digits. The flag byte 0x1c is FEXTRA 4, FNAME 8 and FCOMMENT 16 together.
         return hostilegzip::storedmember(hostilegzip::repeated(std::string("\x1f\x8b\x08\x1c"
                                                                            "ACGT",
                                                                            8),
                                                                16 << 20));
       }},
      {"member headers that are none, FNAME, every 8 bytes", h + "-headers1.gz",
       [] {
         return hostilegzip::storedmember(hostilegzip::repeated(std::string("\x1f\x8b\x08\x08"
                                                                            "ACGT",
                                                                            8),
                                                                9 << 20));
       }},
      {"a dynamic block header 100 kB into each 8 MiB of stored text", h + "-copying.gz",
       [] {
         std::mt19937 r(5);
         return hostilegzip::storedmember(
             hostilegzip::withcopyingblocks(r, 64 << 20, 100000, 8 << 20));
       }},
      {"the same, a literal first: the first passes' text is whole", h + "-copying2.gz",
       [] {
         // The seed of the shape before, so the random numbers start alike and the last argument
         // is what differs.
         std::mt19937 r(5);
         return hostilegzip::storedmember(
             hostilegzip::withcopyingblocks(r, 64 << 20, 100000, 8 << 20, true));
       }},
  };
  if (genomes) {
    shapes.insert(
        shapes.begin(),
        {"for comparison, a whole member (1 GiB of genome, gzip -6)", genome + ".gz", {}});
    const std::string gz = genome128 + ".gz";
    // Captures by value: the functions are called after this block has ended and gz with it.
    const auto damaged = [gz](std::function<std::string(std::string)> change) {
      return [gz, change] { return change(readwhole(gz)); };
    };
    // The trailer is CRC-32 and then ISIZE, four bytes each with the low byte first, so size - 6
    // lies in the CRC-32.
    shapes.push_back({"a wrong trailer CRC-32 (128 MiB of genome, gzip -6)", h + "-crc.gz",
                      damaged([](std::string b) { return flippedbit(b, b.size() - 6); })});
    // The last byte is ISIZE's highest: 0x08 becomes 0x18, and 134,217,728 is given as
    // 402,653,184.
    shapes.push_back({"a wrong trailer ISIZE", h + "-isize.gz",
                      damaged([](std::string b) { return flippedbit(b, b.size() - 1); })});
    // Five of the eight trailer bytes stay: the CRC-32 and one byte of ISIZE.
    shapes.push_back({"the trailer cut short", h + "-cut.gz",
                      damaged([](std::string b) { return b.substr(0, b.size() - 3); })});
    shapes.push_back({"the second of two members cut", h + "-second.gz", [genome128] {
                        const std::string b = readwhole(genome128 + ".two.gz");
                        return b.substr(0, b.size() - 100000);
                      }});
    // A bit in the middle of 1 GiB of genome whose flip still inflates to
    // the end, where the member's check fails.
    shapes.push_back({"a bit flipped in the middle that still inflates (1 GiB of genome)",
                      h + "-flip.gz", [genome, h] {
                        const std::string b = readwhole(genome + ".gz");
                        // Each try writes and inflates the whole file; a flip that breaks the
                        // codes moves on by 4,099 bytes. The loop ends only with a find, but
                        // madeby keeps the result, so the search is made once.
                        for (std::size_t at = b.size() / 2;; at += 4099) {
                          writefile(h + "-flip.try.gz", flippedbit(b, at));
                          if (inflateswhole(h + "-flip.try.gz")) break;
                        }
                        std::string kept = readwhole(h + "-flip.try.gz");
                        std::remove((h + "-flip.try.gz").c_str());
                        return kept;
                      }});
  }
  const bool tools = makewith("igzip -0 -c " + random, h + "-igzip0.gz") &&
                     makewith("head -c 33554432 " + random + " | pigz -11", h + "-zopfli.gz");
  if (tools) {
    shapes.push_back({"no block to be found: igzip -0 (256 MiB of DNA)", h + "-igzip0.gz", {}});
    shapes.push_back(
        {"no block to be found: zopfli (pigz -11, 32 MiB of DNA)", h + "-zopfli.gz", {}});
  }
  shapes.push_back(
      {"no block to be found: zlib's fixed codes (64 MiB of DNA)", h + "-fixed.gz", [] {
         std::mt19937 r(7);
         return hostilegzip::fixedmember(">fixed\n" + hostilegzip::dna(r, 64 << 20));
       }});
  shapes.push_back({"no block to be found: stored blocks, each with an empty fixed one (64 MiB)",
                    h + "-stored.gz", [] {
                      std::mt19937 r(9);
                      return hostilegzip::storedmember(">stored\n" + hostilegzip::dna(r, 64 << 20));
                    }});

  std::printf(
      "\ngzip shaped to cost the reader on every core the most: seconds of the plot phase on %u "
      "cores from the file, on one thread through a pipe, and igzip -dc alone; the bytes the "
      "file's plot read, against its size.\n\n"
      "| file | size | igzip -dc | one thread, a pipe | every core, the file | file / pipe | "
      "bytes read / size | same picture |\n"
      "|---|---|---|---|---|---|---|---|\n",
      run.cores);
  for (const Shape& s : shapes) {
    // An empty make skips madeby, and the next line checks that the command's file is there.
    if (s.make && !madeby(s.path, s.make)) continue;
    if (!exists(s.path)) continue;
    std::fprintf(stderr, "%s ...\n", s.path.c_str());
    readfile(s.path);
    std::vector<double> igzip, pipe, file, ratio, reads;
    bool same = true;
    const double size = static_cast<double>(sizeof_(s.path));
    for (int r = 0; r < run.o.runs; ++r) {
      // A damaged file can make igzip end with an error. The closing true hides that, so its time
      // still counts, and its messages are dropped.
      igzip.push_back(timecommand("(igzip -dc " + s.path + " 2>/dev/null; true)"));
      const Plotted one = plotthroughpipe(s.path, run.rundir, run.cores);
      // Taken after the pipe's plot, whose writer thread reads the file in this process and would
      // be counted as well.
      const std::uint64_t before = bytesread();
      const Plotted all = plotphase(s.path, run.rundir, Screen::memory, run.cores);
      // 1.00 is the file read once, 2.00 twice over.
      reads.push_back(static_cast<double>(bytesread() - before) / size);
      // The two plots are held against each other, as a damaged file has no plain text to take a
      // baseline from.
      same = same && one.picture == all.picture;
      pipe.push_back(one.seconds);
      file.push_back(all.seconds);
      // Below 1 the file on every core wins: 0.5 s against 2 s gives 0.25.
      ratio.push_back(all.seconds / one.seconds);
    }
    std::printf("| %s | %.1f MiB | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n", s.what.c_str(),
                size / (1 << 20), median(igzip), median(pipe), median(file), median(ratio),
                median(reads), same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

}  // namespace bench
