// The check of one gzip member on every core on small files, quick enough
// to be run often: the fuzzer's bytes seed a text of a few dozen kilobytes
// and choose how it is made into members (their sizes, zlib's level,
// strategy and memory level, flushes between blocks), how the file is
// damaged, the chunks' size (from a few dozen bytes; at most 8 chunks) and
// whether threads plot it; bytes that are gzip themselves are the file as
// they are. The file is read by the one-thread reader, then one of two
// ways:
//   in pieces from its first byte, the pieces read one after another on
//   this thread and put in as the merge puts them (after each one's
//   verdict), then read on where they end;
//   plotted on several threads, in pieces from its first byte, then on,
//   and plotted on one.
// Where zlib reads the whole file, the text is zlib's, nothing broke, no
// member was held in doubt and read again, and each compressed byte counted
// once; where zlib does not, the one-thread reader says where it broke
// (zlibmembers.h says where it need not) and its text is zlib's up to the
// break. The pieces give the one-thread reader's text and break, and the
// plot on threads its pixels, end point, writes and break.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "chaos/parallelplot.h"
#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "fuzz/gzipreading.h"
#include "fuzz/zlibmembers.h"
#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"
#include "main/stream/source.h"
#include "support/randomtext.h"

namespace fuzzcheck {
namespace {

// The fuzzer's bytes, taken in turn; zero once they are used up.
struct Choices {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  unsigned byte() { return at < size ? data[at++] : 0; }
  unsigned below(unsigned n) { return (byte() | byte() << 8 | byte() << 16) % n; }
  // Mostly small: below 2^k for a k the fuzzer picks, up to 2^bits.
  unsigned scaled(unsigned bits) { return below(1u << (1 + byte() % bits)); }
};

// A gzip member of text as zlib makes it at a level, strategy and memory
// level, the text given in parts with a flush after each that the fuzzer
// chooses: none, a full or a sync flush (an empty stored block at a byte),
// or a block's end (Z_BLOCK, at any bit).
//
// The block finder tries each bit of a chunk up to its first block, which
// takes a while under the fuzzer's instrumentation: a large file's blocks
// are small (a memory level of at most 2 ends a block every 256 symbols or
// sooner) and of the kinds the finder finds (not fixed, and stored only
// where zlib chooses them); a file of any blocks (stored blocks of up to
// 64 KiB at level 0, fixed ones, 16384 symbols a block) is small.
std::string member(const std::string& text, bool anyblocks, Choices& choose) {
  const int level = static_cast<int>(anyblocks ? choose.byte() % 10 : 1 + choose.byte() % 9);
  constexpr int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const int strategy = strategies[choose.byte() % (anyblocks ? 5 : 4)];
  const int memlevel = 1 + static_cast<int>(choose.byte() % (anyblocks ? 9 : 2));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, memlevel, strategy) != Z_OK) return "";
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 1024, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const unsigned parts = choose.byte() % 4 == 0 ? 1 + choose.byte() % 6 : 1;
  std::size_t at = 0;
  for (unsigned p = 0; p < parts; ++p) {
    const std::size_t n = p + 1 == parts
                              ? text.size() - at
                              : choose.below(static_cast<unsigned>(text.size() - at + 1));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    constexpr int flushes[] = {Z_NO_FLUSH, Z_FULL_FLUSH, Z_SYNC_FLUSH, Z_BLOCK};
    const int flush = p + 1 == parts ? Z_FINISH : flushes[choose.byte() % 4];
    // Room for all of it was made: deflate takes all its input each time.
    if (deflate(&z, flush) == Z_STREAM_ERROR) break;
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Plot {
  bool samepixels = true;  // as the picture given, where one was
  int x = 0;
  int y = 0;
  std::uint32_t writes = 0;
  std::string broken;
};

// The whole file plotted on the given threads; on several, in pieces from
// its first byte on, as the plot takes them after its first block. Its
// picture is kept in `pixels`, or compared with what it holds.
Plot plot(const std::string& path, unsigned threads, std::vector<std::uint8_t>& pixels, bool keep,
          const cgr::ReadOptions& read) {
  Plot p;
  freshscreen();
  graphics::state.writes = 0;
  cgr::PlotOptions options;
  options.threads = threads;
  options.threadsfrom = 1;
  cgr::SequenceFile fp;
  if (fp.open(path.c_str(), read)) {
    cgr::ChaosState s;
    if (threads > 1) {
      while (auto pieces = fp.pieces(options.piecebytes, 1)) {
        const cgr::PiecesEnd end = cgr::plotpieces(*pieces, s, threads);
        fp.afterpieces(end.ctrlz, end.resume, end.text);
        if (end.ctrlz || end.stopped || end.taken == 0) break;
      }
    }
    cgr::plotsequence(fp, s, options);
    p.x = s.x;
    p.y = s.y;
    p.broken = fp.brokenwhere();
  }
  const auto& screen = graphics::state.framebuffer.pixels;
  if (keep) {
    pixels.assign(screen.begin(), screen.end());
  } else {
    p.samepixels = std::equal(screen.begin(), screen.end(), pixels.begin(), pixels.end());
  }
  p.writes = graphics::state.writes;
  return p;
}

// A stretch of text of one kind.
std::string stretch(std::mt19937& random, std::size_t length, Choices& choose) {
  switch (choose.byte() % 5) {
    case 0:
      return lines(realgenome(random, length), 60);
    case 1:
      return lines(genome(random, length), 60 + choose.byte() % 40);
    case 2: {
      // Bases alone, sixteen from each random word.
      std::string s(length, ' ');
      for (std::size_t i = 0; i < length; i += 16) {
        for (std::uint32_t w = random(), k = 0; k < 16 && i + k < length; ++k, w >>= 2)
          s[i + k] = "ACGT"[w & 3];
      }
      return s;
    }
    case 3: {
      // Bytes deflate can hardly shrink (stored blocks), 0xff among them,
      // which the window of unknown bytes stands in for; no carriage
      // return or Ctrl-Z, which the text rules take out.
      std::string s(length, ' ');
      for (std::size_t i = 0; i < length; i += 4) {
        for (std::uint32_t w = random(), k = 0; k < 4 && i + k < length; ++k, w >>= 8)
          s[i + k] = static_cast<char>(27 + (w & 0xff) * 229 / 256);
      }
      return s;
    }
    default: {
      // Runs of a letter, as of N in an assembly: they deflate to little
      // (a stretch of them four times as long as the others, so that a
      // chunk holds more than the window of text), and at zlib's RLE
      // strategy refer to nothing before their block.
      std::string s;
      while (s.size() < 4 * length) s.append(1 + random() % 3000, "ACGTN"[random() % 5]);
      s.resize(4 * length);
      return lines(s, 60 + choose.byte() % 40);
    }
  }
}

// The text: stretches of each kind one after another (a chunk of one kind
// holds more text than another of the same size), each up to 16 KiB (runs
// 64 KiB); or one of 2 KiB at most (runs 8 KiB), where the blocks may be of
// any kind.
std::string text(std::mt19937& random, bool anyblocks, Choices& choose) {
  if (anyblocks) return stretch(random, choose.scaled(11), choose);
  std::string t;
  for (unsigned n = 1 + choose.byte() % 4; n > 0; --n)
    t += stretch(random, choose.scaled(14), choose);
  return t;
}

// The file the fuzzer's bytes make, its chunks' size and the threads.
struct Made {
  std::string bytes;
  std::size_t chunkbytes = 0;
  unsigned threads = 1;
};

Made make(const std::uint8_t* data, std::size_t size) {
  Made made;
  std::string& bytes = made.bytes;
  // Bytes that are gzip themselves (their first two gzip's magic) are the
  // file as they are, in chunks of a quarter of it, read in order: a file
  // kept as it is, or one the fuzzer changes byte by byte.
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    bytes.assign(reinterpret_cast<const char*>(data), size);
    made.chunkbytes = size / 4 + 1;
    return made;
  }
  Choices choose{data, size};
  std::mt19937 random(choose.byte() | choose.byte() << 8);
  const bool anyblocks = choose.byte() % 4 == 0;
  const std::string plain = text(random, anyblocks, choose);
  const unsigned members = 1 + (choose.byte() % 3 == 0 ? choose.byte() % 8 : 0);
  for (std::size_t m = 0, at = 0; m < members; ++m) {
    const std::size_t n = m + 1 == members
                              ? plain.size() - at
                              : choose.below(static_cast<unsigned>(plain.size() - at + 1));
    bytes += member(plain.substr(at, n), anyblocks, choose);
    at += n;
  }
  // Damaged, or not.
  switch (choose.byte() % 6) {
    case 1:
      for (unsigned k = 1 + choose.byte() % 3; k > 0 && !bytes.empty(); --k) {
        const std::size_t at = choose.below(static_cast<unsigned>(bytes.size()));
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + choose.byte() % 255));
      }
      break;
    case 2:
      bytes.resize(choose.below(static_cast<unsigned>(bytes.size() + 1)));
      break;
    case 3:
      bytes += std::string(1 + choose.below(3000), '\0');
      break;
    case 4:
      bytes += std::string(choose.below(100), '\0') + "other bytes";
      break;
    default:
      break;
  }
  // Chunks of any size on a small file, or a part of the file; at most 8,
  // each of which the finder tries up to its first block.
  made.chunkbytes = std::max<std::size_t>(
      choose.byte() % 2 == 0 ? 16 + choose.scaled(16) : bytes.size() / (2 + choose.byte() % 7) + 1,
      bytes.size() / 8);
  // Each input is read on one thread, then in pieces one way: in order on
  // this thread (which gives their text), or, for one in six (it takes a
  // few times as long), plotted on several.
  made.threads = choose.byte() % 6 == 5 ? 2 + choose.byte() % 2 : 1;
  return made;
}

}  // namespace

