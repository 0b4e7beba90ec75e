// Compressed sequence files: gzip, several gzip members, BGZF, and mixes,
// read as the text they hold, on one thread and on several; and data that
// breaks: the text before the break, and one line that says where.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/gzipwriter.h"
#include "support/options.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/readback.h"
#include "support/tempfile.h"
#include "support/textrules.h"

namespace {

using cgr::SequenceFile;
using gzipwriter::bgzf;
using gzipwriter::member;

using readback::Read;
using readback::readall;
using readback::readfile;
using readback::readinpieces;
using readback::readpiped;

TEST(CompressedFile, CopiesOfAGenomeGiveThePlainFilesTextAndScreen) {
  std::mt19937 random(23);
  const std::string text = ">chr1 a genome\r\n" + lines(genome(random, 900000), 60);
  const std::string tail = text.substr(700000);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"gzip", member(text)},
      {"gzip, fastest level", member(text, 1)},
      {"members split anywhere, the title too, one empty",
       member(text.substr(0, 5)) + member(text.substr(5, 299995)) + member("") +
           member(text.substr(300000, 1)) + member(text.substr(300001))},
      {"BGZF", bgzf(text)},
      {"BGZF in small blocks", bgzf(text, 1000)},
      {"BGZF, then a gzip member", bgzf(text.substr(0, 700000)) + member(tail)},
      {"a gzip member, then BGZF", member(text.substr(0, 300000)) + bgzf(text.substr(300000))},
      {"BGZF without its end block", bgzf(text).substr(0, bgzf(text).size() - 28)},
  };
  TempFile plain(text);
  const Screen expected = plotfile(plain.path(), 1, 0);
  EXPECT_EQ(expected.title, ">chr1 a genome");
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    const Read whole = readfile(file.path());
    EXPECT_TRUE(whole.text == textrules(text)) << c.what;
    EXPECT_EQ(whole.broken, "") << c.what;
    EXPECT_EQ(whole.stderrtext, "") << c.what;
    const Read pieces = readinpieces(c.bytes, 5);
    EXPECT_TRUE(pieces.text == textrules(text)) << c.what << ", read in pieces";
    EXPECT_EQ(pieces.broken, "") << c.what;
    for (const unsigned threads : {1u, 4u}) {
      const Screen screen = plotfile(file.path(), threads, 40000);
      expectsame(expected, screen, std::string(c.what) + ", threads " + std::to_string(threads));
      // Each byte of the file counted once, as the progress shown needs.
      EXPECT_EQ(screen.rawread, c.bytes.size()) << c.what << ", threads " << threads;
      if (threads > 1) {
        EXPECT_GT(screen.pieces, 0u) << c.what;
      }
    }
  }
}

// Every read of the raw file first waits with the display, as a plain
// file's reads do: a long stretch without a nucleotide, which plots
// nothing, still keeps the picture shown and the keys taken.
int waits = 0;

TEST(CompressedFile, EachBgzfBlockReadOnOneThreadWaitsWithTheDisplay) {
  const std::string text = ">no nucleotides\n" + lines(std::string(300000, 'N'), 60);
  TempFile file(bgzf(text, 1000));
  auto fp = std::make_unique<SequenceFile>();
  waits = 0;
  ASSERT_TRUE(fp->open(file.path(), testreadoptions(), [](int) { ++waits; }));
  EXPECT_TRUE(readall(*fp) == textrules(text));
  EXPECT_GE(waits, static_cast<int>(text.size() / 1000));
}

TEST(CompressedFile, APipeMayCarryGzip) {
  std::mt19937 random(29);
  const std::string text = ">piped\n" + lines(genome(random, 300000), 60);
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"gzip members", member(text.substr(0, 1000)) + member(text.substr(1000)), text},
      {"BGZF", bgzf(text, 5000), text},
      {"plain text", text, text},
      {"plain text that starts with the first magic byte", "\x1f" + text, "\x1f" + text},
  };
  for (const Case& c : cases) {
    // The first byte alone, then odd pieces: the reader looks at the first
    // two bytes before it knows what it reads, and loses none.
    const Read piped = readpiped(c.bytes);
    EXPECT_TRUE(piped.text == textrules(c.text)) << c.what;
    EXPECT_EQ(piped.broken, "") << c.what;
  }
}

