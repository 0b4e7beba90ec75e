#include "graphics/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/fonts/bitmapfont.h"
#include "graphics/tty/answerfilter.h"
#include "support/memoryscreen.h"
#include "support/tempfile.h"

namespace {

using graphics::LineRead;

// Standard input replaced by a file of given bytes for one test.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& bytes) : file_(bytes) {
    saved_ = ::dup(STDIN_FILENO);
    const int fd = ::open(file_.path(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  TempFile file_;
  int saved_;
};

TEST(Console, ReadsTheReplyUnderTheTextRules) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string input;
    LineRead result;
    std::string line;
    int nextkey;  // what getch gives afterwards, with no keyboard on the display
  };
  const Case cases[] = {
      {"plain name", "lambda.fa\n", LineRead::ok, "lambda.fa", 0},
      {"typed CRLF", "lambda.fa\r\n", LineRead::ok, "lambda.fa", 0},
      {"blanks kept", " a b \n", LineRead::ok, " a b ", 0},
      {"empty reply", "\n", LineRead::ok, "", 0},
      {"next byte is the key", "x.fa\nq", LineRead::ok, "x.fa", 'q'},
      {"key may be a line end", "x.fa\n\r", LineRead::ok, "x.fa", '\r'},
      {"input ends without a line feed", "x.fa", LineRead::ok, "x.fa", 0},
      {"input ends at once", "", LineRead::ended, "", 0},
      {"Ctrl-Z at the start",
       "\x1a"
       "abc\nq",
       LineRead::ended, "", 0},
      {"Ctrl-Z ends the input for good",
       "ab\x1a"
       "cd\nq",
       LineRead::ok, "ab", 0},
      {"zero byte in the name", "a\0b\nq"s, LineRead::toolong, "ab", 'q'},
      {"longer than the limit", std::string(40, 'n') + "\nq", LineRead::toolong,
       std::string(32, 'n'), 'q'},
      {"exactly the limit", std::string(32, 'n') + "\n", LineRead::ok, std::string(32, 'n'), 0},
  };
  for (const Case& c : cases) {
    MemoryScreen screen;
    StdinFrom input(c.input);
    std::string line;
    EXPECT_EQ(graphics::consolereadline(line, 32), c.result) << c.what;
    if (c.result != LineRead::ended) {
      EXPECT_EQ(line, c.line) << c.what;
    }
    EXPECT_EQ(getch(), c.nextkey) << c.what;
  }
}