std::string gzipchunks(const std::uint8_t* data, std::size_t size) {
  const Made made = make(data, size);
  const std::string& bytes = made.bytes;
  const std::size_t chunkbytes = made.chunkbytes;
  const unsigned threads = made.threads;

  // What zlib reads, as the text rules give it; a file that does not start
  // with gzip's magic is read byte for byte.
  const bool gzip = bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0x1f &&
                    static_cast<std::uint8_t>(bytes[1]) == 0x8b;
  ZlibMembers zlib;
  if (gzip) {
    zlib = zlibmembers(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } else {
    zlib.text = bytes;
  }
  const bool whole = zlib.whole;
  const std::string zlibtext = rules(zlib.text);

  const Memfile file(bytes);
  if (file.fd < 0) return "";
  Read one;
  Read pieces;
  bool readagain = false;
  Plot plotone;
  Plot plotmany;
  {
    const QuietStderr quiet;
    cgr::ReadOptions read;
    read.gzipchunkbytes = chunkbytes;
    const std::uint64_t readsagain = cgr::gzipreadsagain();
    if (threads == 1) {
      one = readalone(file.path, read);
      pieces = readinpieces(file.path, read);
    } else {
      // Kept from one input to the next: a picture is large.
      static std::vector<std::uint8_t> pixels;
      plotone = plot(file.path, 1, pixels, true, read);
      plotmany = plot(file.path, threads, pixels, false, read);
    }
    readagain = cgr::gzipreadsagain() != readsagain;
  }

  if (threads > 1) {
    if (whole && !plotone.broken.empty()) return "a break where zlib finds none";
    if (whole && readagain) return "whole data held in doubt and read again";
    if (!plotmany.samepixels) return "the plot on threads has other pixels";
    if (plotmany.x != plotone.x || plotmany.y != plotone.y)
      return "the plot on threads ends elsewhere";
    if (plotmany.writes != plotone.writes) return "the plot on threads counts other writes";
    if (plotmany.broken != plotone.broken) return "the plot on threads breaks elsewhere";
    return "";
  }
  if (whole) {
    if (one.text != zlibtext) return "not the text zlib reads";
    if (!one.broken.empty()) return "a break where zlib finds none";
    if (readagain) return "whole data held in doubt and read again";
    if (gzip && (one.rawread != bytes.size() || pieces.rawread != bytes.size()))
      return "not each compressed byte counted once";
  } else {
    if (one.broken.empty() && !endsbeforethebreak(zlib, one.text, zlibtext))
      return "no break where zlib finds one (" + zlib.refusal + ")";
    if (!prefixes(one.text, zlibtext)) return "not zlib's text before the break";
  }
  if (pieces.text != one.text) return "the pieces give another text";
  if (pieces.broken != one.broken) return "the pieces break elsewhere";
  return "";
}

}  // namespace fuzzcheck
