// The gzip member header, read as gzip reads it: each flag's field passed
// over, the header CRC checked, reserved flags and wrong magic refused,
// and a header cut at every byte said to end; read byte by byte and parsed
// where it lies; by the reader alone, as zlib reads the same members, and
// by the program, on one thread and on several, where a member with that
// header follows another.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "main/stream/gzip/gzipframe.h"
#include "main/stream/source.h"
#include "support/gzipwriter.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/readback.h"
#include "support/tempfile.h"
#include "support/textrules.h"

namespace {

using cgr::gzipframe::Header;

constexpr std::uint8_t ftext = 1, fhcrc = 2, fextra = 4, fname = 8, fcomment = 16;

enum class Crc { right, wrong, wronghigh, fixedonly };

// A header with the given flags, each flagged field in its place, and the
// header CRC where FHCRC is set: right, or wrong in its low or high byte,
// or the CRC of the fixed ten bytes alone.
std::string header(std::uint8_t flags, const std::string& extra = "", const std::string& name = "",
                   const std::string& comment = "", Crc crc = Crc::right) {
  std::string h = "\x1f\x8b\x08";
  h += static_cast<char>(flags);
  gzipwriter::putle(h, 0x5f5e0f00, 4);  // the time
  h += std::string("\x00\x03", 2);      // extra flags, Unix
  if (flags & fextra) {
    gzipwriter::putle(h, static_cast<std::uint32_t>(extra.size()), 2);
    h += extra;
  }
  if (flags & fname) h += name + '\0';
  if (flags & fcomment) h += comment + '\0';
  if (flags & fhcrc) {
    const std::size_t over = crc == Crc::fixedonly ? 10 : h.size();
    std::uint32_t v =
        crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(over)) & 0xffff;
    if (crc == Crc::wrong) v ^= 0x01;
    if (crc == Crc::wronghigh) v ^= 0x100;
    gzipwriter::putle(h, v, 2);
  }
  return h;
}

std::string withbyte(std::string s, std::size_t at, std::uint8_t v) {
  s[at] = static_cast<char>(v);
  return s;
}

// What the reader says of bytes, and how many it took.
struct Read {
  Header header;
  std::size_t taken = 0;
};
Read readheader(const std::string& bytes, std::size_t n) {
  Read r{};
  r.header = cgr::gzipframe::readheader([&]() -> int {
    if (r.taken == n) return -1;
    return static_cast<std::uint8_t>(bytes[r.taken++]);
  });
  return r;
}

const char* name(Header h) {
  switch (h) {
    case Header::ok:
      return "ok";
    case Header::nomember:
      return "nomember";
    case Header::ended:
      return "ended";
    case Header::failed:
      return "failed";
  }
  return "?";
}

struct Case {
  const char* what;
  std::string header;
  Header want;
  // For a header that is no member's: the byte that shows it, before which
  // a header cut short has only ended.
  std::size_t tells = 0;
};

std::vector<Case> cases() {
  std::string bigextra;
  for (int i = 0; i < 300; ++i) bigextra += static_cast<char>(i % 7 == 0 ? 0 : i);
  const std::string bc = std::string("BC\x02\x00\x1b\x00", 6);
  const std::uint8_t all = ftext | fhcrc | fextra | fname | fcomment;
  const std::string good = header(0);
  return {
      {"no flags", header(0), Header::ok},
      {"FTEXT", header(ftext), Header::ok},
      {"FHCRC, right", header(fhcrc), Header::ok},
      {"FHCRC, wrong in its low byte", header(fhcrc, "", "", "", Crc::wrong), Header::failed},
      {"FHCRC, wrong in its high byte", header(fhcrc, "", "", "", Crc::wronghigh), Header::failed},
      {"FEXTRA", header(fextra, bc), Header::ok},
      {"FEXTRA, empty", header(fextra, ""), Header::ok},
      {"FEXTRA of 300 bytes, zero bytes among them", header(fextra, bigextra), Header::ok},
      {"FNAME", header(fname, "", "genome.fa"), Header::ok},
      {"FNAME, empty", header(fname, "", ""), Header::ok},
      {"FCOMMENT", header(fcomment, "", "", "from the sequencer"), Header::ok},
      {"FNAME and FCOMMENT", header(fname | fcomment, "", "genome.fa", "a comment"), Header::ok},
      {"every flag, the CRC right", header(all, bc, "genome.fa", "a comment"), Header::ok},
      {"every flag, the CRC wrong", header(all, bc, "genome.fa", "a comment", Crc::wrong),
       Header::failed},
      {"every flag, the CRC of the fixed header alone",
       header(all, bc, "genome.fa", "a comment", Crc::fixedonly), Header::failed},
      {"FHCRC and FNAME, the CRC of the fixed header alone",
       header(fhcrc | fname, "", "genome.fa", "", Crc::fixedonly), Header::failed},
      {"reserved flag 0x20", header(0x20), Header::nomember, 3},
      {"reserved flag 0x40", header(0x40), Header::nomember, 3},
      {"reserved flag 0x80", header(0x80), Header::nomember, 3},
      {"every reserved flag and every other", header(0xff, bc, "n", "c"), Header::nomember, 3},
      {"a wrong first magic byte", withbyte(good, 0, 0x1e), Header::nomember, 0},
      {"a wrong second magic byte", withbyte(good, 1, 0x8c), Header::nomember, 1},
      {"method 7", withbyte(good, 2, 7), Header::nomember, 2},
      {"method 0", withbyte(good, 2, 0), Header::nomember, 2},
      {"a zero byte", std::string(1, '\0'), Header::nomember, 0},
  };
}

