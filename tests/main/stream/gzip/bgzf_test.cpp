// The BGZF block reader: what it says of the bytes a block starts with,
// good blocks and blocks whose sizes lie, whose extra field is missing or
// not BGZF's, or that are cut short; and what inflating a block it took as
// whole gives, by each inflater the build has: its text, or -1 where
// anything in it does not hold.
#include "main/stream/gzip/bgzf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/gzipwriter.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/readback.h"
#include "support/tempfile.h"
#include "support/textrules.h"

namespace {

using cgr::bgzf::Block;
using gzipwriter::bgzfblock;

// Gives the three answers as words, so that a failed comparison prints "incomplete" and not an
// enum's bytes.
const char* name(Block b) {
  return b == Block::whole ? "whole" : b == Block::incomplete ? "incomplete" : "other";
}

// The pointer is into the string's own buffer, so it holds only while that string lives and is not
// changed.
const std::uint8_t* bytesof(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Overwrites bytes already in the string, lowest first, and never lengthens it, so at + bytes must
// not pass its end. With v = 0x1234 and two bytes at 16, byte 16 becomes 0x34 and byte 17 becomes
// 0x12; higher bits of v are dropped.
void setle(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The inverse of setle: goes from the highest byte down, shifting each in below the last, so 0x34
// 0x12 gives 0x1234. The cast to an unsigned byte keeps a char of 0x80 or more from being
// sign-extended over the bits above it.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes; i-- > 0;)
    v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// A member of text with the given flags and extra field, whose "@@" is
// replaced by BSIZE, the member's size less one.
std::string member(const std::string& text, std::string extra, std::uint8_t flags = 4) {
  // Window bits of -15 ask zlib for raw deflate data, with no wrapper of its own, since the gzip
  // header and trailer are written by hand here.
  const std::string data = gzipwriter::deflated(text, -15);
  std::string m = "\x1f\x8b\x08";
  m += static_cast<char>(flags);
  gzipwriter::putle(m, 0, 4);
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty and every later field two bytes early.
  m += std::string("\x00\xff", 2);
  gzipwriter::putle(m, static_cast<std::uint32_t>(extra.size()), 2);
  // The header before the extra field is 12 bytes (3 + 1 + 4 + 2 + 2), so an extra field of BC
  // alone, with its mark at 4, has BSIZE at byte 16. Zero can stand for "no mark" as no real place
  // is below 12.
  const std::size_t mark = extra.find("@@");
  const std::size_t bsize = mark == std::string::npos ? 0 : m.size() + mark;
  m += extra + data;
  gzipwriter::putle(m,
                    static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                                     static_cast<uInt>(text.size()))),
                    4);
  // The trailer is the CRC, then the length, both of the text before deflating.
  gzipwriter::putle(m, static_cast<std::uint32_t>(text.size()), 4);
  // Filled in last, because the member's size is known only once the trailer is on.
  if (bsize != 0) setle(m, bsize, static_cast<std::uint32_t>(m.size() - 1), 2);
  return m;
}

// Two id bytes, a two-byte length, then the data: BC with "@@" takes six bytes. The length counts
// the data alone, not the four bytes before it.
std::string subfield(const char* id, const std::string& data) {
  std::string f = id;
  gzipwriter::putle(f, static_cast<std::uint32_t>(data.size()), 2);
  return f + data;
}

const char* enginename(cgr::bgzf::Engine e) {
  return e == cgr::bgzf::Engine::isal ? "isa-l" : "libdeflate";
}

// What the reader makes of bytes: what blockat says, the size it gives a
// whole block, and the text the inflater of `engine` gives (-1 where it
// fails).
struct Answer {
  Block block;
  std::size_t size = 0;
  // Stays -1 also when the block is not whole, as nothing is inflated then; a test can thus ask
  // for -1 without looking at the block first.
  long text = -1;
  std::string inflated;
};
Answer read(const std::string& bytes, cgr::bgzf::Engine engine = cgr::bgzf::fastest) {
  Answer a{};
  a.block = cgr::bgzf::blockat(bytesof(bytes), bytes.size(), a.size);
  if (a.block == Block::whole) {
    // The inflaters and the text buffer are made once, at the first whole block, and shared by all
    // later calls. The tests call this many thousands of times, one call after another; calls from
    // two threads at once would write over each other's text.
    static cgr::bgzf::Inflater libdeflate(cgr::bgzf::Engine::libdeflate);
    static cgr::bgzf::Inflater isal(cgr::bgzf::Engine::isal);
    static std::vector<std::uint8_t> text(cgr::bgzf::maxtext);
    cgr::bgzf::Inflater& inflater = engine == cgr::bgzf::Engine::isal ? isal : libdeflate;
    // Inflates a.size bytes, the size blockat gave, not all the bytes there are, so a wrong BSIZE
    // reaches the inflater as a wrong end.
    a.text = inflater.inflate(bytesof(bytes), a.size, text.data());
    if (a.text > 0) {
      a.inflated.assign(reinterpret_cast<const char*>(text.data()),
                        static_cast<std::size_t>(a.text));
    }
  }
  return a;
}

TEST(Bgzf, WhatTheReaderSaysOfEachBlock) {
  std::mt19937 random(16);
  const std::string text = lines(genome(random, 30000), 60);
  const std::string full = genome(random, 1 << 16);
  const std::string good = bgzfblock(text);
  const std::string next = bgzfblock("ACGT\n");
  // Changes one field in a copy, so each case differs from the good block in that field alone. In
  // these blocks BSIZE is at 16, the CRC at size - 8 and ISIZE at size - 4.
  const auto edited = [&](std::size_t at, std::uint32_t v, int bytes) {
    std::string b = good;
    setle(b, at, v, bytes);
    return b;
  };
  const std::size_t size = good.size();
  const std::uint32_t bsize = static_cast<std::uint32_t>(size - 1);
  const std::uint32_t crc = le(good, size - 8, 4);
  const std::string bc = subfield("BC", "@@");
  // A short BSIZE whose end passes for a trailer: stored data holding a
  // text length of 16 where the block would then end.
  const std::string stored = [] {
    const std::string t = std::string(1000, 'A') +
                          std::string("\x01\x02\x03\x04\x10\x00\x00\x00", 8) +
                          std::string(1000, 'C');
    // Level 0 stores the text without compressing it, so the eight planted bytes stand in the data
    // as they are and can be found there.
    const std::string data = gzipwriter::deflated(t, -15, 0);
    std::string m = bgzfblock(t);
    // Keeps the 18 header bytes and the 8 of the trailer, and swaps the deflate data between them
    // for the stored kind.
    m = m.substr(0, 18) + data + m.substr(m.size() - 8);
    // The claimed end is just after the planted 10 00 00 00. The block's last eight bytes then
    // read as a CRC of 01 02 03 04 and an ISIZE of 16, which is in range, so only inflating can
    // tell that the size is wrong.
    const std::size_t end = 18 + data.find(std::string("\x10\x00\x00\x00", 4)) + 4;
    setle(m, 16, static_cast<std::uint32_t>(end - 1), 2);
    return m;
  }();
  struct Case {
    const char* what;
    std::string bytes;
    Block block;
    std::size_t size;  // of a whole block
    std::string text;  // what it inflates to, or "-1"
  };
  // Incomplete is for bytes that more bytes could still make a block, other for bytes that already
  // rule one out. The size is judged by where BSIZE puts the trailer: five bytes too far over
  // zeros, ISIZE reads 0 and the block passes as whole; five too far into the next block, ISIZE is
  // read from 8b 08 04 and the byte after, at least 0x04088b, which is over 64 KiB, so it is
  // other.
  const std::vector<Case> cases = {
      {"a block", good, Block::whole, size, text},
      {"a block, then another", good + next, Block::whole, size, text},
      {"a block, then bytes of no gzip", good + "xyz", Block::whole, size, text},
      {"the empty block that ends a file", bgzfblock(""), Block::whole, 28, ""},
      {"a block of 64 KiB of text", bgzfblock(full), Block::whole, bgzfblock(full).size(), full},
      {"BC after another subfield", member(text, subfield("XY", "abc") + bc), Block::whole,
       size + 7, text},
      {"BC before another subfield", member(text, bc + subfield("XY", "")), Block::whole, size + 4,
       text},
      {"BSIZE past the end of the bytes", edited(16, bsize + 1, 2), Block::incomplete, 0, ""},
      {"BSIZE of 64 KiB past the end", edited(16, 0xffff, 2), Block::incomplete, 0, ""},
      {"BSIZE short of the header and trailer", edited(16, 18 + 8 - 2, 2), Block::other, 0, ""},
      {"BSIZE one short of the empty block's header and trailer",
       [] {
         // Says 25 bytes in all, one fewer than 18 of header and 8 of trailer.
         std::string b = bgzfblock("");
         setle(b, 16, 18 + 8 - 2, 2);
         return b;
       }(),
       Block::other, 0, ""},
      {"BSIZE of the empty block's header and trailer alone",
       [] {
         // Says 26 bytes, which leaves none for deflate data. The empty block has two such bytes,
         // so the trailer is read two bytes early; its ISIZE is still 0 and the block passes as
         // whole, but there is nothing to inflate.
         std::string b = bgzfblock("");
         setle(b, 16, 18 + 8 - 1, 2);
         return b;
       }(),
       Block::whole, 26, "-1"},
      {"bytes between the deflate data and the trailer",
       [&] {
         // BSIZE grows by the four bytes put in, so the sizes agree; what is wrong is that the
         // deflate data ends before the trailer starts.
         std::string b = good.substr(0, size - 8) + "junk" + good.substr(size - 8);
         setle(b, 16, bsize + 4, 2);
         return b;
       }(),
       Block::whole, size + 4, "-1"},
      {"BSIZE zero", edited(16, 0, 2), Block::other, 0, ""},
      {"BSIZE short of the block, ending where a trailer might", stored, Block::whole,
       le(stored, 16, 2) + 1u, "-1"},
      {"BSIZE past the block, over zero bytes after it",
       edited(16, bsize + 5, 2) + std::string(5, '\0'), Block::whole, size + 5, "-1"},
      {"BSIZE past the block, into the next, whose header is no trailer",
       edited(16, bsize + 5, 2) + next, Block::other, 0, ""},
      {"ISIZE over 64 KiB", edited(size - 4, (1 << 16) + 1, 4), Block::other, 0, ""},
      {"ISIZE one more than the text",
       edited(size - 4, static_cast<std::uint32_t>(text.size() + 1), 4), Block::whole, size, "-1"},
      {"ISIZE one less than the text",
       edited(size - 4, static_cast<std::uint32_t>(text.size() - 1), 4), Block::whole, size, "-1"},
      {"ISIZE zero", edited(size - 4, 0, 4), Block::whole, size, "-1"},
      {"a CRC that lies", edited(size - 8, crc ^ 0x100, 4), Block::whole, size, "-1"},
      {"deflate data damaged", edited(size / 2, le(good, size / 2, 1) ^ 0x10, 1), Block::whole,
       size, "-1"},
      {"no extra field", gzipwriter::member(text), Block::other, 0, ""},
      {"FEXTRA with no subfield", member(text, ""), Block::other, 0, ""},
      {"another subfield alone", member(text, subfield("BD", "@@")), Block::other, 0, ""},
      {"BC of four bytes", member(text, subfield("BC", std::string("@@\0\0", 4))), Block::other, 0,
       ""},
      {"BC of one byte", member(text, subfield("BC", "@")), Block::other, 0, ""},
      {"BC cut by the extra field's end",
       [&] {
         // XLEN, at byte 10, goes from 6 to 5, so BC's second data byte lies outside the extra
         // field.
         std::string m = member(text, bc);
         setle(m, 10, 5, 2);
         return m;
       }(),
       Block::other, 0, ""},
      {"a subfield running past the extra field's end",
       [&] {
         // Byte 14 holds the length of XY's data. Set to 20 in an extra field of 12 bytes, it
         // leads past the end, and the good BC behind it does not count.
         std::string m = member(text, subfield("XY", "ab") + bc);
         setle(m, 14, 20, 2);
         return m;
       }(),
       Block::other, 0, ""},
      {"FEXTRA and FNAME", member(text, bc, 4 | 8), Block::other, 0, ""},
      {"FEXTRA and FHCRC", member(text, bc, 4 | 2), Block::other, 0, ""},
      {"FEXTRA and FTEXT", member(text, bc, 4 | 1), Block::other, 0, ""},
      {"a method other than deflate", edited(2, 7, 1), Block::other, 0, ""},
      {"no gzip magic", edited(1, 0x8c, 1), Block::other, 0, ""},
      {"XLEN past the end of the bytes", good.substr(0, 10) + std::string("\x2c\x01", 2) + "BC",
       Block::incomplete, 0, ""},
      {"no bytes", "", Block::incomplete, 0, ""},
      {"the magic's first byte alone", "\x1f", Block::incomplete, 0, ""},
      {"a byte of no gzip", "x", Block::other, 0, ""},
  };
  for (const cgr::bgzf::Engine engine : cgr::bgzf::engines()) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + enginename(engine);
      const Answer a = read(c.bytes, engine);
      EXPECT_EQ(name(a.block), std::string(name(c.block))) << what;
      // Size and text mean something only for a whole block; if just one of the two is whole, the
      // line above has already failed.
      if (a.block != Block::whole || c.block != Block::whole) continue;
      EXPECT_EQ(a.size, c.size) << what;
      if (c.text == "-1") {
        EXPECT_EQ(a.text, -1) << what;
      } else {
        EXPECT_EQ(a.text, static_cast<long>(c.text.size())) << what;
        // Compared inside EXPECT_TRUE, so a failure prints the case's name and not two texts of up
        // to 64 KiB.
        EXPECT_TRUE(a.inflated == c.text) << what;
      }
    }
  }
}