// "..., after N bytes of text" and one line end, at the end only.
bool onelinesayingtext(const std::string& line) {
  const std::string tail = " bytes of text\n";
  const std::size_t after = line.rfind(", after ");
  if (after == std::string::npos || line.find('\n') != line.size() - 1 ||
      line.size() < after + 8 + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string count = line.substr(after + 8, line.size() - tail.size() - after - 8);
  return !count.empty() && count.find_first_not_of("0123456789") == std::string::npos;
}

// The reader's text against zlib's: the same, except that where the data is
// cut inside deflate data, the inflater may leave the last symbol before the
// cut undecoded, which stands for at most 258 bytes.
bool agrees(const std::string& text, const std::string& zlibs) {
  return text.size() <= zlibs.size() && zlibs.size() - text.size() <= 258 &&
         zlibs.compare(0, text.size(), text) == 0;
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  return bytes;
}

TEST(CompressedFile, BrokenDataKeepsTheTextBeforeTheBreakAndSaysWhere) {
  std::mt19937 random(31);
  const std::string text = ">broken\n" + lines(genome(random, 400000), 60);
  const std::string gz = member(text);
  const std::string two = member(text.substr(0, 100000)) + member(text.substr(100000));
  const std::string blocks = bgzf(text, 20000);
  const std::size_t block = gzipwriter::bgzfblock(text.substr(0, 20000)).size();
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;   // what the reader gives
    std::string where;  // how its line goes on after "the compressed data "
  };
  const std::vector<Case> cases = {
      {"cut inside the deflate data", gz.substr(0, gz.size() / 2),
       gzipwriter::inflatedprefix(gz.substr(0, gz.size() / 2)),
       "ends inside a member at byte " + std::to_string(gz.size() / 2)},
      {"cut inside the header", gz.substr(0, 5), "", "ends inside a member header at byte 5"},
      {"cut inside the trailer", gz.substr(0, gz.size() - 3), text,
       "ends inside a member at byte " + std::to_string(gz.size() - 3)},
      {"a wrong CRC-32", flipped(gz, gz.size() - 6), text,
       "fails its member's check at byte " + std::to_string(gz.size() - 8)},
      {"a wrong length", flipped(gz, gz.size() - 2), text, "fails its member's check at byte"},
      {"bytes after the last member", gz + "trailing\n", text,
       "holds bytes that are no gzip member at byte " + std::to_string(gz.size())},
      {"the second member cut", two.substr(0, two.size() - 5000),
       gzipwriter::inflatedprefix(two.substr(0, two.size() - 5000)),
       "ends inside a member at byte"},
      {"BGZF cut inside a block", blocks.substr(0, 7 * block + 300),
       gzipwriter::inflatedprefix(blocks.substr(0, 7 * block + 300)),
       "ends inside a member at byte " + std::to_string(7 * block + 300)},
      {"gzip magic, then no gzip", "\x1f\x8bnot gzip\nACGT", "",
       "holds bytes that are no gzip member at byte 0"},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    const Read r = readfile(file.path());
    EXPECT_TRUE(agrees(r.text, textrules(c.text)))
        << c.what << ": " << r.text.size() << " bytes, not " << textrules(c.text).size();
    const std::string line =
        "cgr: " + std::string(file.path()) + ": the compressed data " + c.where;
    EXPECT_EQ(r.stderrtext.substr(0, line.size()), line) << c.what;
    // One line, which also says how much text came before the break.
    EXPECT_TRUE(onelinesayingtext(r.stderrtext)) << c.what << ": " << r.stderrtext;
    EXPECT_EQ(r.broken + "\n", r.stderrtext.substr(r.stderrtext.find("the compressed"))) << c.what;
    // The same through a read function.
    EXPECT_TRUE(agrees(readinpieces(c.bytes, 7).text, textrules(c.text)))
        << c.what << ", in pieces";
    // And the plot on several threads gives the screen of that text, and
    // says the same.
    TempFile plain(r.text);
    testing::internal::CaptureStderr();
    expectsame(plotfile(plain.path(), 1, 0), plotfile(file.path(), 4, 30000), c.what);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.stderrtext) << c.what;
  }
}

