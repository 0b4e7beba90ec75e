#include "graphics/tty/terminalkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The codes one key's bytes give: the first as returned, then what was
// queued after it; and how many of the bytes the key took.
struct Decoded {
  std::vector<int> codes;
  std::size_t taken;
  bool operator==(const Decoded&) const = default;
  friend void PrintTo(const Decoded& d, std::ostream* os) {
    *os << "codes " << testing::PrintToString(d.codes) << ", " << d.taken << " bytes taken";
  }
};

Decoded decode(const std::string& bytes) {
  std::size_t at = 1;
  const auto next = [&](int) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1;
  };
  graphics::KeyQueue keys;
  Decoded d{{graphics::terminalkey(static_cast<unsigned char>(bytes[0]), next, keys)}, 0};
  while (!keys.empty()) d.codes.push_back(keys.pop());
  d.taken = at;
  return d;
}

TEST(TerminalKeys, SequencesAsPcKeyCodes) {
  struct Case {
    std::string bytes;
    Decoded expected;
  };
  const Case cases[] = {
      {"x", {{'x'}, 1}},
      {"\r", {{13}, 1}},
      {"\x7f", {{8}, 1}},
      {"\x03", {{3}, 1}},
      {"\x1b", {{27}, 1}},
      // Esc with a letter or digit is Alt with that key; with anything else
      // it is Esc and then that key.
      {"\x1bx", {{0, 45}, 2}},
      {"\x1bX", {{0, 45}, 2}},
      {"\x1b"
       "1",
       {{0, 120}, 2}},
      {"\x1b"
       "0",
       {{0, 129}, 2}},
      {"\x1b-", {{0, 130}, 2}},
      {"\x1b!", {{27, '!'}, 2}},
      {"\x1b\x1b", {{27, 27}, 2}},
      // Cursor and function keys in the forms terminals send them.
      {"\x1b[A", {{0, 72}, 3}},
      {"\x1bOA", {{0, 72}, 3}},
      {"\x1b[B", {{0, 80}, 3}},
      {"\x1b[C", {{0, 77}, 3}},
      {"\x1b[D", {{0, 75}, 3}},
      {"\x1b[H", {{0, 71}, 3}},
      {"\x1b[F", {{0, 79}, 3}},
      {"\x1bOP", {{0, 59}, 3}},
      {"\x1bOS", {{0, 62}, 3}},
      {"\x1b[1~", {{0, 71}, 4}},
      {"\x1b[2~", {{0, 82}, 4}},
      {"\x1b[3~", {{0, 83}, 4}},
      {"\x1b[4~", {{0, 79}, 4}},
      {"\x1b[5~", {{0, 73}, 4}},
      {"\x1b[6~", {{0, 81}, 4}},
      {"\x1b[15~", {{0, 63}, 5}},
      {"\x1b[21~", {{0, 68}, 5}},
      {"\x1b[23~", {{0, 133}, 5}},
      {"\x1b[24~", {{0, 134}, 5}},
      // With modifiers the key is still that key.
      {"\x1b[1;5A", {{0, 72}, 6}},
      {"\x1b[3;2~", {{0, 83}, 6}},
      // A sequence nobody knows is a function key without a scan code, and
      // takes its bytes with it.
      {"\x1b[99~", {{0}, 5}},
      {"\x1b[Z", {{0}, 3}},
      // UTF-8 for U+00A0..U+00FF: the code page's character.
      {"\xc3\xa9", {{130}, 2}},
      {"\xc2\xa3", {{156}, 2}},
      {"\xc3\x97", {{0}, 2}},  // the multiplication sign: none in the code page
      {"\xc2\x85", {{0}, 2}},  // a C1 control
      // A byte that does not go on the character is a key of its own.
      {"\xc3\xc3", {{0xc3, 0xc3}, 2}},
      {"\xc3"
       "a",
       {{0xc3, 'a'}, 2}},
      {"\xc3", {{0xc3}, 1}},
      {"\xe9", {{0xe9}, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

}  // namespace