// Standard output into a file for one test; what was written, after.
class StdoutTo {
 public:
  StdoutTo() : file_("") {
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(file_.path(), O_WRONLY | O_TRUNC);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutTo() { restore(); }
  std::string written() {
    restore();
    std::ifstream in(file_.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  TempFile file_;
  int saved_;
};

TEST(Console, KeysTypedAheadBeginTheReply) {
  struct Case {
    const char* what;
    std::string keys;
    std::size_t echoed;  // how many the terminal echoed as they were typed
    std::string input;   // standard input after them
    std::string line;
    std::string echo;  // what the reply echoes for them
    int nextkey;
  };
  const Case cases[] = {
      {"a name begun ahead", "sam", 0, "ple.fa\n", "sample.fa", "sam", 0},
      {"only the part the terminal did not echo", "sample", 3, ".fa\n", "sample.fa", "ple", 0},
      {"none echoed where the terminal echoes nothing", "sam", std::string::npos, "ple\n", "sample",
       "", 0},
      {"Enter ends the line, the rest are keys", "a.fa\rq", 0, "", "a.fa", "a.fa\r\nq", 'q'},
      {"Backspace takes back a byte and its echo", "samx\x7f\x7fm\bmple\r", 0, "", "sample",
       "samx\b \b\b \bm\b \bmple\r\n", 0},
      {"and nothing of an echo the terminal made", "sam\x7fm", 3, "\n", "sam", "m", 0},
      {"and both cells of a ^X", "a\x01\x7f\r", 0, "", "a", "a^A\b \b\b \b\r\n", 0},
      {"but not past a line end",
       "a\r\x7f"
       "b\r",
       0, "", "a", "a\r\nb\r\n", 'b'},
      {"control keys echo as ^X", "\x1b[Ax\r", 0, "", "\x1b[Ax", "^[[Ax\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryScreen screen;
    StdinFrom input(c.input);
    screen.display().typed = {c.keys, c.echoed, false, ""};
    std::string line;
    std::string echo;
    {
      StdoutTo output;
      EXPECT_EQ(graphics::consolereadline(line, 100), LineRead::ok);
      echo = output.written();
    }
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(getch(), c.nextkey);
  }
}

// While the terminal may still answer what it was asked at open, the
// console reads the reply itself: the answers, wherever they come, are
// neither in the reply nor echoed, and the keys edit it as the terminal's
// own line editing would (here, with standard input no terminal, its usual
// keys: DEL, Ctrl-U, Ctrl-W, Ctrl-D).
struct Pending {
  const char* what;
  std::string ahead;  // keys typed while the terminal was asked
  std::size_t shown;  // how many of them the terminal echoed
  std::string begun;  // an answer the wait cut short
  std::string input;  // standard input after them
  LineRead result;
  std::string line;
  std::string echo;
  int nextkey;
};

const std::string mebibyte(1 << 20, ';');

const Pending pendingcases[] = {
    {"answers late, before the name", "", 0, "",
     "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;clambda.fa\rq", LineRead::ok, "lambda.fa",
     "lambda.fa\r\n", 'q'},
    {"answers in the middle of the name, begun ahead", "lam", 0, "",
     "bd\x1b[4;800;1200t\x1b[?62;4ca.fa\r", LineRead::ok, "lambda.fa", "lambda.fa\r\n", 0},
    {"the keys the terminal echoed are not echoed again", "lam", 3, "", "bda.fa\r", LineRead::ok,
     "lambda.fa", "bda.fa\r\n", 0},
    {"the rest of an answer the wait cut short", "", 0, "\x1b[?62", ";4cx.fa\r", LineRead::ok,
     "x.fa", "x.fa\r\n", 0},
    {"answers after the name are no key", "", 0, "", "x.fa\r\x1b[12;1R\x1b[?62;ck", LineRead::ok,
     "x.fa", "x.fa\r\n", 'k'},
    {"once the attributes' answer is in, no more are looked for", "", 0, "",
     "x.fa\r\x1b[?62;c\x1b[12;1R", LineRead::ok, "x.fa", "x.fa\r\n", 27},
    {"cursor keys stay in the name, as the terminal gives them", "", 0, "", "a\x1b[Db\x1b[3~\r",
     LineRead::ok, "a\x1b[Db\x1b[3~", "a^[[Db^[[3~\r\n", 0},
    {"an answer of a mebibyte", "", 0, "", "\x1b[?62" + mebibyte + "cx.fa\r", LineRead::ok, "x.fa",
     "x.fa\r\n", 0},
    {"one begun ahead, past the bound", "", 0, "\x1b[?" + std::string(5000, '6'),
     mebibyte + "4cx.fa\rz", LineRead::ok, "x.fa", "x.fa\r\n", 'z'},
    {"one that never ends, to the end of the input", "", 0, "", "ab\x1b[?62" + mebibyte,
     LineRead::ok, "ab", "ab", 0},
    {"Backspace takes back a character and its echo", "", 0, "", "samx\x7fple\bx\r", LineRead::ok,
     "samplx", "samx\b \bple\b \bx\r\n", 0},
    {"both cells of a ^X", "", 0, "", "a\x01\x7f\r", LineRead::ok, "a", "a^A\b \b\b \b\r\n", 0},
    {"a UTF-8 character whole", "", 0, "",
     "g\xc3\xa9\x7f"
     "e\r",
     LineRead::ok, "ge", "g\xc3\xa9\b \be\r\n", 0},
    {"Ctrl-U takes back the line", "ab", 0, "", "c\x15x\r", LineRead::ok, "x",
     "abc\b \b\b \b\b \bx\r\n", 0},
    {"Ctrl-W back over what is no word's, then the word", "", 0, "", "dir/file.fa\x17\x17x\r",
     LineRead::ok, "dir/x", "dir/file.fa\b \b\b \b\b \b\b \b\b \b\b \b\b \bx\r\n", 0},
    {"Ctrl-D at the start ends the input", "", 0, "", "\x04name\r", LineRead::ended, "", "", 0},
    {"and elsewhere does nothing", "", 0, "",
     "ab\x04"
     "c\r",
     LineRead::ok, "abc", "abc\r\n", 0},
    {"longer than the limit", "", 0, "", std::string(13, 'n') + "\r", LineRead::toolong, "", "", 0},
    {"a line end typed ahead ends it", "a.fa\rq", 0, "", "", LineRead::ok, "a.fa", "a.fa\r\n", 'q'},
};

TEST(Console, WhileTheTerminalMayStillAnswerItsAnswersStayOutOfTheReply) {
  for (const Pending& c : pendingcases) {
    SCOPED_TRACE(c.what);
    MemoryScreen screen;
    StdinFrom input(c.input);
    screen.display().typed = {c.ahead, c.shown, true, c.begun};
    std::string line;
    std::string echo;
    LineRead result;
    {
      StdoutTo output;
      result = graphics::consolereadline(line, 12);
      echo = output.written();
    }
    EXPECT_EQ(result, c.result);
    if (c.result == LineRead::ok) {
      EXPECT_EQ(line, c.line);
    }
    if (c.result != LineRead::toolong) {
      EXPECT_EQ(echo, c.echo);
    }
    EXPECT_EQ(getch(), c.nextkey);
  }
}

// Standard input a pipe that gets the bytes in two writes, pausems apart.
class StdinInTwo {
 public:
  StdinInTwo(std::string first, std::string second, int pausems = 5) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    writer_ =
        std::thread([in = fds[1], first = std::move(first), second = std::move(second), pausems] {
          const auto put = [in](const std::string& bytes) {
            if (!bytes.empty() && ::write(in, bytes.data(), bytes.size()) < 0) std::abort();
          };
          put(first);
          std::this_thread::sleep_for(std::chrono::milliseconds(pausems));
          put(second);
          ::close(in);
        });
  }
  ~StdinInTwo() {
    writer_.join();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
  std::thread writer_;
};

// The same, with standard input cut in two anywhere: however the answers
// and the keys come apart, the reply and the key after it are the same.
TEST(Console, TheAnswersAreKeptOutWhereverTheInputIsCut) {
  for (const Pending& c : pendingcases) {
    if (c.input.size() > 64) continue;
    SCOPED_TRACE(c.what);
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      SCOPED_TRACE(cut);
      MemoryScreen screen;
      StdinInTwo input(c.input.substr(0, cut), c.input.substr(cut));
      screen.display().typed = {c.ahead, c.shown, true, c.begun};
      std::string line;
      LineRead result;
      {
        StdoutTo output;
        result = graphics::consolereadline(line, 12);
      }
      EXPECT_EQ(result, c.result);
      if (c.result == LineRead::ok) {
        EXPECT_EQ(line, c.line);
      }
      EXPECT_EQ(getch(), c.nextkey);
    }
  }
}

// A sequence whose bytes stop for a while was cut short: what follows the
// pause is keys again, and an Esc alone before it is the Esc key.
TEST(Console, APauseEndsASequenceCutShort) {
  struct Case {
    const char* what;
    std::string before;  // the pause after it
    std::string after;
    std::string line;
    int nextkey;
  };
  const Case cases[] = {
      {"the attributes cut short, then the name", "\x1b[?62;", "lambda.fa\r", "lambda.fa", 0},
      {"kitty's answer cut short", "\x1b_Gi=31;O", "x.fa\rk", "x.fa", 'k'},
      {"an Esc alone in the final wait", "x.fa\r\x1b", "", "x.fa", 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryScreen screen;
    StdinInTwo input(c.before, c.after, 2 * graphics::answerpausems);
    screen.display().typed = {"", 0, true, ""};
    std::string line;
    {
      StdoutTo output;
      EXPECT_EQ(graphics::consolereadline(line, 12), LineRead::ok);
    }
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(getch(), c.nextkey);
  }
}

TEST(Console, KeysComeFromInputFirstThenTheDisplay) {
  MemoryScreen screen;
  screen.display().keyboard = true;
  StdinFrom input("name\nab");
  std::string line;
  ASSERT_EQ(graphics::consolereadline(line, 100), LineRead::ok);
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 'b');
  screen.display().keystogive = {0, 59, 27};
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 59);
  EXPECT_EQ(getch(), 27);
}

// The display's own keyboard is a console too: what is typed there is the
// reply, echoed on the screen, with Backspace; here standard input has
// ended, as it has for a program started from a desktop's menu.
TEST(Console, KeysTypedOnTheDisplayAreTheReply) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    LineRead result;
    std::string line;
    std::string shown;  // after the prompt
  };
  const Case cases[] = {
      {"letters and Enter", {'a', 'b', 'c', 13}, LineRead::ok, "abc", "abc"},
      {"Backspace takes the last back", {'a', 'b', 8, 'c', 13}, LineRead::ok, "ac", "ac"},
      {"Backspace at the start", {8, 8, 'a', 13}, LineRead::ok, "a", "a"},
      {"function and Alt keys type nothing",
       {'x', 0, 59, 0, 45, 'y', 13},
       LineRead::ok,
       "xy",
       "xy"},
      {"control keys type nothing", {'x', 27, 9, 1, 'y', 13}, LineRead::ok, "xy", "xy"},
      {"Enter alone", {13}, LineRead::ok, "", ""},
      {"a code page character is the name's UTF-8",
       {130, 'x', 13},
       LineRead::ok,
       "\xc3\xa9x",
       "\x82x"},
      {"longer than the limit", {'a', 'b', 'c', 'd', 'e', 13}, LineRead::toolong, "", "abcde"},
      {"back within the limit", {'a', 'b', 'c', 'd', 'e', 8, 8, 13}, LineRead::ok, "abc", "abc"},
      {"the keys after Enter wait for getch", {'n', 13, 'k'}, LineRead::ok, "n", "n"},
  };
  for (const Case& c : cases) {
    MemoryScreen screen;
    screen.display().keyboard = true;
    screen.display().keystogive = c.keys;
    StdinFrom input("");
    graphics::consolewrite("\n Enter:");
    std::string line;
    EXPECT_EQ(graphics::consolereadline(line, 3), c.result) << c.what;
    if (c.result == LineRead::ok) {
      EXPECT_EQ(line, c.line) << c.what;
    }
    auto expected = std::make_unique<graphics::Framebuffer>();
    graphics::drawbitmaptext(*expected, 0, 8, (" Enter:" + c.shown).c_str(), 1, 7);
    EXPECT_TRUE(graphics::state.framebuffer.pixels == expected->pixels) << c.what;
    if (c.keys.back() == 'k') {
      EXPECT_EQ(getch(), 'k') << c.what;
    }
  }
}

