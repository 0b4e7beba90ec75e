// What one gzip member on every core may cost, held to the file: gzip shaped
// against the chunks' looks and checks (text full of member headers that are
// none, a block header in stored text whose codes make long copies of
// nothing, blocks that no look finds, members in doubt, a file that changes
// while it is read) draws the one-thread reader's picture and says what it
// says, with the file read about twice at most, each chunk's first pass
// made once and within its budget, and a member in doubt never cut into
// pieces again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main/stream/gzip/deflate/deflateblocks.h"
#include "main/stream/source.h"
#include "support/gzipwriter.h"
#include "support/hostilegzip.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/readback.h"
#include "support/tempfile.h"

namespace {

// The reader's options on every core, in chunks of a given size.
cgr::ReadOptions chunksof(std::size_t bytes) {
  cgr::ReadOptions options = testreadoptions();
  options.gzipchunkbytes = bytes;
  return options;
}

// The work done since `before`.
cgr::GzipWork since(const cgr::GzipWork& before) {
  const cgr::GzipWork now = cgr::gzipwork();
  cgr::GzipWork w;
  w.fileread = now.fileread - before.fileread;
  w.piecesmade = now.piecesmade - before.piecesmade;
  w.firstpasses = now.firstpasses - before.firstpasses;
  w.firstpasstext = now.firstpasstext - before.firstpasstext;
  w.piecetext = now.piecetext - before.piecetext;
  w.headerbytes = now.headerbytes - before.headerbytes;
  w.searched = now.searched - before.searched;
  return w;
}

struct Costed {
  Screen screen;
  std::string err;
  cgr::GzipWork work;
  std::uint64_t readsagain = 0;
};

// The file plotted on several threads in chunks of the given size, and what
// that cost.
Costed plotcosted(const char* path, unsigned threads, std::size_t chunkbytes) {
  Costed c;
  const cgr::GzipWork before = cgr::gzipwork();
  const std::uint64_t again = cgr::gzipreadsagain();
  testing::internal::CaptureStderr();
  c.screen = plotfile(path, threads, 1 << 16, chunksof(chunkbytes));
  c.err = testing::internal::GetCapturedStderr();
  c.work = since(before);
  c.readsagain = cgr::gzipreadsagain() - again;
  return c;
}

std::string genomefile(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  return ">chr1 a genome\n" + lines(realgenome(random, size), 60);
}

std::string flipped(std::string bytes, std::size_t at, std::uint8_t bits = 0x21) {
  bytes[at] = static_cast<char>(bytes[at] ^ bits);
  return bytes;
}

// What zlib says at the end of one member: Z_STREAM_END where it is whole,
// Z_DATA_ERROR with "incorrect data check" where its deflate data inflated
// to its end and the CRC-32 did not match.
bool inflatestoafailedcheck(const std::string& gz) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::vector<char> out(1 << 16);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
  }
  const bool check =
      r == Z_DATA_ERROR && z.msg != nullptr && std::string(z.msg) == "incorrect data check";
  inflateEnd(&z);
  return check;
}

// A bit of the member's deflate data from `at` on whose flip still inflates
// to the end, where the member's check fails.
std::string flippedstillinflating(const std::string& gz, std::size_t at) {
  for (;; at += 97) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string b = flipped(gz, at, static_cast<std::uint8_t>(1 << bit));
      if (inflatestoafailedcheck(b)) return b;
    }
  }
}

struct Shape {
  std::string what;
  std::string gz;
  std::size_t chunkbytes;
};

// The compressed bytes that the one-thread reader may read ahead of the
// plot before the pieces start, and reads again after them: its thread
// decodes up to eight buffers of a MiB of text ahead, and reads 128 KiB
// at a time.
std::uint64_t readahead(std::uint64_t size, std::uint64_t text) {
  return std::min<std::uint64_t>(size, size * (8 << 20) / std::max<std::uint64_t>(text, 1)) +
         (1 << 18);
}