// The member's frame as gzip reads it: a header CRC (FHCRC, the low 16 bits
// of the CRC-32 of the header before it) is checked, and zero bytes after
// the last member, as tape and some tools pad files, end the data as its
// end does.
TEST(CompressedFile, TheFrameIsReadAsGzipReadsIt) {
  std::mt19937 random(37);
  const std::string text = ">framed\n" + lines(genome(random, 200000), 60);
  const std::string gz = member(text);
  // gz with FHCRC set and the header's CRC after the fixed header.
  const auto withheadercrc = [&gz](bool right) {
    std::string header = gz.substr(0, 10);
    header[3] = static_cast<char>(header[3] | 2);
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(header.data()), 10));
    std::string out = header;
    gzipwriter::putle(out, right ? crc & 0xffff : (crc & 0xffff) ^ 0x0100, 2);
    return out + gz.substr(10);
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    std::string line;  // after "cgr: PATH: the compressed data ", or none
  };
  const std::vector<Case> cases = {
      {"a right header CRC", withheadercrc(true), text, ""},
      {"a wrong header CRC", withheadercrc(false), "",
       "has a member header that fails its check at byte 0"},
      {"a wrong header CRC on the second member", gz + withheadercrc(false), text,
       "has a member header that fails its check at byte " + std::to_string(gz.size())},
      {"zero bytes after the last member", gz + std::string(4096, '\0'), text, ""},
      {"one zero byte after it", gz + std::string(1, '\0'), text, ""},
      {"zero bytes, then others", gz + std::string(100, '\0') + "x", text,
       "holds bytes that are no gzip member at byte " + std::to_string(gz.size())},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    const Read r = readfile(file.path());
    EXPECT_TRUE(agrees(r.text, textrules(c.text))) << c.what;
    if (c.line.empty()) {
      EXPECT_EQ(r.stderrtext, "") << c.what;
    } else {
      const std::string line = "cgr: " + std::string(file.path()) + ": the compressed data " +
                               c.line + " of the file, after ";
      EXPECT_EQ(r.stderrtext.substr(0, line.size()), line) << c.what << ": " << r.stderrtext;
    }
    // Alike on several threads.
    TempFile plain(r.text);
    testing::internal::CaptureStderr();
    expectsame(plotfile(plain.path(), 1, 0), plotfile(file.path(), 4, 30000), c.what);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.stderrtext) << c.what;
  }
}

TEST(CompressedFile, ADamagedBgzfBlockReadsAlikeOnOneThreadAndOnSeveral) {
  std::mt19937 random(37);
  const std::string text = ">damaged\n" + lines(genome(random, 600000), 60);
  const std::string blocks = bgzf(text, 30000);
  // Where each block starts.
  std::vector<std::size_t> starts = {0};
  for (std::size_t t = 0; t < text.size(); t += 30000) {
    starts.push_back(starts.back() + gzipwriter::bgzfblock(text.substr(t, 30000)).size());
  }
  // In the first block, one in the middle, the last whole one.
  for (const std::size_t k : {0, 9, 19}) {
    const std::size_t at = starts[k] + 100;
    TempFile file(flipped(blocks, at));
    testing::internal::CaptureStderr();
    const Screen one = plotfile(file.path(), 1, 0);
    const Screen many = plotfile(file.path(), 4, 20000);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string what = "damaged at byte " + std::to_string(at);
    expectsame(one, many, what);
    EXPECT_NE(one.broken, "") << what;
    EXPECT_EQ(one.broken, many.broken) << what;
    EXPECT_EQ(err, "cgr: " + std::string(file.path()) + ": " + one.broken + "\n" +
                       "cgr: " + std::string(file.path()) + ": " + one.broken + "\n")
        << what;
    // What comes before the damaged block is all there.
    const Read r = readfile(file.path());
    const std::size_t whole = k * 30000;
    EXPECT_EQ(r.text.substr(0, whole), textrules(text).substr(0, whole)) << what;
  }
}

TEST(CompressedFile, TheTextRulesHoldInTheText) {
  // A Ctrl-Z in the text ends it: what lies after, broken data included,
  // is never reached.
  const std::string gz = member("title\r\nAC\rGT\x1aGGGG") + "garbage";
  TempFile file(gz);
  const Read r = readfile(file.path());
  EXPECT_EQ(r.text, "title\nACGT");
  EXPECT_EQ(r.broken, "");
  EXPECT_EQ(r.stderrtext, "");
  // A file that only starts like gzip is plain text.
  TempFile onebyte("\x1f");
  EXPECT_EQ(readfile(onebyte.path()).text, "\x1f");
  TempFile other("\x1f\x8c\nACGT");
  EXPECT_EQ(readfile(other.path()).text, "\x1f\x8c\nACGT");
}

}  // namespace