TEST(Bgzf, ABlockCutShortIsIncompleteAtEveryByte) {
  std::mt19937 random(17);
  // The third block has BC between two other subfields, so the cuts also fall inside subfields
  // before and after it.
  for (const std::string& block :
       {bgzfblock(""), bgzfblock(genome(random, 5000)),
        member("ACGT", subfield("XY", "abc") + subfield("BC", "@@") + subfield("ZZ", "12345"))}) {
    for (std::size_t n = 0; n < block.size(); ++n) {
      std::size_t size = 0;
      EXPECT_EQ(name(cgr::bgzf::blockat(bytesof(block), n, size)), std::string("incomplete"))
          << "cut at byte " << n << " of " << block.size();
    }
    // Uncut, the same bytes are a whole block, so it was the cut alone that made them incomplete.
    EXPECT_EQ(read(block).block, Block::whole);
  }
}

// A size in the block that says anything but the truth never gives a text:
// the reader says the block is incomplete or no BGZF block, or inflating it
// fails.
TEST(Bgzf, NoLyingSizeGivesAText) {
  std::mt19937 random(18);
  const std::string text = genome(random, 600);
  const std::string good = bgzfblock(text);
  // With 64 KiB of zeros behind the blocks, even the largest BSIZE ends within the bytes, so no
  // lie is turned down merely for want of data.
  const std::string after = bgzfblock(genome(random, 700)) + std::string(1 << 16, '\0');
  std::string sized = good + after;
  std::string lengthed = good;
  for (const cgr::bgzf::Engine engine : cgr::bgzf::engines()) {
    unsigned whole = 0;
    // Goes through every value two bytes can hold, leaving out the true one. Each lie overwrites
    // the one before it, so the strings need no restoring.
    for (std::uint32_t lie = 0; lie < (1 << 16); ++lie) {
      if (lie != good.size() - 1) {
        setle(sized, 16, lie, 2);
        const Answer a = read(sized, engine);
        if (a.block == Block::whole) ++whole;
        ASSERT_EQ(a.text, -1) << "BSIZE " << lie << ", " << enginename(engine);
      }
      if (lie != text.size()) {
        setle(lengthed, good.size() - 4, lie, 4);
        const Answer a = read(lengthed, engine);
        // Each ISIZE tried is below 64 KiB and so in range; blockat has to accept it, and the
        // inflater has to notice that the text is not that long.
        ASSERT_EQ(a.block, Block::whole) << "ISIZE " << lie << ", " << enginename(engine);
        ASSERT_EQ(a.text, -1) << "ISIZE " << lie << ", " << enginename(engine);
      }
    }
    // Some lies about BSIZE pass for whole blocks, and are caught inflating.
    EXPECT_GT(whole, 0u) << enginename(engine);
  }
}

