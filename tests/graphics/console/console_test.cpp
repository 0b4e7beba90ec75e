#include "graphics/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/bitmapfont.h"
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
    screen.display().typed = {c.keys, c.echoed};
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