// Each shape plotted on several threads, against the one-thread reader,
// with the work held to the file's size.
void expectbounded(const std::vector<Shape>& shapes, unsigned threads) {
  for (const Shape& s : shapes) {
    TempFile file(s.gz);
    testing::internal::CaptureStderr();
    const Screen one = plotfile(file.path(), 1, 0);
    const std::string oneerr = testing::internal::GetCapturedStderr();
    const Costed run = plotcosted(file.path(), threads, s.chunkbytes);
    const std::string what = s.what + ", threads " + std::to_string(threads);
    expectsame(one, run.screen, what);
    EXPECT_EQ(run.err, oneerr) << what;
    EXPECT_EQ(run.screen.broken, one.broken) << what;
    const std::uint64_t size = s.gz.size();
    const std::uint64_t chunks = (size + s.chunkbytes - 1) / s.chunkbytes;
    const cgr::GzipWork& w = run.work;
    // Twice the file, and what the one-thread reader read ahead.
    const std::uint64_t text = gzipwriter::inflatedprefix(s.gz).size();
    EXPECT_LE(w.fileread, 2 * size + readahead(size, text)) << what;
    EXPECT_LE(w.piecesmade, 1u) << what;
    EXPECT_LE(run.readsagain, 1u) << what;
    EXPECT_LE(w.firstpasses, chunks) << what;
    EXPECT_LE(w.firstpasstext, 16 * s.chunkbytes * std::max<std::uint64_t>(w.firstpasses, 1))
        << what;
    EXPECT_LE(w.headerbytes, 8 * size) << what;
    // The pieces' text: the file's, and a budget of each chunk's size for
    // pieces whose start turned out to be none.
    EXPECT_LE(w.piecetext, text + 16 * size) << what;
  }
}

TEST(GzipBounds, TheHostileBlocksGeneratorsMakeWhatTheySay) {
  // The block in stored text is one that a finder takes, and its copies
  // make some hundred bytes a byte of DNA.
  const std::string block = hostilegzip::copyingblock();
  std::uint64_t end = 0;
  EXPECT_EQ(cgr::deflate::checkdynamic(reinterpret_cast<const std::uint8_t*>(block.data()),
                                       block.size(), 0, end),
            cgr::deflate::Header::ok);
  EXPECT_EQ(cgr::deflate::findblock(reinterpret_cast<const std::uint8_t*>(block.data()),
                                    block.size(), 0, 8),
            0u);
  std::mt19937 random(3);
  const std::string raw = block + hostilegzip::dna(random, 20000);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  const std::string window(32768, '\xff');
  inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()),
                       static_cast<uInt>(window.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  std::vector<char> out(1 << 20);
  std::uint64_t made = 0;
  int r = Z_OK;
  while (r == Z_OK && z.avail_in > 0) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
    made += out.size() - z.avail_out;
  }
  inflateEnd(&z);
  EXPECT_EQ(r, Z_OK);
  EXPECT_GT(made, 100u * 20000);
  // Stored blocks with empty fixed ones between them read back as zlib
  // reads them, and no block start is found in them.
  const std::string text = ">dna\n" + hostilegzip::dna(random, 100000);
  const std::string gz = hostilegzip::storedmember(text);
  EXPECT_EQ(gzipwriter::inflatedprefix(gz), text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(gz.data());
  EXPECT_EQ(cgr::deflate::findblock(bytes, gz.size(), 8 * 10, 8 * gz.size()), 8 * gz.size());
  EXPECT_EQ(gzipwriter::inflatedprefix(hostilegzip::fixedmember(text)), text);
}

// Text full of member headers that are none: each one's fields are read in
// a window of the bytes already read, and its CRC taken once.
TEST(GzipBounds, MemberHeadersThatAreNoneCostAWindowEach) {
  const std::string all = std::string("\x1f\x8b\x08\x1c", 4) + "ACGT";
  const std::string name = std::string("\x1f\x8b\x08\x08", 4) + "ACGT";
  const std::string checked = std::string("\x1f\x8b\x08\x1e", 4) + "ACGT";
  expectbounded(
      {
          {"FEXTRA, FNAME, FCOMMENT", hostilegzip::storedmember(hostilegzip::repeated(all, 600000)),
           1 << 16},
          {"FNAME", hostilegzip::storedmember(hostilegzip::repeated(name, 600000)), 1 << 16},
          {"FHCRC too", hostilegzip::storedmember(hostilegzip::repeated(checked, 600000)), 1 << 16},
      },
      4);
}

// A block header in stored text, near each chunk's start, whose codes make
// hundreds of bytes of copies of the unknown window of each byte: each
// chunk's first pass gives up within a budget of its chunk's size.
TEST(GzipBounds, AFirstPassMakesTextWithinItsChunksBudget) {
  std::mt19937 random(11);
  expectbounded(
      {{"a copying block in each chunk",
        hostilegzip::storedmember(hostilegzip::withcopyingblocks(random, 4 << 20, 1000, 1 << 18)),
        1 << 18}},
      4);
}

