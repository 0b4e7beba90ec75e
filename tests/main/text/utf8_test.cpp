#include "main/text/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct Read {
  std::uint32_t point;
  std::size_t length;
  bool valid;
  bool operator==(const Read&) const = default;
  friend void PrintTo(const Read& r, std::ostream* os) {
    *os << (r.valid ? "U+" : "no character, ") << std::hex << r.point << std::dec << ", "
        << r.length << " bytes";
  }
};

TEST(Utf8Decode, TheFirstCharacterAndItsLength) {
  struct Case {
    std::string text;
    Read expected;
  };
  const Case cases[] = {
      {"", {0, 0, false}},
      // One byte: ASCII, controls among it; what follows is not read.
      {"A\xc3\xa9", {'A', 1, true}},
      {std::string(1, '\0'), {0, 1, true}},
      {"\x7f", {0x7F, 1, true}},
      // Two, three and four bytes, at both ends of each length.
      {"\xc2\x80", {0x80, 2, true}},
      {"\xc3\xa9x", {0xE9, 2, true}},
      {"\xdf\xbf", {0x7FF, 2, true}},
      {"\xe0\xa0\x80", {0x800, 3, true}},
      {"\xe2\x82\xac", {0x20AC, 3, true}},
      {"\xef\xbf\xbf", {0xFFFF, 3, true}},
      {"\xf0\x90\x80\x80", {0x10000, 4, true}},
      {"\xf0\x9f\xa7\xac", {0x1F9EC, 4, true}},
      {"\xf4\x8f\xbf\xbf", {0x10FFFF, 4, true}},
      // Cut short, by the end of the text or by a byte that is no
      // continuation: the lead and the continuation bytes there are.
      {"\xc3", {0, 1, false}},
      {"\xc3x", {0, 1, false}},
      {"\xc3\xc3\xa9", {0, 1, false}},
      {"\xe2\x82", {0, 2, false}},
      {"\xe2\x82x", {0, 2, false}},
      {"\xe2x\x82", {0, 1, false}},
      {"\xf0\x9f\xa7", {0, 3, false}},
      {"\xf0\x9f\xa7\xc3\xa9", {0, 3, false}},
      // Bytes that start no character: one at a time.
      {"\x80", {0, 1, false}},
      {"\xbf\xbf", {0, 1, false}},
      {"\xf8\x88\x80\x80\x80", {0, 1, false}},
      {"\xff", {0, 1, false}},
      // The overlong leads: a character of one byte spelled in two is none,
      // and takes its continuation byte with it.
      {"\xc0\x80", {0, 2, false}},
      {"\xc1\xa9", {0, 2, false}},
      {"\xc1x", {0, 1, false}},
      // Longer sequences are read as spelled.
      {"\xe0\x83\xa9", {0xE9, 3, true}},
      {"\xed\xa0\x80", {0xD800, 3, true}},
  };
  for (const Case& c : cases) {
    const graphics::Utf8Character got = graphics::decodeutf8(c.text);
    EXPECT_EQ((Read{got.point, got.length, got.valid}), c.expected)
        << testing::PrintToString(c.text);
  }
}

}  // namespace
