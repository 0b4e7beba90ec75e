// Sequence files in xz, zstd and bzip2: each whole, concatenated, through a
// pipe and a read function, read as the text it holds on one thread and on
// several; and each broken (cut short, damaged, a failing check, bytes
// after it, a stream with nothing in it): the text the library itself
// reads before the break, and one line that says where.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main/sequence/sequencefile.h"
#include "main/stream/zstd/zstdsources.h"
#include "support/formatwriter.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/readback.h"
#include "support/tempfile.h"
#include "support/textrules.h"

namespace {

using cgr::SequenceFile;
namespace fw = formatwriter;

using readback::Read;
using readback::readall;
using readback::readfile;
using readback::readinpieces;
using readback::readpiped;

// Every pixel lit in part is lit in whole.
bool partof(const Screen& part, const Screen& whole) {
  for (std::size_t i = 0; i < part.pixels.size(); ++i) {
    if (part.pixels[i] != 0 && whole.pixels[i] == 0) return false;
  }
  return true;
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  return bytes;
}

TEST(CompressedFormats, EachFormatGivesThePlainFilesTitleTextAndPicture) {
  std::mt19937 random(41);
  const std::string text = ">chr2 a genome\r\n" + lines(genome(random, 700000), 60);
  const std::string head = text.substr(0, 250000);
  const std::string tail = text.substr(250000);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"xz in one block", fw::xz(text)},
      {"xz, fastest level, CRC-32", fw::xz(text, 0, LZMA_CHECK_CRC32)},
      {"xz, SHA-256", fw::xz(text, 6, LZMA_CHECK_SHA256)},
      {"xz without a check", fw::xz(text, 6, LZMA_CHECK_NONE)},
      {"xz in blocks decoded on several threads", fw::xzblocks(text, 60000)},
      {"xz streams, padding between",
       fw::xz(head) + std::string(8, '\0') + fw::xzblocks(tail, 50000)},
      {"xz streams, one empty, padding at the end",
       fw::xz(text.substr(0, 3)) + fw::xz("") + fw::xz(text.substr(3)) + std::string(4, '\0')},
      {"zstd", fw::zstd(text)},
      {"zstd, level 19, no checksum", fw::zstd(text, 19, false)},
      {"zstd frames, one empty", fw::zstd(head, 1) + fw::zstd("") + fw::zstd(tail, 5)},
      {"zstd after a skippable frame, one between",
       fw::zstdskippable("sizes") + fw::zstd(head) + fw::zstdskippable("", 15) + fw::zstd(tail)},
      {"bzip2", fw::bzip2(text)},
      {"bzip2, smallest blocks", fw::bzip2(text, 1)},
      {"bzip2 streams, one empty", fw::bzip2(head) + fw::bzip2("") + fw::bzip2(tail)},
  };
  TempFile plain(text);
  const Screen expected = plotfile(plain.path(), 1, 0);
  EXPECT_EQ(expected.title, ">chr2 a genome");
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    const Read whole = readfile(file.path());
    EXPECT_TRUE(whole.text == textrules(text)) << c.what;
    EXPECT_EQ(whole.broken, "") << c.what;
    EXPECT_EQ(whole.stderrtext, "") << c.what;
    // Alike with the blocks decoded on one thread and on three.
    for (const unsigned decoders : {1u, 3u}) {
      cgr::ReadOptions options = testreadoptions();
      options.decodethreads = decoders;
      const Read read = readfile(file.path(), options);
      EXPECT_TRUE(read.text == textrules(text)) << c.what << ", decoded on " << decoders;
      EXPECT_EQ(read.stderrtext, "") << c.what << ", decoded on " << decoders;
    }
    const Read pieces = readinpieces(c.bytes, 5);
    EXPECT_TRUE(pieces.text == textrules(text)) << c.what << ", read in pieces";
    EXPECT_EQ(pieces.stderrtext, "") << c.what << ", read in pieces";
    const Read piped = readpiped(c.bytes);
    EXPECT_TRUE(piped.text == textrules(text)) << c.what << ", through a pipe";
    EXPECT_EQ(piped.stderrtext, "") << c.what << ", through a pipe";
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

