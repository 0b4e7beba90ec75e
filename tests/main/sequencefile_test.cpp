#include "main/sequence/sequencefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "main/titleline.h"
#include "support/options.h"
#include "support/tempfile.h"
#include "support/textrules.h"

namespace {

using cgr::SequenceFile;

std::string readall(SequenceFile& fp) {
  std::string out;
  for (int ch = fp.get(); ch != -1; ch = fp.get()) {
    EXPECT_GE(ch, 0);
    EXPECT_LE(ch, 255);
    out += static_cast<char>(ch);
  }
  return out;
}

std::string blocks(SequenceFile& fp) {
  std::string out;
  for (auto b = fp.nextblock(); !b.empty(); b = fp.nextblock()) out.append(b.begin(), b.end());
  return out;
}

TEST(SequenceFile, TitleAndBodyUnderTheTextRules) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string file;
    std::string title;
    std::string body;
  };
  const Case cases[] = {
      {"description and body", ">lambda phage\nACGT", ">lambda phage", "ACGT"},
      {"empty first line", "\nACGT\n", "", "ACGT\n"},
      {"zero byte in the title", "ti\0tle\nA"s, "ti\0tle"s, "A"},
      {"CRLF line ends", "desc\r\nAC\r\nGT\r\n", "desc", "AC\nGT\n"},
      {"a lone CR anywhere vanishes", "de\rsc\nA\rC", "desc", "AC"},
      {"CR-only line ends: all title", "t\rACGT\rAC\r", "tACGTAC", ""},
      {"Ctrl-Z in the body ends it", "t\nAC\x1aGT\nGG", "t", "AC"},
      {"Ctrl-Z in the title ends everything", "ti\x1atle\nACGT", "ti", ""},
      {"no line feed: title only", "title only", "title only", ""},
      {"empty file", "", "", ""},
      {"title line only", "title\n", "title", ""},
      {"a second header is body", ">one\nAC\n>two\nGT", ">one", "AC\n>two\nGT"},
      {"high bytes unchanged", "\xe9\xff\n\x80\xc1", "\xe9\xff", "\x80\xc1"},
      {"long title kept to 499", std::string(600, 'x') + "\nA", std::string(499, 'x'), "A"},
      {"exactly 499", std::string(499, 'y') + "\nC", std::string(499, 'y'), "C"},
      {"a title of a mebibyte", std::string(1 << 20, 't') + "\nG", std::string(499, 't'), "G"},
      {"carriage returns alone", std::string(1000, '\r'), "", ""},
  };
  for (const Case& c : cases) {
    TempFile file(c.file);
    auto fp = std::make_unique<SequenceFile>();
    ASSERT_TRUE(fp->open(file.path(), testreadoptions())) << c.what;
    char buffer[cgr::titlestore];
    std::int16_t i = 0;
    cgr::readtitleline(*fp, buffer, i);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(i)), c.title) << c.what;
    EXPECT_EQ(buffer[i], '\0') << c.what;
    EXPECT_EQ(readall(*fp), c.body) << c.what;
    // At the end every read gives -1 again.
    EXPECT_EQ(fp->get(), -1);
    EXPECT_EQ(fp->get(), -1);
    EXPECT_TRUE(fp->nextblock().empty());
  }
}

TEST(SequenceFile, RulesHoldAcrossBlockBoundaries) {
  // Carriage returns, line ends and a late Ctrl-Z scattered over several
  // blocks, some right at a block's edge.
  std::mt19937 random(7);
  std::string raw;
  const std::size_t size = 3 * SequenceFile::blockbytes + 1234;
  while (raw.size() < size) {
    const unsigned r = random() % 100;
    raw += r < 5 ? '\r' : r < 8 ? '\n' : "ACGTN"[r % 5];
  }
  raw[SequenceFile::blockbytes - 1] = '\r';
  raw[SequenceFile::blockbytes] = '\r';
  raw[2 * SequenceFile::blockbytes] = '\x1a';
  TempFile file(raw);

  auto bytewise = std::make_unique<SequenceFile>();
  ASSERT_TRUE(bytewise->open(file.path(), testreadoptions()));
  EXPECT_EQ(readall(*bytewise), textrules(raw));

  // get and nextblock share one stream: a few bytes, then whole blocks.
  auto mixed = std::make_unique<SequenceFile>();
  ASSERT_TRUE(mixed->open(file.path(), testreadoptions()));
  std::string out;
  for (int n = 0; n < 10; ++n) out += static_cast<char>(mixed->get());
  out += blocks(*mixed);
  EXPECT_EQ(out, textrules(raw));
}

TEST(SequenceFile, PipesDeliverEveryByteHoweverTheyArrive) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string raw = ">piped\r\n";
  for (int n = 0; n < 20000; ++n) raw += "ACGT\r\n"[n % 6];
  std::thread writer([&] {
    // Dribbles in small, uneven pieces, as a slow producer would.
    for (std::size_t at = 0; at < raw.size();) {
      const std::size_t n = std::min<std::size_t>(1 + at % 97, raw.size() - at);
      EXPECT_EQ(::write(fds[1], raw.data() + at, n), static_cast<ssize_t>(n));
      at += n;
    }
    ::close(fds[1]);
  });
  auto fp = std::make_unique<SequenceFile>();
  fp->adopt(fds[0], testreadoptions());
  char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, buffer, i);
  EXPECT_STREQ(buffer, ">piped");
  EXPECT_EQ(blocks(*fp), textrules(raw.substr(8)));
  writer.join();
}

