// The check of the sequence file reader as it opens any bytes as a user's
// file would: plain, gzip or BGZF.
//
// The first two bytes seed where the raw bytes are cut into reads (1 to 64
// bytes, or up to a block); the rest is the file. It is read three ways,
// which must agree on every byte and on whether and where the data broke:
//   through a read function, in those pieces, on this thread;
//   as a regular file, byte by byte after the title, with its decoder
//   thread or its BGZF blocks;
//   as a regular file whose body is taken in pieces as the plot's threads
//   take them (pieces of 1 to 64 KiB), then read on where they end.
// Seeds: tests/data/fuzz/sequencefile (their first two bytes are the seed
// of the cuts), among them every input that once broke something.
//
// Where zlib reads the whole file as gzip, the text must be zlib's. Only
// deflate data that is damaged or cut off may give more or less text before
// the break as it is read in other pieces.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/gzipwriter.h"
#include "support/options.h"
#include "support/textrules.h"

namespace {

using fuzzcheck::prefixes;

// A fault ends the check, whatever it was doing, with what it was.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The text rules, on the reader's output: no carriage return or Ctrl-Z in
// it, and -1 again after the end.
std::string readrest(cgr::SequenceFile& fp) {
  std::string out;
  for (int ch = fp.get(); ch != -1; ch = fp.get()) {
    check(ch >= 0 && ch <= 255 && ch != '\r' && ch != 0x1a, "a byte the rules do not let through");
    out += static_cast<char>(ch);
  }
  check(fp.get() == -1 && fp.nextblock().empty(), "more after the end");
  return out;
}

// Deflate data that is damaged, or cut off: how much text comes out before
// the inflater finds the damage or the end depends on how its input and
// output are cut (the last few symbols before a cut may stay undecoded, and
// damaged data may give garbage first), but up to there it is zlib's text.
bool damaged(const std::string& broken) {
  return broken.find("is damaged") != std::string::npos ||
         broken.find("ends inside a member at") != std::string::npos;
}

// The bytes as a file in memory, closed again at the end of the check.
struct Memfile {
  int fd;
  std::string path;
  Memfile(const std::uint8_t* data, std::size_t size)
      : fd(::memfd_create("sequence", MFD_CLOEXEC)), path("/proc/self/fd/" + std::to_string(fd)) {
    check(fd >= 0, "memfd_create");
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      check(n > 0, "write");
      done += static_cast<std::size_t>(n);
    }
  }
  ~Memfile() {
    if (fd >= 0) ::close(fd);
  }
  Memfile(const Memfile&) = delete;
  Memfile& operator=(const Memfile&) = delete;
};