TEST(GzipHeader, EachFlagsFieldIsReadAsGzipReadsIt) {
  const std::string text = "ACGT\n";
  const std::string body = gzipwriter::member(text).substr(10);  // deflate data and trailer
  for (const Case& c : cases()) {
    // The whole header, and the member's deflate data after it.
    const std::string bytes = c.header + body;
    const Read r = readheader(bytes, bytes.size());
    EXPECT_EQ(name(r.header), std::string(name(c.want))) << c.what;
    // The data's first byte is left to be inflated.
    if (c.want == Header::ok) {
      EXPECT_EQ(r.taken, c.header.size()) << c.what;
    }
    // zlib takes the member whole where the header is ok, and no other.
    std::string inflated;
    const bool whole = gzipwriter::inflatemembers(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), inflated);
    EXPECT_EQ(whole, c.want == Header::ok) << c.what << ", by zlib";
  }
}

TEST(GzipHeader, AHeaderCutAtEveryByteHasEnded) {
  for (const Case& c : cases()) {
    for (std::size_t n = 0; n < c.header.size(); ++n) {
      const Header want =
          c.want == Header::nomember && n > c.tells ? Header::nomember : Header::ended;
      EXPECT_EQ(name(readheader(c.header, n).header), std::string(name(want)))
          << c.what << ", cut at byte " << n << " of " << c.header.size();
    }
  }
}

// Parsed where it lies, a header cut at every byte and whole, with a
// member's data after it, says what it says read byte by byte, and ends
// where that reading ends.
TEST(GzipHeader, AHeaderParsedWhereItLiesIsReadAsByteByByte) {
  const std::string body = gzipwriter::member("ACGT\n").substr(10);
  for (const Case& c : cases()) {
    const std::string bytes = c.header + body;
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      const Read r = readheader(bytes, n);
      std::size_t looked = 0;
      const Header parsed = cgr::gzipframe::parseheader(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), n, looked);
      const std::string what = std::string(c.what) + ", " + std::to_string(n) + " bytes";
      EXPECT_EQ(name(parsed), std::string(name(r.header))) << what;
      if (parsed == Header::ok) {
        EXPECT_EQ(looked, r.taken) << what;
      }
      EXPECT_LE(looked, n) << what;
    }
  }
}

// The program meets each header after a first member, and as the first
// where it is a member's: the text before it, then its own where it is ok,
// and where not, the line that says why and where; alike on one thread and
// on several, where the member is cut into chunks and its header read where
// a chunk starts.
TEST(GzipHeader, TheProgramReadsEachHeaderAsGzipDoes) {
  std::mt19937 random(1952);
  const std::string first = ">flags\n" + lines(genome(random, 100000), 60);
  const std::string second = lines(genome(random, 30000), 60);
  const std::string firstgz = gzipwriter::member(first);
  const std::string body = gzipwriter::member(second).substr(10);
  for (const Case& c : cases()) {
    for (const bool alone : {false, true}) {
      if (alone && c.want == Header::nomember) continue;
      const std::string before = alone ? "" : firstgz;
      const std::string bytes = before + c.header + body;
      const std::string what = std::string(c.what) + (alone ? ", the first member" : "");
      TempFile file(bytes);
      const readback::Read r = readback::readfile(file.path());
      const std::string at = " at byte " + std::to_string(before.size()) + " of the file, after ";
      const std::string prefix = "cgr: " + std::string(file.path()) + ": the compressed data ";
      if (c.want == Header::ok) {
        EXPECT_TRUE(r.text == textrules(alone ? second : first + second)) << what;
        EXPECT_EQ(r.stderrtext, "") << what;
      } else {
        EXPECT_TRUE(r.text == textrules(alone ? "" : first)) << what;
        const std::string line =
            prefix +
            (c.want == Header::failed ? "has a member header that fails its check"
                                      : "holds bytes that are no gzip member") +
            at;
        EXPECT_EQ(r.stderrtext.substr(0, line.size()), line) << what << ": " << r.stderrtext;
      }
      // Alike on several threads, in chunks.
      TempFile plain(r.text);
      const Screen want = plotfile(plain.path(), 1, 0);
      cgr::ReadOptions read = testreadoptions();
      read.gzipchunkbytes = 20000;
      testing::internal::CaptureStderr();
      const Screen many = plotfile(file.path(), 4, 30000, read);
      const std::string err = testing::internal::GetCapturedStderr();
      expectsame(want, many, what);
      EXPECT_EQ(err, r.stderrtext) << what;
    }
  }
}

}  // namespace