TEST(CompressedFormats, TextThatOnlyStartsLikeAFormatIsPlainText) {
  // The magic, short of a byte, or a bzip2 header without its block size:
  // read as the bytes they are, from a file, a pipe and a read function.
  const std::string body = "\nACGTTGCA\n";
  for (const std::string& start :
       {std::string("\xfd"
                    "7zXZ",
                    5),
        std::string("\x28\xb5\x2f"), std::string("BZh"), std::string("BZh0"), std::string("BZhA"),
        std::string("\x5f\x2a\x4d")}) {
    const std::string bytes = start + body;
    TempFile file(bytes);
    EXPECT_EQ(readfile(file.path()).text, bytes) << start;
    EXPECT_EQ(readinpieces(bytes, 3).text, bytes) << start;
    EXPECT_EQ(readpiped(bytes).text, bytes) << start;
  }
}

// A broken file: the text the library itself reads of it, and how the
// reader's line goes on after "the compressed data ", or "" for none.
struct Broken {
  std::string what;
  std::string bytes;
  fw::Decoded library;
  std::string where;
};

void expectbroken(const Broken& c, const std::string& whole) {
  TempFile file(c.bytes);
  const Read r = readfile(file.path());
  EXPECT_TRUE(r.text == textrules(c.library.text))
      << c.what << ": " << r.text.size() << " bytes, not " << textrules(c.library.text).size();
  // A Ctrl-Z in the text ends it before the break (damaged data may give
  // one before its check fails): the data is still read to its end, and
  // where it broke said all the same.
  const std::string line = c.where.empty()
                               ? ""
                               : "cgr: " + std::string(file.path()) + ": the compressed data " +
                                     c.where + " of the file, after " +
                                     std::to_string(c.library.text.size()) + " bytes of text\n";
  EXPECT_EQ(r.stderrtext, line) << c.what;
  EXPECT_EQ(c.where.empty(), c.library.whole) << c.what << ": the library reads it otherwise";
  // The same through a read function and a pipe.
  const Read pieces = readinpieces(c.bytes, 9);
  EXPECT_TRUE(pieces.text == r.text) << c.what << ", read in pieces";
  EXPECT_EQ(pieces.broken, r.broken) << c.what << ", read in pieces";
  const Read piped = readpiped(c.bytes);
  EXPECT_TRUE(piped.text == r.text) << c.what << ", through a pipe";
  EXPECT_EQ(piped.broken, r.broken) << c.what << ", through a pipe";
  // The plot on several threads gives the picture of that text, says the
  // same, and shows part of the whole picture where the text is the
  // start of the whole.
  TempFile plain(r.text);
  TempFile wholefile(whole);
  testing::internal::CaptureStderr();
  const Screen many = plotfile(file.path(), 4, 30000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << c.what;
  expectsame(plotfile(plain.path(), 1, 0), many, c.what);
  if (whole.compare(0, r.text.size(), r.text) == 0) {
    EXPECT_TRUE(partof(many, plotfile(wholefile.path(), 1, 0))) << c.what;
  }
}

std::string at(std::uint64_t byte) { return " at byte " + std::to_string(byte); }

// Cut after each of several bytes: past the magic, inside the first
// header, inside the data, just before the end.
std::vector<std::size_t> cutpoints(std::size_t magic, std::size_t size) {
  return {magic, magic + 1, 13, 40, size / 3, size / 2, size - 9, size - 1};
}

TEST(CompressedFormats, XzThatBreaksKeepsTheTextBeforeTheBreakAndSaysWhere) {
  std::mt19937 random(43);
  const std::string text = ">broken xz\n" + lines(genome(random, 300000), 60);
  const std::string one = fw::xz(text);
  const std::string blocks = fw::xzblocks(text, 50000);
  std::vector<Broken> cases;
  for (const std::string* data : {&one, &blocks}) {
    const std::string kind = data == &one ? "one block" : "blocks";
    for (const std::size_t cut : cutpoints(6, data->size())) {
      const std::string bytes = data->substr(0, cut);
      cases.push_back({kind + " cut after " + std::to_string(cut), bytes, fw::unxz(bytes),
                       "ends inside a stream" + at(cut)});
    }
  }
  // Damaged inside the data: where the library, reading on one thread,
  // finds it. The third block is decoded on a thread of its own, and
  // again alone to say where.
  const std::string damaged = flipped(one, one.size() / 2);
  cases.push_back(
      {"one block damaged", damaged, fw::unxz(damaged), "is damaged" + at(fw::unxz(damaged).at)});
  const std::string third = flipped(blocks, blocks.size() * 5 / 12);
  cases.push_back(
      {"a block damaged", third, fw::unxz(third), "is damaged" + at(fw::unxz(third).at)});
  // A block header's CRC, found once the header is read.
  const fw::XzLayout layout = fw::xzlayout(blocks);
  const std::string header = flipped(blocks, 14);
  cases.push_back(
      {"a block header damaged", header, fw::unxz(header), "is damaged" + at(layout.headerend)});
  // A check: that of a block decoded on a thread of its own is found by
  // decoding its block again, at the check's first byte; that of the one
  // block, whose header gives no sizes, where the decoder stands after it.
  const std::string check = flipped(blocks, layout.blockend - 3);
  cases.push_back(
      {"a block's check", check, fw::unxz(check), "fails its check" + at(layout.blockend - 8)});
  const std::string onecheck = flipped(one, fw::xzlayout(one).index - 3);
  cases.push_back({"the one block's check", onecheck, fw::unxz(onecheck),
                   "is damaged" + at(fw::xzlayout(one).index)});
  // The stream's footer, and its index.
  const std::string footer = flipped(one, one.size() - 6);
  cases.push_back({"the footer", footer, fw::unxz(footer), "is damaged" + at(fw::unxz(footer).at)});
  // After the stream: bytes that are no stream, padding short of four, a
  // stream's magic alone, a stream with nothing in it.
  cases.push_back({"garbage after it", one + "garbage\n", fw::unxz(one + "garbage\n"),
                   "holds bytes that are no xz stream" + at(one.size())});
  cases.push_back({"garbage after padding", one + std::string(4, '\0') + "ACGT",
                   fw::unxz(one + std::string(4, '\0') + "ACGT"),
                   "holds bytes that are no xz stream" + at(one.size() + 4)});
  cases.push_back({"padding short of four", one + std::string(7, '\0'),
                   fw::unxz(one + std::string(7, '\0')),
                   "holds bytes that are no xz stream" + at(one.size() + 4)});
  const std::string magic(
      "\xfd"
      "7zXZ\0",
      6);
  cases.push_back({"a magic alone after it", one + magic, fw::unxz(one + magic),
                   "ends inside a stream" + at(one.size() + 6)});
  cases.push_back(
      {"a magic alone", magic + "\n", fw::unxz(magic + "\n"), "ends inside a stream" + at(7)});
  cases.push_back({"an empty stream", fw::xz(""), fw::unxz(fw::xz("")), ""});
  for (const Broken& c : cases) expectbroken(c, text);
}

TEST(CompressedFormats, DataThatBreaksAfterACtrlZInItsTextSaysWhereAllTheSame) {
  // The Ctrl-Z ends the text, past the reader's first block, so that the
  // plot's threads meet it in their pieces; the data breaks after it, in
  // the check of the block that holds it, where damage that decodes to a
  // Ctrl-Z is found: said as where there is none. Whole data says nothing.
  std::mt19937 random(59);
  const std::string text = ">a Ctrl-Z, then a broken check\n" + lines(genome(random, 400000), 60) +
                           "\x1a" + lines(genome(random, 200000), 60);
  std::vector<Broken> cases;
  const std::string one = fw::xz(text);
  const std::string onecheck = flipped(one, fw::xzlayout(one).index - 3);
  cases.push_back({"xz in one block", onecheck, fw::unxz(onecheck),
                   "is damaged" + at(fw::xzlayout(one).index)});
  cases.push_back({"xz in one block, whole", one, fw::unxz(one), ""});
  const std::string blocks = fw::xzblocks(text, 500000);
  const fw::XzLayout layout = fw::xzlayout(blocks);
  const std::string blockcheck = flipped(blocks, layout.blockend - 3);
  cases.push_back({"xz in blocks", blockcheck, fw::unxz(blockcheck),
                   "fails its check" + at(layout.blockend - 8)});
  const std::string frame = fw::zstd(text);
  const std::string checksum = flipped(frame, frame.size() - 2);
  cases.push_back(
      {"zstd", checksum, fw::unzstd(checksum), "fails its check" + at(frame.size() - 4)});
  const std::string stream = fw::bzip2(text);
  const std::string streamcrc = flipped(stream, stream.size() - 2);
  cases.push_back(
      {"bzip2", streamcrc, fw::unbzip2(streamcrc), "is damaged" + at(fw::unbzip2(streamcrc).at)});
  for (const Broken& c : cases) {
    ASSERT_NE(textrules(c.library.text).size(), c.library.text.size()) << c.what;
    expectbroken(c, text);
  }
}

TEST(CompressedFormats, ZstdThatBreaksKeepsTheTextBeforeTheBreakAndSaysWhere) {
  std::mt19937 random(47);
  const std::string text = ">broken zstd\n" + lines(genome(random, 600000), 60);
  const std::string frame = fw::zstd(text);
  const std::vector<std::size_t> blocks = fw::zstdblocks(frame);
  ASSERT_GE(blocks.size(), 4u);  // three blocks or more, then the checksum
  std::vector<Broken> cases;
  for (const std::size_t cut : cutpoints(4, frame.size())) {
    const std::string bytes = frame.substr(0, cut);
    cases.push_back({"cut after " + std::to_string(cut), bytes, fw::unzstd(bytes),
                     "ends inside a frame" + at(cut)});
  }
  // Damaged in the second block: the text of the first, then the break at
  // the block's first byte, however the bytes come.
  const std::string damaged = flipped(frame, (blocks[1] + blocks[2]) / 2);
  cases.push_back({"a block damaged", damaged, fw::unzstd(damaged), "is damaged" + at(blocks[1])});
  const std::string blockheader = flipped(frame, blocks[2] + 2);
  cases.push_back({"a block header damaged", blockheader, fw::unzstd(blockheader),
                   "is damaged" + at(blocks[2])});
  const std::string check = flipped(frame, frame.size() - 2);
  cases.push_back(
      {"its checksum", check, fw::unzstd(check), "fails its check" + at(frame.size() - 4)});
  // After the frame: bytes that are no frame, a magic cut short, a
  // skippable frame cut short; a frame with nothing in it.
  cases.push_back({"garbage after it", frame + "garbage\n", fw::unzstd(frame + "garbage\n"),
                   "holds bytes that are no zstd frame" + at(frame.size())});
  cases.push_back({"a magic cut short after it", frame + "\x28\xb5", fw::unzstd(frame + "\x28\xb5"),
                   "ends inside a frame" + at(frame.size() + 2)});
  const std::string skipped = fw::zstdskippable("0123456789");
  cases.push_back({"a skippable frame cut short", frame + skipped.substr(0, 10),
                   fw::unzstd(frame + skipped.substr(0, 10)),
                   "ends inside a frame" + at(frame.size() + 10)});
  const std::string magic("\x28\xb5\x2f\xfd", 4);
  cases.push_back(
      {"a magic alone", magic + "\n", fw::unzstd(magic + "\n"), "ends inside a frame" + at(5)});
  cases.push_back({"an empty frame", fw::zstd(""), fw::unzstd(fw::zstd("")), ""});
  // A frame whose window is larger than zstd reads by default: its
  // header's window descriptor (after the magic and the frame header
  // descriptor, in a frame without its size) set to 2 GiB.
  std::string large = fw::zstd(text, 3, true, false);
  large[5] = static_cast<char>(21 << 3);
  cases.push_back({"a window of 2 GiB", large, fw::unzstd(large),
                   "wants a window larger than 128 MiB" + at(0)});
  // A frame that names the dictionary it was made with (its header's
  // dictionary ID, of four bytes, after the window descriptor), after one
  // that needs none.
  std::string named = fw::zstd(text.substr(300000), 3, true, false);
  named[4] = static_cast<char>(named[4] | 3);
  named.insert(6, "\x01\x02\x03\x04", 4);
  const std::string first = fw::zstd(text.substr(0, 300000));
  cases.push_back({"a dictionary named", first + named, fw::unzstd(first + named),
                   "needs a dictionary that cgr does not have" + at(first.size())});
  for (const Broken& c : cases) expectbroken(c, text);
}

// zstd in many frames: as pzstd writes them (each after a skippable frame
// that gives its size, no size in its header), made one by one and put end
// to end, with skippable frames between; whole, and broken in a frame in
// the middle or in the last. The plot's threads take the frames in pieces:
// the same picture, and the same line where it breaks, as on one thread.
struct Frames {
  std::string bytes;
  std::vector<std::size_t> starts;  // each frame's first byte
};

Frames zstdframes(const std::string& text, std::size_t textbytes, int kind) {
  Frames f;
  for (std::size_t at = 0, i = 0; at < text.size(); at += textbytes, ++i) {
    const std::string chunk = text.substr(at, textbytes);
    if (kind == 0) {
      const std::string frame = fw::zstd(chunk, 3, true, false);
      std::string size;
      for (int b = 0; b < 4; ++b) size += static_cast<char>((frame.size() >> (8 * b)) & 0xff);
      f.bytes += fw::zstdskippable(size);
      f.starts.push_back(f.bytes.size());
      f.bytes += frame;
    } else if (kind == 3 && i == 3) {
      // A frame whose header asks for a window of 32 MiB, more than a
      // piece takes: the one-thread reader reads it, the pieces the rest.
      std::string frame = fw::zstd(chunk, 3, true, false);
      frame[5] = static_cast<char>((25 - 10) << 3);
      f.starts.push_back(f.bytes.size());
      f.bytes += frame;
    } else {
      if (kind == 2)
        f.bytes += fw::zstdskippable(std::string(i % 3, 'x'), static_cast<unsigned>(i));
      f.starts.push_back(f.bytes.size());
      f.bytes += fw::zstd(chunk, 1 + static_cast<int>(i % 4), i % 2 == 0, i % 3 != 0);
    }
  }
  // The seekable format's seek table is a skippable frame at the end.
  if (kind == 2) f.bytes += fw::zstdskippable("seek table", 14);
  return f;
}

TEST(CompressedFormats, ZstdOfManyFramesIsReadOnEveryCoreAsOnOne) {
  std::mt19937 random(61);
  const std::string text = ">many frames\n" + lines(genome(random, 1200000), 60);
  TempFile plain(text);
  const Screen expected = plotfile(plain.path(), 1, 0);
  const char* kinds[] = {"as pzstd writes them", "made one by one", "with skippable frames between",
                         "with a frame of a large window between"};
  for (int kind = 0; kind < 4; ++kind) {
    const Frames f = zstdframes(text, 200000, kind);
    ASSERT_GE(f.starts.size(), 6u);
    TempFile file(f.bytes);
    EXPECT_TRUE(readfile(file.path()).text == textrules(text)) << kinds[kind];
    for (const unsigned threads : {2u, 4u, 7u}) {
      const std::uint64_t before = cgr::zstdframepieces();
      testing::internal::CaptureStderr();
      const Screen screen = plotfile(file.path(), threads, 20000);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << kinds[kind];
      expectsame(expected, screen,
                 std::string(kinds[kind]) + ", threads " + std::to_string(threads));
      EXPECT_EQ(screen.rawread, f.bytes.size()) << kinds[kind] << ", threads " << threads;
      // Every frame after the first in a piece of its own, but the one of
      // a large window.
      EXPECT_GE(cgr::zstdframepieces() - before, f.starts.size() - (kind == 3 ? 2 : 1))
          << kinds[kind];
    }
    // On a machine of one core, and through a pipe: the one-thread reader.
    cgr::ReadOptions one = testreadoptions();
    one.decodethreads = 1;
    const std::uint64_t before = cgr::zstdframepieces();
    expectsame(expected, plotfile(file.path(), 1, 20000, one), kinds[kind]);
    EXPECT_EQ(cgr::zstdframepieces(), before) << kinds[kind];
    EXPECT_TRUE(readpiped(f.bytes).text == textrules(text)) << kinds[kind];
  }

  // Broken: each read as on one thread by readfile, and by the plot's
  // threads, which take the frames before the break in pieces.
  std::vector<Broken> cases;
  const Frames pz = zstdframes(text, 200000, 0);
  const Frames one = zstdframes(text, 200000, 1);
  // Damaged in its last block, of four: the piece has given the text of
  // the blocks before, which the one-thread reader gives again, and drops.
  const Frames four = zstdframes(text, 400000, 0);
  ASSERT_GE(four.starts.size(), 3u);
  const std::size_t middle = four.starts[1];
  const std::vector<std::size_t> blocks =
      fw::zstdblocks(four.bytes.substr(middle, four.starts[2] - 12 - middle));
  ASSERT_EQ(blocks.size(), 5u);  // four blocks, then the checksum
  const std::string damaged = flipped(four.bytes, middle + blocks[3] + 3);
  cases.push_back({"a damaged frame in the middle", damaged, fw::unzstd(damaged),
                   "is damaged" + at(middle + blocks[3])});
  // The same in the first frame, part of which the reader has read before
  // the pieces: its decoder reads the rest of it in the first piece.
  const std::vector<std::size_t> firstblocks =
      fw::zstdblocks(four.bytes.substr(four.starts[0], four.starts[1] - 12 - four.starts[0]));
  ASSERT_EQ(firstblocks.size(), 5u);
  const std::string firstdamaged = flipped(four.bytes, four.starts[0] + firstblocks[3] + 3);
  cases.push_back({"a damaged first frame", firstdamaged, fw::unzstd(firstdamaged),
                   "is damaged" + at(four.starts[0] + firstblocks[3])});
  const std::size_t next = pz.starts[4] - 12;  // the skippable frame before the next
  const std::string check = flipped(pz.bytes, next - 2);
  cases.push_back({"a frame in the middle that fails its check", check, fw::unzstd(check),
                   "fails its check" + at(next - 4)});
  const std::size_t cut = one.starts.back() + (one.bytes.size() - one.starts.back()) / 2;
  const std::string last = one.bytes.substr(0, cut);
  cases.push_back(
      {"cut inside the last frame", last, fw::unzstd(last), "ends inside a frame" + at(cut)});
  // A dictionary ID in a frame's header (a frame of one by one without
  // its size: after the magic, the descriptor and the window).
  const std::size_t named = one.starts[3];
  std::string dictionary = one.bytes;
  ASSERT_EQ(dictionary[named + 4] & 0xc3, 0);
  dictionary[named + 4] = static_cast<char>(dictionary[named + 4] | 3);
  dictionary.insert(named + 6, "\x01\x02\x03\x04", 4);
  cases.push_back({"a frame with a dictionary ID in the middle", dictionary, fw::unzstd(dictionary),
                   "needs a dictionary that cgr does not have" + at(named)});
  std::string large = one.bytes;
  large[named + 5] = static_cast<char>(21 << 3);
  cases.push_back({"a frame wanting a window of 2 GiB in the middle", large, fw::unzstd(large),
                   "wants a window larger than 128 MiB" + at(named)});
  const std::string garbage =
      one.bytes.substr(0, one.starts[4]) + "garbage" + one.bytes.substr(one.starts[4]);
  cases.push_back({"bytes that are no frame between frames", garbage, fw::unzstd(garbage),
                   "holds bytes that are no zstd frame" + at(one.starts[4])});
  for (const Broken& c : cases) {
    const std::uint64_t before = cgr::zstdframepieces();
    expectbroken(c, text);
    EXPECT_GT(cgr::zstdframepieces(), before) << c.what << ": not read in pieces";
  }

  // A Ctrl-Z in a frame ends the text; the frames after it are still read,
  // on one thread, to where they break.
  const std::string ctrlz = text.substr(0, 300000) + "\x1a" + text.substr(300000);
  const Frames z = zstdframes(ctrlz, 200000, 0);
  const std::string zcheck = flipped(z.bytes, z.starts[5] - 12 - 2);
  const Broken after{"a check failing after a Ctrl-Z", zcheck, fw::unzstd(zcheck),
                     "fails its check" + at(z.starts[5] - 12 - 4)};
  ASSERT_NE(textrules(after.library.text).size(), after.library.text.size());
  expectbroken(after, ctrlz);
  // And in the first frame, which its decoder reads on in the first piece.
  const std::string early = text.substr(0, 150000) + "\x1a" + text.substr(150000);
  const Frames e = zstdframes(early, 200000, 0);
  const std::string echeck = flipped(e.bytes, e.starts[5] - 12 - 2);
  const Broken first{"a check failing after a Ctrl-Z in the first frame", echeck,
                     fw::unzstd(echeck), "fails its check" + at(e.starts[5] - 12 - 4)};
  expectbroken(first, early);
}

TEST(CompressedFormats, Bzip2ThatBreaksKeepsTheTextBeforeTheBreakAndSaysWhere) {
  std::mt19937 random(53);
  // Blocks of 100 kB (level 1): several of them.
  const std::string text = ">broken bzip2\n" + lines(genome(random, 400000), 60);
  const std::string stream = fw::bzip2(text, 1);
  std::vector<Broken> cases;
  for (const std::size_t cut : cutpoints(4, stream.size())) {
    const std::string bytes = stream.substr(0, cut);
    cases.push_back({"cut after " + std::to_string(cut), bytes, fw::unbzip2(bytes),
                     "ends inside a stream" + at(cut)});
  }
  // Damaged where libbz2 finds it: in a block's data (a block's text is
  // given before its CRC is checked, so what damage that is not found
  // sooner makes of it comes first, as from bzip2 -dc); the first block's
  // CRC (bytes 10 to 13), found once that block's text is out; the
  // stream's CRC at its end.
  const std::string damaged = flipped(stream, stream.size() / 2);
  cases.push_back({"a block damaged", damaged, fw::unbzip2(damaged),
                   "is damaged" + at(fw::unbzip2(damaged).at)});
  const std::string blockcrc = flipped(stream, 11);
  cases.push_back({"the first block's CRC", blockcrc, fw::unbzip2(blockcrc),
                   "is damaged" + at(fw::unbzip2(blockcrc).at)});
  const std::string streamcrc = flipped(stream, stream.size() - 2);
  cases.push_back({"the stream's CRC", streamcrc, fw::unbzip2(streamcrc),
                   "is damaged" + at(fw::unbzip2(streamcrc).at)});
  // A magic damaged: the second block's, which libbz2 finds where the first
  // block ends, and the stream end's, found after the last block.
  const std::vector<std::uint64_t> magics = fw::bzip2magics(stream);
  ASSERT_GE(magics.size(), 4u);  // blocks, then the stream's end
  const std::string second = flipped(stream, magics[1] / 8 + 2);
  cases.push_back({"the second block's magic", second, fw::unbzip2(second),
                   "is damaged" + at(fw::unbzip2(second).at)});
  const std::string endmagic = flipped(stream, magics.back() / 8 + 2);
  cases.push_back({"the stream end's magic", endmagic, fw::unbzip2(endmagic),
                   "is damaged" + at(fw::unbzip2(endmagic).at)});
  // Cut just after a block, and inside the stream end.
  const std::string afterblock = stream.substr(0, (magics[2] + 7) / 8);
  cases.push_back({"cut where the third block starts", afterblock, fw::unbzip2(afterblock),
                   "ends inside a stream" + at(afterblock.size())});
  const std::string inend = stream.substr(0, magics.back() / 8 + 8);
  cases.push_back({"cut inside the stream end", inend, fw::unbzip2(inend),
                   "ends inside a stream" + at(inend.size())});
  // After the stream: bytes that are no stream (bzip2 warns of them), the
  // start of a magic; a stream with nothing in it, a magic alone.
  cases.push_back({"garbage after it", stream + "garbage\n", fw::unbzip2(stream + "garbage\n"),
                   "holds bytes that are no bzip2 stream" + at(stream.size())});
  cases.push_back({"a stream that is no stream after it", stream + "BZh0",
                   fw::unbzip2(stream + "BZh0"),
                   "holds bytes that are no bzip2 stream" + at(stream.size())});
  cases.push_back({"a magic cut short after it", stream + "B", fw::unbzip2(stream + "B"),
                   "ends inside a stream" + at(stream.size() + 1)});
  cases.push_back({"a magic alone", "BZh9", fw::unbzip2("BZh9"), "ends inside a stream" + at(4)});
  cases.push_back({"an empty stream", fw::bzip2(""), fw::unbzip2(fw::bzip2("")), ""});
  for (const Broken& c : cases) expectbroken(c, text);
}

}  // namespace