void readthreeways(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return;
  std::uint32_t seed = input[0] | static_cast<std::uint32_t>(input[1]) << 8;
  const std::uint8_t* data = input + 2;
  size -= 2;
  const bool smallreads = (seed & 1) != 0;

  // Through a read function, cut where the seed says.
  auto byfunction = std::make_unique<cgr::SequenceFile>();
  std::size_t at = 0;
  byfunction->adopt(
      [&](std::uint8_t* to, std::size_t n) -> long {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = smallreads ? 1 + (seed >> 16) % 64 : 1 + (seed >> 8) % n;
        const std::size_t k = std::min({n, piece, size - at});
        std::memcpy(to, data + at, k);
        at += k;
        return static_cast<long>(k);
      },
      testreadoptions());
  const std::string text = readrest(*byfunction);
  const std::string broken = byfunction->brokenwhere();

  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  std::string zlibtext;
  const bool whole = gzip && gzipwriter::inflatemembers(data, size, zlibtext);
  zlibtext = textrules(zlibtext);
  if (whole) {
    check(text == zlibtext && broken.empty(), "not the text zlib reads");
  } else if (gzip) {
    // Up to where zlib stops, the text is zlib's; after it, only damaged
    // data may give more (garbage, which zlib does not give).
    check(prefixes(text, zlibtext), "not zlib's text before the break");
  } else {
    check(text == textrules(std::string(reinterpret_cast<const char*>(data), size)),
          "plain bytes not read as they are");
  }

  const Memfile file(data, size);
  // As a regular file, after its title.
  auto asfile = std::make_unique<cgr::SequenceFile>();
  check(asfile->open(file.path.c_str(), testreadoptions()), "open");
  char title[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*asfile, title, i);
  const std::string rest = readrest(*asfile);
  const std::size_t lf = text.find('\n');
  const std::string textasfile = lf == std::string::npos ? "" : text.substr(lf + 1);
  if (damaged(broken)) {
    // Or not reached: garbage before the damage may hold a Ctrl-Z.
    check(damaged(asfile->brokenwhere()) || asfile->brokenwhere().empty(),
          "damaged only in pieces of reads");
    const std::size_t zlf = zlibtext.find('\n');
    check(zlf == std::string::npos || prefixes(rest, zlibtext.substr(zlf + 1)),
          "not zlib's text before the break as a file");
  } else {
    check(rest == textasfile, "another text as a file");
    check(asfile->brokenwhere() == broken, "broken elsewhere as a file");
  }

  // As the plot's threads take it: raw pieces, cut at the first Ctrl-Z.
  auto inpieces = std::make_unique<cgr::SequenceFile>();
  check(inpieces->open(file.path.c_str(), testreadoptions()), "open");
  std::int16_t j = 0;
  cgr::readtitleline(*inpieces, title, j);
  check(i == j, "another title");
  std::string body;
  for (auto b = inpieces->buffered(); !b.empty(); b = inpieces->buffered())
    body.append(b.begin(), b.end());
  const std::size_t piecebytes = 1 + (seed >> 4) % 65536;
  bool ctrlz = false;
  for (int round = 0; round < 4 && !ctrlz; ++round) {
    const std::unique_ptr<cgr::BodyPieces> pieces = inpieces->pieces(piecebytes, 1);
    if (!pieces) break;
    const std::unique_ptr<cgr::PieceReader> reader = pieces->reader();
    bool stopped = false;
    std::uint64_t resume = 0;
    std::uint64_t given = 0;
    // Each piece read whole, then put in as the merge puts it: after its
    // verdict.
    for (std::uint64_t piece = 0; !ctrlz && !stopped && reader->take(); ++piece) {
      std::string text;
      std::uint64_t bytes = 0;
      bool z = false;
      for (auto b = reader->next(); !b.empty() && !z; b = reader->next()) {
        bytes += b.size();
        std::string raw(b.begin(), b.end());
        if (const std::size_t at = raw.find('\x1a'); at != std::string::npos) {
          raw.resize(at);
          z = true;
        }
        for (const char c : raw) {
          if (c != '\r') text += c;
        }
      }
      if (!z) stopped = reader->stopped(resume);
      std::uint64_t at = 0;
      const cgr::BodyPieces::Verdict verdict = pieces->verdict(piece, at);
      if (verdict == cgr::BodyPieces::Verdict::dropped) {
        stopped = false;
        continue;
      }
      if (verdict == cgr::BodyPieces::Verdict::stops) {
        stopped = true;
        resume = at;
        break;
      }
      body += text;
      given += bytes;
      ctrlz = z;
    }
    inpieces->afterpieces(ctrlz, stopped ? resume : pieces->resumeat(), given);
    if (!stopped) break;
    // Where a piece stopped, the reader takes up again.
    for (auto b = inpieces->nextblock(); !b.empty(); b = inpieces->nextblock()) {
      body.append(b.begin(), b.end());
      break;
    }
  }
  body += readrest(*inpieces);
  // Read alike, pieces and file agree to the byte, damaged or not.
  check(body == rest, "the pieces do not give the text");
  check(inpieces->brokenwhere() == asfile->brokenwhere(), "broken elsewhere in pieces");
}

}  // namespace

namespace fuzzcheck {

std::string sequencefile(const std::uint8_t* data, std::size_t size) {
  const QuietStderr quiet;
  try {
    readthreeways(data, size);
  } catch (const std::exception& fault) {
    return fault.what();
  }
  return "";
}

}  // namespace fuzzcheck