// BGZF's sizes are for finding blocks; gzip reads a member without them. A
// file whose block lies about its size, or whose extra field is not BGZF's,
// is read as gzip reads it: the whole text, on one thread and on several,
// with nothing said.
TEST(Bgzf, AFileWithALyingBlockIsReadAsGzipReadsIt) {
  std::mt19937 random(19);
  const std::string text = ">lying\n" + lines(genome(random, 200000), 60);
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < text.size(); at += 20000) {
    blocks.push_back(bgzfblock(text.substr(at, 20000)));
  }
  blocks.push_back(bgzfblock(""));
  using Lie = std::function<void(std::string&)>;
  // Each lie changes only the extra field, at bytes 12 to 17 of a block, and leaves the deflate
  // data and trailer as they were. Byte 13 is the C of BC.
  const std::vector<std::pair<const char*, Lie>> lies = {
      {"BSIZE past the file's end", [](std::string& b) { setle(b, 16, 0xffff, 2); }},
      {"BSIZE short of the header and trailer", [](std::string& b) { setle(b, 16, 10, 2); }},
      {"BSIZE of a few bytes less", [](std::string& b) { setle(b, 16, le(b, 16, 2) - 3, 2); }},
      {"BSIZE of a few bytes more", [](std::string& b) { setle(b, 16, le(b, 16, 2) + 3, 2); }},
      {"BSIZE zero", [](std::string& b) { setle(b, 16, 0, 2); }},
      {"a subfield not BGZF's", [](std::string& b) { b[13] = 'D'; }},
  };
  TempFile plain(text);
  // Drawn once from the uncompressed text; the picture of every lying file must match it.
  const Screen want = plotfile(plain.path(), 1, 0);
  for (const auto& [what, lie] : lies) {
    // The first block, one in the middle and the last with text; the very last block is the empty
    // one.
    for (const std::size_t k : {std::size_t{0}, std::size_t{5}, blocks.size() - 2}) {
      std::string bytes;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string b = blocks[i];
        // Works on a copy, so the next round starts from true blocks again.
        if (i == k) lie(b);
        bytes += b;
      }
      const std::string where = std::string(what) + ", block " + std::to_string(k);
      std::string zlib;
      // Checks the test's own input first: zlib, which takes no notice of BSIZE, must get the
      // whole text from these bytes, or the comparisons below would prove nothing.
      ASSERT_TRUE(gzipwriter::inflatemembers(bytesof(bytes), bytes.size(), zlib)) << where;
      ASSERT_EQ(zlib, text) << where;
      TempFile file(bytes);
      const readback::Read r = readback::readfile(file.path());
      EXPECT_TRUE(r.text == textrules(text)) << where;
      EXPECT_EQ(r.stderrtext, "") << where;
      // GoogleTest allows one capture of stderr at a time, so each round must end its own, as the
      // last line does, before the next begins.
      testing::internal::CaptureStderr();
      expectsame(want, plotfile(file.path(), 4, 20000), where);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << where;
    }
  }
}

}  // namespace