TEST(SequenceFile, OpenFailsForWhatCannotBeRead) {
  auto fp = std::make_unique<SequenceFile>();
  EXPECT_FALSE(fp->open("/nonexistent/genome.fa", testreadoptions()));
  EXPECT_FALSE(fp->open("", testreadoptions()));
  EXPECT_FALSE(fp->open("/tmp", testreadoptions()));
  EXPECT_TRUE(fp->open("/dev/null", testreadoptions()));
  EXPECT_EQ(fp->get(), -1);
}

// What a read function gives, piece by piece, then its end or an error.
TEST(SequenceFile, AReadErrorMidwayEndsTheDataThere) {
  const std::string good = ">t\nACGT\nGA";
  std::size_t at = 0;
  bool failed = false;
  int callsafter = 0;
  auto fp = std::make_unique<SequenceFile>();
  fp->adopt(
      [&](std::uint8_t* to, std::size_t n) -> long {
        if (failed) ++callsafter;
        if (at == good.size()) {
          failed = true;
          return -1;
        }
        const std::size_t k = std::min({n, std::size_t{3}, good.size() - at});
        std::copy(good.begin() + static_cast<long>(at), good.begin() + static_cast<long>(at + k),
                  to);
        at += k;
        return static_cast<long>(k);
      },
      testreadoptions());
  char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, buffer, i);
  EXPECT_STREQ(buffer, ">t");
  EXPECT_EQ(readall(*fp), "ACGT\nGA");
  EXPECT_EQ(fp->get(), -1);
  EXPECT_TRUE(failed);
  // After the error it is not read again.
  EXPECT_EQ(callsafter, 0);
}

// A file that grows while it is read is read to the end it has when the
// reader reaches it: here it grows before each of the first reads.
TEST(SequenceFile, AFileGrowingWhileReadIsReadToTheEndItHasThen) {
  TempFile file(">growing\n");
  static const char* path;
  static int grown;
  path = file.path();
  grown = 0;
  auto fp = std::make_unique<SequenceFile>();
  ASSERT_TRUE(fp->open(path, testreadoptions(), [](int) {
    if (grown++ < 3) std::ofstream(path, std::ios::app) << "ACGT";
  }));
  char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, buffer, i);
  EXPECT_STREQ(buffer, ">growing");
  EXPECT_EQ(readall(*fp), "ACGTACGTACGT");
  // Growing after the end was read changes nothing: the end is for good.
  std::ofstream(path, std::ios::app) << "GGGG";
  EXPECT_EQ(fp->get(), -1);
}

TEST(SequenceFile, ReadErrorEndsTheDataForGood) {
  // Reading a directory's descriptor fails with EISDIR.
  auto fp = std::make_unique<SequenceFile>();
  fp->adopt(::open("/tmp", O_RDONLY | O_DIRECTORY), testreadoptions());
  EXPECT_EQ(fp->get(), -1);
  EXPECT_EQ(fp->get(), -1);
  EXPECT_TRUE(fp->nextblock().empty());
}

// A plain file's body in pieces, as the threads take them: every byte once,
// in file order; whole pieces until the end nears, then smaller ones, so that
// the threads end together, none smaller than an eighth of a piece but the
// last.
TEST(SequenceFile, APlainFilesPiecesCoverItsBodyAndGetSmallerAtItsEnd) {
  std::mt19937 random(5);
  std::string body(3 << 20, 'A');
  for (char& c : body) c = "ACGT"[random() % 4];
  const std::string text = ">pieces\n" + body;
  TempFile file(text);
  auto fp = std::make_unique<SequenceFile>();
  ASSERT_TRUE(fp->open(file.path(), testreadoptions()));
  char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, buffer, i);
  const std::size_t before = text.size() - body.size() + fp->nextblock().size();
  constexpr std::size_t piecebytes = 64 << 10;
  const std::unique_ptr<cgr::BodyPieces> pieces = fp->pieces(piecebytes, 1);
  ASSERT_NE(pieces, nullptr);
  EXPECT_EQ(pieces->resumeat(), text.size());
  const std::unique_ptr<cgr::PieceReader> reader = pieces->reader();
  std::string read;
  std::vector<std::size_t> sizes;
  while (reader->take()) {
    std::size_t size = 0;
    for (auto b = reader->next(); !b.empty(); b = reader->next()) {
      read.append(b.begin(), b.end());
      size += b.size();
    }
    std::uint64_t resume = 0;
    EXPECT_FALSE(reader->stopped(resume));
    sizes.push_back(size);
  }
  EXPECT_TRUE(read == text.substr(before)) << read.size() << " bytes read";
  ASSERT_GT(sizes.size(), 2u);
  EXPECT_EQ(sizes.front(), piecebytes);
  for (std::size_t k = 0; k + 1 < sizes.size(); ++k) {
    EXPECT_LE(sizes[k + 1], sizes[k]) << "piece " << k + 1;
    EXPECT_GE(sizes[k], piecebytes / 8) << "piece " << k;
  }
  // Of the last 2 MiB, none in whole pieces: a core's share of it is many
  // small ones.
  const auto small =
      std::count_if(sizes.begin(), sizes.end(), [](std::size_t n) { return n < piecebytes; });
  EXPECT_GT(small, 32);
  EXPECT_LT(sizes.back(), piecebytes / 2);
}

}  // namespace
