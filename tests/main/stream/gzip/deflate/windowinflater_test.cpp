// The inflater of raw deflate from any bit (isa-l's, or zlib's in a build
// without isa-l), on deflate data whose blocks end where zlib was told to
// end them: read to a limit at a block's start, it stops between the blocks
// exactly at that bit, as the chain check of the pieces needs it to, and
// goes on from there once the limit moves; started at a block with a
// window of unknown bytes, its text is the file's or those bytes; and at
// its end it is finished where the deflate data ends.
#include "main/stream/gzip/deflate/windowinflater.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/randomtext.h"

namespace {

using cgr::deflate::Inflater;

// The text cut into parts deflated each as blocks of their own (Z_BLOCK),
// and the bit where each part's first block starts.
struct Deflated {
  std::string data;
  std::vector<std::uint64_t> starts;
};

Deflated deflated(const std::string& text, std::size_t part, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Deflated d;
  std::vector<std::uint8_t> out(2 * text.size() + 1024);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < text.size(); at += part) {
    if (at > 0) {
      unsigned pending = 0;
      int bits = 0;
      EXPECT_EQ(deflatePending(&z, &pending, &bits), Z_OK);
      EXPECT_EQ(pending, 0u);
      d.starts.push_back(8 * z.total_out + static_cast<std::uint64_t>(bits));
    }
    const std::size_t n = std::min(part, text.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(n);
    const bool last = at + n == text.size();
    EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_BLOCK), last ? Z_STREAM_END : Z_OK);
  }
  d.data.assign(reinterpret_cast<const char*>(out.data()), z.total_out);
  deflateEnd(&z);
  return d;
}

// A file of the bytes, read through its descriptor.
struct File {
  std::FILE* f = std::tmpfile();
  explicit File(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
  }
  ~File() { std::fclose(f); }
  int fd() const { return ::fileno(f); }
};

// Inflates until it gives nothing more.
std::string drain(Inflater& inflater) {
  std::string text;
  std::vector<std::uint8_t> out(1 << 13);
  for (;;) {
    const long got = inflater.inflate(out.data(), out.size());
    EXPECT_GE(got, 0);
    if (got <= 0) break;
    text.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(got));
  }
  return text;
}

TEST(WindowInflater, StopsBetweenBlocksAtALimitAndStartsFromABlockWithUnknownBytes) {
  std::mt19937 random(11);
  const std::string text = genome(random, 300000);
  const std::size_t part = 70000;
  for (const int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    const Deflated d = deflated(text, part, level);
    ASSERT_EQ(d.starts.size(), 4u);
    File file(d.data);
    for (std::size_t i = 0; i < d.starts.size(); ++i) {
      SCOPED_TRACE(i);
      const std::uint64_t start = d.starts[i];
      // From the start to the byte that holds the block's first bit.
      std::atomic<std::uint64_t> read{0};
      Inflater inflater(file.fd(), d.data.size(), read);
      inflater.limit((start + 7) / 8);
      inflater.start(0, false);
      std::string got = drain(inflater);
      EXPECT_EQ(got, text.substr(0, (i + 1) * part));
      EXPECT_TRUE(inflater.atlimit());
      EXPECT_TRUE(inflater.betweenblocks());
      EXPECT_FALSE(inflater.finished());
      EXPECT_EQ(inflater.bit(), start);
      // On to the end.
      inflater.limit(d.data.size());
      got += drain(inflater);
      EXPECT_EQ(got, text);
      EXPECT_TRUE(inflater.finished());
      EXPECT_EQ((inflater.bit() + 7) / 8, d.data.size());
      // Each byte it took in counted as read.
      EXPECT_GE(read.load(), d.data.size());

      // From the block, with a window of unknown bytes: each byte is the
      // text's or unknown, and none is unknown after 32 KiB of the text's.
      std::atomic<std::uint64_t> readfromblock{0};
      Inflater fromblock(file.fd(), d.data.size(), readfromblock);
      fromblock.start(start, true);
      const std::string rest = drain(fromblock);
      const std::string want = text.substr((i + 1) * part);
      ASSERT_EQ(rest.size(), want.size());
      std::size_t clean = 0;
      std::size_t unknowns = 0;
      for (std::size_t k = 0; k < rest.size(); ++k) {
        if (rest[k] == want[k]) {
          ++clean;
          continue;
        }
        ASSERT_EQ(static_cast<std::uint8_t>(rest[k]), cgr::deflate::unknown) << k;
        ASSERT_LT(clean, cgr::deflate::window) << k;
        clean = 0;
        ++unknowns;
      }
      // Level 1's references reach back too: some text is unknown.
      EXPECT_GT(unknowns, 0u);
      EXPECT_TRUE(fromblock.finished());
    }
  }
}

}  // namespace
