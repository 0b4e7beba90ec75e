// The host calls that the build chooses between (poll or select, the C++
// library's quick exit or the layer's own): each way the build took behaves
// as the other would, on a pipe and on a pseudo-terminal.
#include "graphics/hostcalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty on macOS and the BSDs
#endif
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Pair {
  int reads = -1;
  int writes = -1;
  const char* what = "";
};

std::int64_t msnow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TEST(HostCalls, WaitforTellsReadableWritableAndTheTimeOut) {
  int pipeends[2];
  ASSERT_EQ(::pipe(pipeends), 0);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The terminal's side in raw mode, so that a byte is readable alone.
  termios mode{};
  ASSERT_EQ(::tcgetattr(slave, &mode), 0);
  ::cfmakeraw(&mode);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
  const Pair pairs[] = {{pipeends[0], pipeends[1], "a pipe"},
                        {slave, master, "a terminal, written by its other side"}};
  for (const Pair& p : pairs) {
    // Nothing to read yet: the time-out, waited for.
    const std::int64_t before = msnow();
    EXPECT_EQ(graphics::waitfor(p.reads, false, 60), 0) << p.what;
    EXPECT_GE(msnow() - before, 50) << p.what;
    EXPECT_EQ(graphics::waitfor(p.reads, false, 0), 0) << p.what;
    // Room to write.
    EXPECT_GT(graphics::waitfor(p.writes, true, 0), 0) << p.what;
    ASSERT_EQ(::write(p.writes, "x", 1), 1) << p.what;
    EXPECT_GT(graphics::waitfor(p.reads, false, 1000), 0) << p.what;
    EXPECT_GT(graphics::waitfor(p.reads, false, -1), 0) << p.what;
    char c = 0;
    ASSERT_EQ(::read(p.reads, &c, 1), 1) << p.what;
    EXPECT_EQ(graphics::waitfor(p.reads, false, 0), 0) << p.what;
  }
  // The terminal's own output, waited for as its side writes.
  EXPECT_GT(graphics::waitfor(slave, true, 0), 0);
  // A pipe's end: readable, as there is nothing more to wait for.
  ::close(pipeends[1]);
  EXPECT_GT(graphics::waitfor(pipeends[0], false, 1000), 0);
  ::close(pipeends[0]);
  ::close(master);
  ::close(slave);
  // No descriptor: the time alone.
  const std::int64_t before = msnow();
  EXPECT_EQ(graphics::waitfor(-1, false, 60), 0);
  EXPECT_GE(msnow() - before, 50);
}

void say(const std::string& text) {
  if (::write(STDERR_FILENO, text.data(), text.size()) < 0) std::abort();
}
void first() { say("first\n"); }
void second() { say("second "); }
void atexitran() { say("atexit ran\n"); }

TEST(HostCallsDeathTest, QuickexitRunsWhatWasRegisteredLastFirstAndNothingElse) {
  // Death tests fork; "threadsafe" starts the test's program anew instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(atexitran);
        graphics::atquickexit(first);
        graphics::atquickexit(second);
        graphics::quickexit(3);
      },
      testing::ExitedWithCode(3), "^second first\n$");
}

}  // namespace