// A line that standard input completes first is the reply; what was typed
// on the display meanwhile goes from the screen again.
TEST(Console, ALineFromStandardInputWinsOverOneHalfTyped) {
  MemoryScreen screen;
  screen.display().keyboard = true;
  // Standard input is a pipe whose line comes only after a while.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  screen.display().keystogive = {'z', 'z'};
  std::thread writer([in = fds[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::write(in, "name\nq", 6), 6);
    ::close(in);
  });
  graphics::consolewrite("\n Enter:");
  std::string line;
  EXPECT_EQ(graphics::consolereadline(line, 100), LineRead::ok);
  writer.join();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(line, "name");
  auto expected = std::make_unique<graphics::Framebuffer>();
  graphics::drawbitmaptext(*expected, 0, 8, " Enter:name", 1, 7);
  EXPECT_TRUE(graphics::state.framebuffer.pixels == expected->pixels);
}

TEST(Console, TextIsMirroredInTheBuiltInFontFromTheSecondRow) {
  MemoryScreen screen;
  StdinFrom input("genome.fa\n");
  graphics::consolewrite("\n Enter:");
  std::string line;
  ASSERT_EQ(graphics::consolereadline(line, 100), LineRead::ok);
  auto expected = std::make_unique<graphics::Framebuffer>();
  graphics::drawbitmaptext(*expected, 0, 8, " Enter:genome.fa", 1, 7);
  EXPECT_EQ(graphics::state.framebuffer.pixels, expected->pixels);
}

