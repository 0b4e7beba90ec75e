// One gzip member of a regular file inflated on every core, in chunks cut
// anywhere: its picture is the plain file's (pixels, end point, writes),
// and where the data breaks, the one-thread reader's, with the same line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "main/stream/source.h"
#include "support/gzipwriter.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

using gzipwriter::member;

// The plot of the file on several threads with chunks of the given size,
// and what it wrote on standard error.
struct ChunkedPlot {
  Screen screen;
  std::string err;
  // Whether the one-thread reader had to read members again.
  bool readagain = false;
};
ChunkedPlot plotinchunks(const char* path, unsigned threads, std::size_t chunkbytes) {
  cgr::ReadOptions read = testreadoptions();
  read.gzipchunkbytes = chunkbytes;
  testing::internal::CaptureStderr();
  ChunkedPlot r;
  const std::uint64_t before = cgr::gzipreadsagain();
  r.screen = plotfile(path, threads, 1 << 16, read);
  r.readagain = cgr::gzipreadsagain() != before;
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The text compressed by a program: gzip or pigz at a level, where it is
// installed (under CI it must be).
bool compresswith(const std::string& command, const std::string& text, std::string& out) {
  if (std::system(("command -v " + command.substr(0, command.find(' ')) + " >/dev/null").c_str()) !=
      0) {
    EXPECT_EQ(std::getenv("CI"), nullptr) << "no " << command << " under CI";
    return false;
  }
  TempFile in(text);
  TempFile done("");
  const std::string line = command + " -c " + in.path() + " > " + done.path();
  if (std::system(line.c_str()) != 0) return false;
  out = gzipwriter::readback(done.path());
  return true;
}

std::string genomefile(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  return ">chr1 a genome\n" + lines(realgenome(random, size), 60);
}

struct Case {
  std::string what;
  std::string plain;
  std::string gz;
  // Whether its chunks' unknown bytes end soon enough that some are
  // plotted on their own (at zlib's and gzip's fastest level a genome's
  // text refers back to them for longer than these chunks hold).
  bool parallel = true;
};

// Each case plotted in chunks of each size on each number of threads.
void expectplainpicture(const std::vector<Case>& cases, const std::vector<std::size_t>& sizes,
                        const std::vector<unsigned>& threadcounts) {
  for (const Case& c : cases) {
    TempFile plain(c.plain);
    TempFile file(c.gz);
    const Screen expected = plotfile(plain.path(), 1, 0);
    std::uint64_t most = 0;
    for (const std::size_t chunkbytes : sizes) {
      for (const unsigned threads : threadcounts) {
        const ChunkedPlot run = plotinchunks(file.path(), threads, chunkbytes);
        const std::string what = c.what + ", chunks of " + std::to_string(chunkbytes) +
                                 ", threads " + std::to_string(threads);
        expectsame(expected, run.screen, what);
        // Whole data is never held in doubt.
        EXPECT_FALSE(run.readagain) << what;
        EXPECT_EQ(run.err, "") << what;
        EXPECT_EQ(run.screen.broken, "") << what;
        EXPECT_EQ(run.screen.rawread, c.gz.size()) << what;
        most = std::max(most, run.screen.pieces);
      }
    }
    // Chunks whose start was found and checked were plotted on their own.
    if (c.parallel) {
      EXPECT_GE(most, 2u) << c.what;
    }
  }
}

// A genome's text takes about a megabyte before its chunk's text no longer
// refers to the unknown window: chunks of a few hundred kilobytes.
TEST(GzipChunks, AGenomeOnEveryCoreDrawsThePlainFilesPicture) {
  const std::string text = genomefile(41, 10000000);
  std::vector<Case> cases = {
      {"a genome, zlib level 1", text, member(text, 1), false},
      {"a genome, zlib level 6", text, member(text, 6)},
      {"a genome, zlib level 9", text, member(text, 9)},
  };
  for (const char* program : {"gzip -1", "gzip -6", "gzip -9", "pigz -6"}) {
    std::string gz;
    if (compresswith(program, text, gz))
      cases.push_back({program, text, gz, std::string(program).find("-1") == std::string::npos});
  }
  expectplainpicture(cases, {300000, 1000000, 3000000}, {2, 15});
}

// Text of many letters refers back little: many small chunks, their
// boundaries anywhere, members of a chunk's size and less.
TEST(GzipChunks, SmallChunksAndMembersDrawThePlainFilesPicture) {
  std::mt19937 random(43);
  const std::string text =
      ">letters\n" + lines(randomof(random, 2500000, "ACGTacgtNRYKMSWBDHV"), 70);
  std::string withff = text;
  withff[1500000] = '\xff';
  withff[2100000] = '\xff';
  const std::string dna = ">random\n" + lines(randomof(random, 3000000, "ACGT"), 60);
  const std::vector<Case> cases = {
      {"many letters", text, member(text)},
      {"a text that holds 0xFF bytes", withff, member(withff)},
      {"members of a chunk's size and less", text,
       member(text.substr(0, 900000)) + member(text.substr(900000, 30000)) +
           member(text.substr(930000, 1)) + member("") + member(text.substr(930001, 5000)) +
           member(text.substr(935001))},
  };
  expectplainpicture(cases, {4096, 60000, 250000}, {2, 5, 15});
  // Members far smaller than a chunk, so that each chunk starts at a
  // member and a thread takes several of them in turn.
  std::string members;
  for (std::size_t at = 0; at < text.size(); at += 700) members += member(text.substr(at, 700));
  expectplainpicture({{"many small members", text, members}}, {20000, 100000}, {2, 3, 15});
  expectplainpicture({{"random DNA", dna, member(dna)}}, {200000, 600000}, {3, 15});
}

// A gzip member whose deflate data is flushed every `every` bytes of text,
// as pigz flushes its blocks: each flush ends the block and adds an empty
// stored block, which starts at any of the zero bits before its LEN.
std::string syncflushed(const std::string& text, std::size_t every) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + text.size() / every * 8 + 64,
                  '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < text.size(); at += every) {
    const std::size_t n = std::min(every, text.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(n);
    EXPECT_EQ(deflate(&z, at + n < text.size() ? Z_SYNC_FLUSH : Z_FINISH),
              at + n < text.size() ? Z_OK : Z_STREAM_END);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Where each block ends with an empty stored one, every chunk's start is
// the one the chunk before ends at, whichever zero bit it was found at and
// however few bits the block before leaves: no piece is dropped for the
// chunk before to read again, and the pieces make the text once.
TEST(GzipChunks, FlushedBlocksChainEveryChunk) {
  std::mt19937 random(53);
  const std::string dna = ">random\n" + lines(randomof(random, 24000000, "ACGT"), 60);
  const std::string gz = syncflushed(dna, 1 << 17);
  TempFile plain(dna);
  TempFile file(gz);
  const Screen expected = plotfile(plain.path(), 1, 0);
  for (const std::size_t chunkbytes : {300000u, 410000u, 520000u}) {
    const std::string what = "chunks of " + std::to_string(chunkbytes);
    const std::uint64_t before = cgr::gzipwork().piecetext;
    const ChunkedPlot run = plotinchunks(file.path(), 4, chunkbytes);
    const std::uint64_t made = cgr::gzipwork().piecetext - before;
    expectsame(expected, run.screen, what);
    EXPECT_FALSE(run.readagain) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_GE(run.screen.pieces, gz.size() / chunkbytes / 2) << what;
#if CGR_ISAL
    EXPECT_EQ(made, dna.size()) << what;
#else
    // zlib may stop a code short of such a block's end and, given a few
    // bytes more, read on into the stored block's header: there the chunk
    // after it is read by the one before.
    static_cast<void>(made);
#endif
  }
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
  return bytes;
}

TEST(GzipChunks, DamagedDataDrawsAndSaysWhatTheOneThreadReaderDoes) {
  const std::string text = genomefile(47, 2000000);
  const std::string gz = member(text);
  const std::string two = member(text.substr(0, 1200000)) + member(text.substr(1200000));
  std::vector<std::pair<std::string, std::string>> cases = {
      {"cut in the middle", gz.substr(0, gz.size() / 2)},
      {"cut inside the trailer", gz.substr(0, gz.size() - 3)},
      {"a wrong CRC-32", flipped(gz, gz.size() - 7)},
      {"a wrong length", flipped(gz, gz.size() - 2)},
      {"bytes after the member", gz + "junk"},
      {"zero bytes after the member", gz + std::string(3000, '\0')},
      {"zero bytes, then others", gz + std::string(3000, '\0') + "x"},
      {"the second member cut", two.substr(0, two.size() - 100000)},
      {"the first member's CRC-32 wrong", flipped(two, two.size() / 2 - 2000)},
  };
  for (const std::size_t at : {2000u, 100000u, 250000u, 400000u}) {
    cases.push_back({"a byte flipped at " + std::to_string(at), flipped(gz, at)});
  }
  for (const auto& [what, bytes] : cases) {
    TempFile file(bytes);
    testing::internal::CaptureStderr();
    const Screen one = plotfile(file.path(), 1, 0);
    const std::string oneerr = testing::internal::GetCapturedStderr();
    for (const unsigned threads : {2u, 7u}) {
      for (const std::size_t chunkbytes : {5000u, 70000u}) {
        const ChunkedPlot run = plotinchunks(file.path(), threads, chunkbytes);
        const std::string how = what + ", threads " + std::to_string(threads) + ", chunks of " +
                                std::to_string(chunkbytes);
        expectsame(one, run.screen, how);
        EXPECT_EQ(run.err, oneerr) << how;
        EXPECT_EQ(run.screen.broken, one.broken) << how;
      }
    }
  }
}

}  // namespace
