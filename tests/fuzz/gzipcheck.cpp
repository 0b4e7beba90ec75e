// The check of compressed files large enough to reach the reader's buffer
// boundaries and the plot's chunks: the fuzzer's bytes seed a generator of
// genome-like text and choose how it is compressed (gzip at a level in
// members of chosen sizes, or BGZF), how it is damaged (bytes flipped, cut
// short, zeros or other bytes after it), the chunks' size and the threads.
// The file must read as zlib reads the members (all of zlib's text where
// zlib reads them whole, and no break; where zlib does not, a break, and
// zlib's text up to where it stops), and the plot on several threads in
// those chunks must give the one-thread plot's pixels, end point and line.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "chaos/chaosgame.h"
#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"
#include "main/stream/source.h"
#include "main/titleline.h"
#include "support/gzipwriter.h"
#include "support/options.h"
#include "support/randomtext.h"
#include "support/textrules.h"

namespace fuzzcheck {
namespace {

// The fuzzer's bytes, taken in turn; zero once they are used up.
struct Choices {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  unsigned byte() { return at < size ? data[at++] : 0; }
  unsigned below(unsigned n) { return (byte() | byte() << 8 | byte() << 16) % n; }
};

struct Plot {
  std::string text;
  std::string broken;
  std::vector<std::uint8_t> pixels;
  int x = 0;
  int y = 0;
  std::uint32_t writes = 0;
};

// The file read whole, then plotted as options say.
Plot plot(const std::string& path, const cgr::ReadOptions& read, const cgr::PlotOptions& options) {
  Plot p;
  {
    cgr::SequenceFile fp;
    if (!fp.open(path.c_str(), read)) return p;
    for (int c = fp.get(); c != -1; c = fp.get()) p.text += static_cast<char>(c);
    p.broken = fp.brokenwhere();
  }
  freshscreen();
  graphics::state.writes = 0;
  cgr::SequenceFile fp;
  fp.open(path.c_str(), read);
  char title[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(fp, title, i);
  cgr::ChaosState s;
  cgr::plotsequence(fp, s, options);
  p.pixels.assign(graphics::state.framebuffer.pixels.begin(),
                  graphics::state.framebuffer.pixels.end());
  p.x = s.x;
  p.y = s.y;
  p.writes = graphics::state.writes;
  if (p.broken != fp.brokenwhere()) p.broken = "(" + p.broken + ") then (" + fp.brokenwhere() + ")";
  return p;
}

}  // namespace

std::string gzipfiles(const std::uint8_t* data, std::size_t size) {
  Choices choose{data, size};
  std::mt19937 random(choose.byte() | choose.byte() << 8);
  const std::size_t length = 1000 + choose.below(2500000);
  const std::string text =
      ">fuzzed genome\n" + lines(choose.byte() % 2 ? realgenome(random, length)
                                                   : randomof(random, length, "ACGTacgtNRYK"),
                                 60);
  // Compressed: gzip members of chosen sizes at a level, or BGZF.
  std::string bytes;
  const unsigned kind = choose.byte() % 4;
  if (kind == 0) {
    bytes = gzipwriter::bgzf(text, 1000 + choose.below(0xf000));
  } else {
    const int level = 1 + static_cast<int>(choose.byte() % 9);
    const unsigned members = kind == 1 ? 1 : 1 + choose.byte() % 12;
    std::size_t at = 0;
    for (unsigned m = 0; m < members; ++m) {
      const std::size_t n = m + 1 == members
                                ? text.size() - at
                                : choose.below(static_cast<unsigned>(text.size() - at + 1));
      bytes += gzipwriter::member(text.substr(at, n), level);
      at += n;
    }
  }
  // Damaged, or not.
  switch (choose.byte() % 6) {
    case 1:
      for (unsigned k = 1 + choose.byte() % 3; k > 0; --k) {
        const std::size_t at = choose.below(static_cast<unsigned>(bytes.size()));
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + choose.byte() % 255));
      }
      break;
    case 2:
      bytes.resize(choose.below(static_cast<unsigned>(bytes.size())));
      break;
    case 3:
      bytes += std::string(1 + choose.below(70000), '\0');
      break;
    case 4:
      bytes += std::string(choose.below(100), '\0') + "other bytes";
      break;
    default:
      break;
  }
  // A flipped magic makes the file no gzip file: it is read byte for byte
  // (three flips cannot make another format's magic).
  std::string zlibtext;
  const bool gzip = bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0x1f &&
                    static_cast<std::uint8_t>(bytes[1]) == 0x8b;
  bool whole = true;
  if (gzip) {
    whole = gzipwriter::inflatemembers(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size(), zlibtext, gzipwriter::zeros::padding);
  } else {
    zlibtext = bytes;
  }
  zlibtext = textrules(zlibtext);

  const int fd = ::memfd_create("gzipfile", MFD_CLOEXEC);
  if (fd < 0) return "";
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  cgr::ReadOptions read = testreadoptions();
  read.gzipchunkbytes = 1000 + choose.below(1 << 20);
  cgr::PlotOptions options;
  const unsigned threads = 2 + choose.byte() % 7;
  options.piecebytes = 1 + choose.below(1 << 18);
  options.threadsfrom = 1;
  options.threads = 1;
  const Plot one = plot(path, read, options);
  options.threads = threads;
  const Plot many = plot(path, read, options);
  ::close(fd);

  if (whole && (one.text != zlibtext || !one.broken.empty())) return "not the text zlib reads";
  if (!whole) {
    if (one.broken.empty()) return "no break where zlib finds one";
    if (!prefixes(one.text, zlibtext)) return "not zlib's text before the break";
  }
  if (many.pixels != one.pixels) return "the plot on threads has other pixels";
  if (many.x != one.x || many.y != one.y) return "the plot on threads ends elsewhere";
  if (many.writes != one.writes) return "the plot on threads counts other writes";
  if (many.broken != one.broken) return "the plot on threads breaks elsewhere";
  return "";
}

}  // namespace fuzzcheck