// Where the reply came from is known, for a word in the window to answer a
// name typed there: the window only when its line was the one finished.
TEST(Console, KnowsWhetherTheReplyWasTypedInTheWindow) {
  struct Case {
    const char* what;
    bool keyboard;
    std::vector<int> keys;
    std::string input;
    bool inwindow;
  };
  const Case cases[] = {
      {"typed in the window", true, {'a', 13}, "", true},
      {"Enter alone in the window", true, {13}, "", true},
      {"longer than the limit in the window", true, {'a', 'b', 'c', 'd', 13}, "", true},
      {"from standard input, with a window", true, {}, "a.fa\n", false},
      {"from standard input, the window's line unfinished", true, {'z'}, "a.fa\n", false},
      {"from standard input, no window", false, {}, "a.fa\n", false},
      {"standard input ended, no window", false, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryScreen screen;
    screen.display().keyboard = c.keyboard;
    screen.display().keystogive = c.keys;
    StdinFrom input(c.input);
    std::string line;
    graphics::consolereadline(line, 3);
    EXPECT_EQ(graphics::consolerepliedinwindow(), c.inwindow);
  }
  // A later reply from standard input is not the window's: standard input
  // is a pipe whose line comes after the window's.
  MemoryScreen screen;
  screen.display().keyboard = true;
  screen.display().keystogive = {'a', 13};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  std::string line;
  EXPECT_EQ(graphics::consolereadline(line, 3), LineRead::ok);
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(graphics::consolerepliedinwindow());
  EXPECT_EQ(::write(fds[1], "b\n", 2), 2);
  ::close(fds[1]);
  EXPECT_EQ(graphics::consolereadline(line, 3), LineRead::ok);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(graphics::consolerepliedinwindow());
}

// A word for the window goes on the screen below the reply, in the code
// page's characters, and never to standard output.
TEST(Console, ShowsAWordOnTheScreenAlone) {
  struct Case {
    const char* what;
    std::string text;   // UTF-8
    std::string shown;  // code page 437
  };
  const Case cases[] = {
      {"ASCII as it is", "cgr: cannot open x.fa", "cgr: cannot open x.fa"},
      {"Latin-1 letters as the code page has them", "s\xc3\xa9q \xc3\x85 \xc3\x9f \xc2\xb5",
       "s\x82q \x8f \xe1 \xe6"},
      {"no-break space",
       "a\xc2\xa0"
       "b",
       "a\xff"
       "b"},
      {"Latin-1 signs the code page lacks", "\xc2\xa9 \xc3\x90", "? ?"},
      {"characters beyond Latin-1", "\xe2\x98\x83 \xf0\x9f\xa7\xac \xce\xb1", "? ? ?"},
      {"bytes that make no character",
       "a\x80\xff\xc3"
       "b",
       "a??"
       "?b"},
      {"a sequence cut short at the end", "a\xe2\x98", "a?"},
      {"overlong forms", "\xc0\xa9\xc1\x81", "????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryScreen screen;
    StdoutTo out;
    graphics::consoleshow(c.text);
    graphics::consoleshow("next");
    EXPECT_EQ(out.written(), "");
    auto expected = std::make_unique<graphics::Framebuffer>();
    graphics::drawbitmaptext(*expected, 0, 0, c.shown.c_str(), 1, 7);
    graphics::drawbitmaptext(*expected, 0, 8, "next", 1, 7);
    EXPECT_TRUE(graphics::state.framebuffer.pixels == expected->pixels);
  }
}

}  // namespace
