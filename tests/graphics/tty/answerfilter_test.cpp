#include "graphics/tty/answerfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using graphics::answerbound;
using graphics::AnswerFilter;
using namespace std::string_literals;

// What a filter let through and what it took for answers: each answer as
// its introducer, body and final byte, a long one as its introducer, first
// and final bytes after a '+'.
struct Filtered {
  std::string keys;
  std::vector<std::string> answers;
  bool operator==(const Filtered&) const = default;
  friend void PrintTo(const Filtered& f, std::ostream* os) {
    *os << "keys " << testing::PrintToString(f.keys) << " answers "
        << testing::PrintToString(f.answers);
  }
};

class Recorder {
 public:
  void take(std::string_view bytes) {
    filter_.take(bytes, got_.keys, [this](const AnswerFilter::Answer& a) {
      std::string s(1, a.introducer);
      if (a.toolong) {
        s += '+';
        if (a.first) s += a.first;
      } else {
        s += a.body;
      }
      if (a.final) s += a.final;
      got_.answers.push_back(s);
    });
  }
  AnswerFilter& filter() { return filter_; }
  Filtered& got() { return got_; }

 private:
  AnswerFilter filter_;
  Filtered got_;
};

// The bytes given whole, cut in two at every place, and a byte at a time:
// each way the same keys and answers.
void expectcutanywhere(const std::string& bytes, const Filtered& expected) {
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    Recorder r;
    r.take(std::string_view(bytes).substr(0, cut));
    r.take(std::string_view(bytes).substr(cut));
    EXPECT_EQ(r.got(), expected) << "cut at " << cut;
    EXPECT_FALSE(r.filter().holding()) << "cut at " << cut;
  }
  Recorder r;
  for (const char c : bytes) r.take(std::string_view(&c, 1));
  EXPECT_EQ(r.got(), expected) << "a byte at a time";
}

TEST(AnswerFilter, AnswersAndKeysApartWhereverTheBytesAreCut) {
  struct Case {
    const char* what;
    std::string bytes;
    Filtered expected;
  };
  const Case cases[] = {
      {"keys around the device attributes", "sam\x1b[?62;4cple.fa\r", {"sample.fa\r", {"[?62;4c"}}},
      {"kitty's answer", "\x1b_Gi=31;OK\x1b\\", {"", {"_Gi=31;OK"}}},
      {"the window's reports",
       "a\x1b[4;800;1200t\x1b[6;20;10tb",
       {"ab", {"[4;800;1200t", "[6;20;10t"}}},
      {"a cursor position", "\x1b[12;40Rx", {"x", {"[12;40R"}}},
      {"attributes without a marker, and the secondary ones",
       "\x1b[62;4c\x1b[>41;379;0c",
       {"", {"[62;4c", "[>41;379;0c"}}},
      {"any marked sequence", "\x1b[?2004;1$y", {"", {"[?2004;1$y"}}},
      {"an OSC ended by BEL, a DCS by ST",
       "a\x1b]11;rgb:0/0/0\x07"
       "b\x1bP>|xterm(379)\x1b\\c",
       {"abc", {"]11;rgb:0/0/0", "P>|xterm(379)"}}},
      {"cursor and function keys stay keys",
       "\x1b[A\x1b[1;5D\x1b[15~\x1b[3~\x1b[H\x1bOP",
       {"\x1b[A\x1b[1;5D\x1b[15~\x1b[3~\x1b[H\x1bOP", {}}},
      {"Esc with a key is Alt with it", "\x1bx\x1b\x1b", {"\x1bx\x1b\x1b", {}}},
      {"a control byte breaks a control sequence into keys", "\x1b[12\rx", {"\x1b[12\rx", {}}},
      {"an Esc inside a string cancels it and starts anew",
       "\x1b_Gi=31;O\x1b[?62;4c",
       {"", {"[?62;4c"}}},
      {"UTF-8, 8-bit and zero bytes are keys", "\xc3\xa9\x9b\x00z"s, {"\xc3\xa9\x9b\x00z"s, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectcutanywhere(c.bytes, c.expected);
  }
}

TEST(AnswerFilter, ASequenceCutShortEndsAtAPause) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string keys;  // after the pause and "ok" after it
  };
  const Case cases[] = {
      {"an Esc alone is the Esc key", "ab\x1b", "ab\x1bok"},
      {"the attributes cut short", "ab\x1b[?62;", "abok"},
      {"a control sequence begun", "\x1b[", "ok"},
      {"kitty's answer cut short", "\x1b_Gi=31;OK", "ok"},
      {"and cut at its terminator", "\x1b_Gi=31;OK\x1b", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    r.take(c.bytes);
    EXPECT_TRUE(r.filter().holding());
    EXPECT_EQ(r.filter().begun(), c.bytes.size() - c.bytes.find('\x1b'));
    r.filter().pause(r.got().keys);
    EXPECT_FALSE(r.filter().holding());
    r.take("ok");
    EXPECT_EQ(r.got().keys, c.keys);
    EXPECT_TRUE(r.got().answers.empty());
  }
}

TEST(AnswerFilter, WhatIsHeldGoesAsKeysOnceNoAnswerCanCome) {
  Recorder r;
  r.take("x\x1b[1;5");
  r.filter().release(r.got().keys);
  EXPECT_FALSE(r.filter().holding());
  EXPECT_EQ(r.got().keys, "x\x1b[1;5");
}

// Past the bound a sequence is dropped as it comes, to its end or a pause;
// the keys after it are keys again.
TEST(AnswerFilter, AnAnswerPastTheBoundIsDroppedToItsEnd) {
  const std::string mebibyte(1 << 20, ';');
  struct Case {
    const char* what;
    std::string bytes;
    bool pause;  // a pause comes after the bytes
    Filtered expected;
  };
  const Case cases[] = {
      {"attributes just within the bound",
       "\x1b[?" + std::string(answerbound - 3, '1') + "c",
       false,
       {"", {"[?" + std::string(answerbound - 3, '1') + "c"}}},
      {"attributes one byte past it",
       "\x1b[?" + std::string(answerbound - 2, '1') + "cname",
       false,
       {"name", {"[+?c"}}},
      {"attributes of a mebibyte", "\x1b[?62" + mebibyte + "4cname", false, {"name", {"[+?c"}}},
      {"a key sequence as long is no key", "\x1b[" + mebibyte + "Aname", false, {"name", {"[+;A"}}},
      {"attributes that never end", "k\x1b[?62" + mebibyte, true, {"kname", {}}},
      {"a string that never ends", "\x1b_G" + mebibyte + mebibyte, true, {"name", {}}},
      {"one ended", "\x1b_G" + mebibyte + "\x1b\\name", false, {"name", {"_+"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    // In reads of 4 KiB, as the terminal gives them.
    for (std::size_t at = 0; at < c.bytes.size(); at += 4096) {
      r.take(std::string_view(c.bytes).substr(at, 4096));
    }
    if (c.pause) {
      EXPECT_GT(r.filter().begun(), answerbound);
      // What was dropped is not held, to be given back.
      std::string released;
      AnswerFilter copy = r.filter();
      copy.release(released);
      EXPECT_EQ(released, "");
      r.filter().pause(r.got().keys);
      r.take("name");
    }
    EXPECT_EQ(r.got(), c.expected);
  }
}

}  // namespace