// The same blocks, each with a literal first: their first passes' text is
// whole soon, and the pieces from them make a budget of their chunk's size
// of copies of it, then wait for the merge, which drops them.
TEST(GzipBounds, APieceMakesTextWithinItsChunksBudgetUntilThePiecesBeforeItAreMerged) {
  std::mt19937 random(12);
  const std::string text = hostilegzip::withcopyingblocks(random, 4 << 20, 1000, 1 << 18, true);
  // A Ctrl-Z late in the first piece ends the plot there, while the pieces
  // after it wait for the merge: they are let go.
  std::string ctrlz = text;
  ctrlz[3 << 20] = '\x1a';
  expectbounded(
      {
          {"a copying block with a literal first in each chunk", hostilegzip::storedmember(text),
           1 << 18},
          {"the same with a Ctrl-Z late in the first piece", hostilegzip::storedmember(ctrlz),
           1 << 18},
      },
      4);
}

// A member in doubt is read again by the one-thread reader once, and never
// again cut into pieces: the file is read about twice.
TEST(GzipBounds, AMemberInDoubtIsReadAgainOnce) {
  // Huffman codes alone, no copies: each chunk's text refers to no window
  // before it, so that the chunks' first passes take as small a part of
  // these small chunks as a genome's take of the program's own.
  std::mt19937 random(53);
  const std::string text = ">random\n" + lines(randomof(random, 6000000, "ACGT"), 60);
  const auto member = [](const std::string& t) { return gzipwriter::member(t, 6, Z_HUFFMAN_ONLY); };
  const std::string gz = member(text);
  const std::string two = member(text.substr(0, 3000000)) + member(text.substr(3000000));
  expectbounded(
      {
          {"a wrong CRC-32", flipped(gz, gz.size() - 6), 1 << 18},
          {"a wrong length", flipped(gz, gz.size() - 1), 1 << 18},
          {"the trailer cut short", gz.substr(0, gz.size() - 3), 1 << 18},
          {"a bit flipped that still inflates", flippedstillinflating(gz, gz.size() / 2), 1 << 18},
          {"the second member cut", two.substr(0, two.size() - 100000), 1 << 18},
      },
      4);
}

// Blocks that no look can find: the chunks are given up on early, and the
// one-thread reader reads on.
TEST(GzipBounds, BlocksThatCannotBeFoundAreGivenUpOnEarly) {
  std::mt19937 random(13);
  const std::string dna = ">dna\n" + hostilegzip::dna(random, 3000000);
  for (const Shape& s : std::vector<Shape>{
           {"zlib's fixed codes", hostilegzip::fixedmember(dna), 1 << 15},
           {"stored blocks, each with an empty fixed one", hostilegzip::storedmember(dna), 1 << 15},
       }) {
    expectbounded({s}, 4);
    TempFile file(s.gz);
    const Costed run = plotcosted(file.path(), 4, s.chunkbytes);
    EXPECT_LE(run.work.searched, s.gz.size() / 8) << s.what;
    EXPECT_EQ(run.screen.pieces, 0u) << s.what;
  }
  // After a member whose chunks start on their own, one without: its
  // chunks are searched until a few in a row have no start, then one in
  // a few.
  const std::string genome = genomefile(17, 2000000);
  const Shape mixed{"a member of gzip -6, then one of stored blocks",
                    gzipwriter::member(genome) + hostilegzip::storedmember(dna), 1 << 15};
  expectbounded({mixed}, 4);
  TempFile file(mixed.gz);
  const Costed run = plotcosted(file.path(), 4, mixed.chunkbytes);
  EXPECT_GE(run.screen.pieces, 2u);
  EXPECT_LE(run.work.searched, mixed.gz.size() / 3);
}

