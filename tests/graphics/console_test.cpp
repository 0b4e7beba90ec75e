#include "graphics/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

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

TEST(Console, KeysPressedOnTheDisplayDuringTheReplyAreDropped) {
  MemoryScreen screen;
  screen.display().keyboard = true;
  screen.display().keystogive = {'z'};
  StdinFrom input("name\n");
  std::string line;
  graphics::presentnow();
  ASSERT_EQ(graphics::consolereadline(line, 100), LineRead::ok);
  screen.display().keystogive = {'k'};
  EXPECT_EQ(getch(), 'k');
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

}  // namespace
