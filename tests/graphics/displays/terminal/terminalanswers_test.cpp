#include "graphics/displays/terminal/terminalanswers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using graphics::parseterminalanswers;
using graphics::TerminalAnswers;
using namespace std::string_literals;

// What a parse found, in a form a failure prints whole.
struct Found {
  bool attributes;
  bool sixel;
  bool kitty;
  int textwidth, textheight, cellwidth, cellheight;
  std::string typed;
  bool operator==(const Found&) const = default;
  friend void PrintTo(const Found& f, std::ostream* os) {
    *os << "attributes " << f.attributes << " sixel " << f.sixel << " kitty " << f.kitty << " text "
        << f.textwidth << "x" << f.textheight << " cell " << f.cellwidth << "x" << f.cellheight
        << " typed " << testing::PrintToString(f.typed);
  }
};

Found found(const std::string& bytes) {
  const TerminalAnswers a = parseterminalanswers(bytes);
  return {a.attributes, a.sixel,     a.kitty,      a.textwidth,
          a.textheight, a.cellwidth, a.cellheight, a.typed};
}

TEST(TerminalAnswers, DeviceAttributesBySixelAttribute) {
  struct Case {
    std::string bytes;
    bool attributes;
    bool sixel;
  };
  const Case cases[] = {
      {"\x1b[?62;4c", true, true},
      {"\x1b[?62;4;22c", true, true},
      {"\x1b[?4c", true, true},
      {"\x1b[?64;1;2;6;9;15;18;21;22;4c", true, true},
      // 4 only as a whole number of its own.
      {"\x1b[?62;14c", true, false},
      {"\x1b[?62;42;22c", true, false},
      {"\x1b[?62;40c", true, false},
      {"\x1b[?1;2c", true, false},
      {"\x1b[?62c", true, false},
      {"\x1b[?c", true, false},
      // Empty fields are no number; a leading zero still is.
      {"\x1b[?62;;4c", true, true},
      {"\x1b[?62;04c", true, true},
      // Not the form: another marker, sub-parameters, no marker at all.
      {"\x1b[>1;4;0c", false, false},
      {"\x1b[?62:4c", false, false},
      {"\x1b[?62;4$c", false, false},
      {"\x1b[62;4c", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const TerminalAnswers a = parseterminalanswers(c.bytes);
    EXPECT_EQ(a.attributes, c.attributes);
    EXPECT_EQ(a.sixel, c.sixel);
  }
}

TEST(TerminalAnswers, KittyOnlyForOurQueryAnsweredOk) {
  struct Case {
    std::string bytes;
    bool kitty;
  };
  const Case cases[] = {
      {"\x1b_Gi=31;OK\x1b\\", true},
      {"\x1b_Gi=31,p=0;OK\x1b\\", true},
      {"\x1b_Gp=0,i=31;OK\x1b\\", true},
      {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", false},
      {"\x1b_Gi=31;OKAY\x1b\\", false},
      {"\x1b_Gi=310;OK\x1b\\", false},
      {"\x1b_Gi=3;OK\x1b\\", false},
      {"\x1b_Gi=31\x1b\\", false},
      {"\x1b_Hi=31;OK\x1b\\", false},
      // Unfinished: the answer is not in yet.
      {"\x1b_Gi=31;OK", false},
      {"\x1b_Gi=31;OK\x1b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(parseterminalanswers(c.bytes).kitty, c.kitty);
  }
}

TEST(TerminalAnswers, AnswersAndKeysApart) {
  struct Case {
    const char* what;
    std::string bytes;
    Found expected;
  };
  const Case cases[] = {
      {"a kitty terminal",
       "\x1b_Gi=31;OK\x1b\\\x1b[4;800;1200t\x1b[6;20;10t\x1b[?62;c",
       {true, false, true, 1200, 800, 10, 20, ""}},
      {"keys typed before, between and after the answers",
       "sam\x1b[?62;4cple.fa\r",
       {true, true, false, 0, 0, 0, 0, "sample.fa\r"}},
      {"cursor and function keys are keys",
       "\x1b[A\x1b[15~\x1bOP\x1bx",
       {false, false, false, 0, 0, 0, 0, "\x1b[A\x1b[15~\x1bOP\x1bx"}},
      {"other answers are no keys",
       "a\x1bP>|xterm(379)\x1b\\b\x1b]11;rgb:0/0/0\x07"
       "c\x1b[>41;379;0c\x1b[8;24;80t",
       {false, false, false, 0, 0, 0, 0, "abc"}},
      {"a cursor position and attributes without a marker are no keys either",
       "a\x1b[12;40Rb\x1b[62;4cc",
       {false, false, false, 0, 0, 0, 0, "abc"}},
      {"window reports with the wrong number of fields",
       "\x1b[4;800t\x1b[6;20;10;1t\x1b[5;1;2t",
       {false, false, false, 0, 0, 0, 0, ""}},
      {"numbers held at their bound",
       "\x1b[4;99999999999999999999;7t",
       {false, false, false, 7, 99999, 0, 0, ""}},
      {"an unfinished sequence at the end is left out",
       "ab\x1b[?62;",
       {false, false, false, 0, 0, 0, 0, "ab"}},
      {"a lone Esc at the end too", "ab\x1b", {false, false, false, 0, 0, 0, 0, "ab"}},
      {"a control byte breaks a control sequence into keys",
       "\x1b[12\rx",
       {false, false, false, 0, 0, 0, 0, "\x1b[12\rx"}},
      {"an Esc inside a string cancels it",
       "\x1b_Gi=31;O\x1b[?62;4c",
       {true, true, false, 0, 0, 0, 0, ""}},
      {"UTF-8 and 8-bit bytes are characters",
       "\xc3\xa9\x9b\x9c",
       {false, false, false, 0, 0, 0, 0, "\xc3\xa9\x9b\x9c"}},
      {"zero bytes are kept", "a\0b"s, {false, false, false, 0, 0, 0, 0, "a\0b"s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(found(c.bytes), c.expected);
  }
}

// An answer the time-out cut short is no key, but where more of it may
// come it is kept apart, from its Esc on, for whoever reads what follows.
TEST(TerminalAnswers, TheSequenceLeftUnfinishedIsKeptApart) {
  struct Case {
    std::string bytes;
    std::string typed;
    std::string unfinished;
  };
  const Case cases[] = {
      {"ab", "ab", ""},
      {"ab\x1b", "ab", "\x1b"},
      {"ab\x1b[?62;", "ab", "\x1b[?62;"},
      {"\x1b_Gi=31;OK\x1b\\x\x1b_Gi=31;OK\x1b", "x", "\x1b_Gi=31;OK\x1b"},
      {"\x1b_Gi=31;O\x1b[?6", "", "\x1b[?6"},
      {"\x1b[?62;c", "", ""},
      {"\x1b[?" + std::string(5000, '1'), "", "\x1b[?" + std::string(5000, '1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const TerminalAnswers a = parseterminalanswers(c.bytes);
    EXPECT_EQ(a.typed, c.typed);
    EXPECT_EQ(a.unfinished, c.unfinished);
  }
}

}  // namespace