// The gzip source of a file, read as the plot reads it: its first text,
// then its pieces, taken one after another with their verdicts asked in
// order, then its text, its pieces asked for after each read, as the plot
// asks, to its end. `change` is done to the file once the first pieces are
// made.
struct Driven {
  std::string text;
  std::string broken;
  std::uint64_t readsagain = 0;
  cgr::GzipWork work;
};
Driven drive(const char* path, std::size_t chunkbytes,
             const std::function<void(const char*)>& change) {
  Driven d;
  const cgr::GzipWork before = cgr::gzipwork();
  const std::uint64_t again = cgr::gzipreadsagain();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::unique_ptr<cgr::Source> source = cgr::opensource(fd, nullptr, chunksof(chunkbytes));
  std::vector<std::uint8_t> buffer(1 << 16);
  bool changed = false;
  for (;;) {
    const long n = source->read(buffer.data(), buffer.size());
    if (n <= 0) break;
    d.text.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    std::unique_ptr<cgr::BodyPieces> pieces = source->pieces(1 << 16, 1);
    if (!pieces) continue;
    if (!changed) change(path);
    changed = true;
    std::unique_ptr<cgr::PieceReader> reader = pieces->reader();
    std::uint64_t shown = 0;
    std::uint64_t resume = 0;
    bool stopped = false;
    for (std::uint64_t j = 0; !stopped && reader->take(); ++j) {
      std::string piece;
      for (auto span = reader->next(); !span.empty(); span = reader->next())
        piece.append(reinterpret_cast<const char*>(span.data()), span.size());
      switch (pieces->verdict(j, resume)) {
        case cgr::BodyPieces::Verdict::shown:
          d.text += piece;
          shown += piece.size();
          break;
        case cgr::BodyPieces::Verdict::dropped:
          break;
        case cgr::BodyPieces::Verdict::stops:
          stopped = true;
          break;
      }
    }
    if (!stopped) resume = pieces->resumeat();
    source->resume(resume, shown);
  }
  EXPECT_TRUE(changed) << "no pieces made";
  d.broken = source->brokenwhere();
  source.reset();
  ::close(fd);
  d.work = since(before);
  d.readsagain = cgr::gzipreadsagain() - again;
  return d;
}

void resize(const char* path, std::uintmax_t size) { std::filesystem::resize_file(path, size); }
void append(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(bytes.data(), static_cast<long>(bytes.size()));
}
void overwrite(const char* path, std::size_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<long>(at));
  f.write(bytes.data(), static_cast<long>(bytes.size()));
}

// A file that changes once its pieces are made (cut short, emptied, grown,
// overwritten) reads as the one-thread reader reads what it holds now,
// after the text given before: a member in doubt is read again once, and
// never cut into pieces again, and the file is read about twice; where the
// file now ends before the text that was given, it ends inside a member.
TEST(GzipBounds, AFileChangedWhileItIsReadIsReadAgainOnce) {
  std::mt19937 random(59);
  const std::string text = ">random\n" + lines(randomof(random, 6000000, "ACGT"), 60);
  const std::string gz = gzipwriter::member(text, 6, Z_HUFFMAN_ONLY);
  std::string garbage(100000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  struct Change {
    std::string what;
    std::string before;  // the file when the pieces are made
    std::function<void(const char*)> change;
    std::uint64_t piecesmade;  // at most
  };
  const std::vector<Change> changes = {
      {"emptied", gz, [](const char* p) { resize(p, 0); }, 1},
      {"cut to half", gz, [&](const char* p) { resize(p, gz.size() / 2); }, 1},
      {"grown to its end from half", gz.substr(0, gz.size() / 2),
       [&](const char* p) { append(p, gz.substr(gz.size() / 2)); }, 1},
      {"grown by a member", gz, [](const char* p) { append(p, gzipwriter::member("ACGT\n")); }, 2},
      {"overwritten in the middle", gz,
       [&](const char* p) { overwrite(p, gz.size() / 2, garbage); }, 1},
  };
  for (const Change& c : changes) {
    TempFile file(c.before);
    const Driven d = drive(file.path(), 1 << 18, c.change);
    // What the one-thread reader reads of the file as it is now.
    const readback::Read now = readback::readfile(file.path());
    if (now.text.size() >= (1 << 16)) {
      EXPECT_TRUE(d.text == now.text)
          << c.what << ": " << d.text.size() << " bytes, against " << now.text.size();
      EXPECT_EQ(d.broken, now.broken) << c.what;
    } else {
      // Emptied: the text given before, and the file ends where the member
      // began.
      EXPECT_TRUE(d.text == text.substr(0, 1 << 16)) << c.what;
      EXPECT_EQ(d.broken,
                "the compressed data ends inside a member at byte 0 of the file, after 0 bytes "
                "of text")
          << c.what;
    }
    EXPECT_LE(d.work.piecesmade, c.piecesmade) << c.what;
    EXPECT_LE(d.readsagain, 1u) << c.what;
    const std::uint64_t size = std::max(c.before.size(), gz.size());
    EXPECT_LE(d.work.fileread, 2 * size + readahead(size, text.size())) << c.what;
  }
}

}  // namespace
