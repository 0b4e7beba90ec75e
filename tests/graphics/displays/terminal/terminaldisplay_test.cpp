// The terminal display on a pseudo-terminal, this test playing the
// terminal at the other end.
#include "graphics/displays/terminal/terminaldisplay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "support/palette.h"

namespace {

using graphics::Framebuffer;

// Written to the terminal by the program itself between the display's
// calls; the display sends no such text.
std::string mark(const std::string& name) { return "<" + name + ">"; }

// The program: the display open on its terminal, frames presented, a mark
// after each step, then the display closed.
void drawframes() {
  std::unique_ptr<graphics::Display> display = graphics::maketerminaldisplay();
  if (!display->open(shippedpalette())) ::_exit(2);
  const auto step = [](const char* name) {
    const std::string m = mark(name);
    if (::write(STDOUT_FILENO, m.data(), m.size()) != static_cast<ssize_t>(m.size())) ::_exit(3);
  };
  auto fb = std::make_unique<Framebuffer>();
  fb->fillrect(0, 0, 639, 29, 9);
  step("open");
  display->presentwhole(*fb);
  step("first");
  display->presentwhole(*fb);
  step("whole again");
  // Past the pace's quarter second, so that a frame could go.
  ::usleep(300000);
  display->present(*fb);
  graphics::KeyQueue keys;
  display->pollkeys(keys, 50);
  step("presented again");
  display->settitle("cgr - retitled");
  display->presentwhole(*fb);
  step("title");
  fb->setpixel(320, 240, 15);
  display->presentwhole(*fb);
  step("changed");
  display->presentwhole(*fb);
  step("changed again");
  display->close();
  ::_exit(0);
}

// What the program sent before each mark since the one before, by the
// mark's name; "end", what it sent after the last. No picture's bytes hold
// a '<'.
std::map<std::string, std::string> bymark(const std::string& all) {
  std::map<std::string, std::string> parts;
  std::size_t at = 0;
  for (std::size_t open; (open = all.find('<', at)) != std::string::npos;) {
    const std::size_t close = all.find('>', open);
    if (close == std::string::npos) break;
    parts[all.substr(open + 1, close - open - 1)] = all.substr(at, open - at);
    at = close + 1;
  }
  parts["end"] = all.substr(at);
  return parts;
}

// Runs drawframes with a pseudo-terminal of 120 x 40 cells of 10 x 20
// pixels for its terminal, answering its questions with answer; all it
// sent.
std::string playterminal(const std::string& answer) {
  int master = -1;
  int slave = -1;
  winsize ws{40, 120, 1200, 800};
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return "";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("TMUX");
    drawframes();
  }
  ::close(slave);
  std::string all;
  bool answered = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[65536];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    // The program's end closes the terminal's last descriptor.
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
    if (!answered && all.find("\x1b[c") != std::string::npos) {
      EXPECT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
      answered = true;
    }
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ::close(master);
  return all;
}

TEST(TerminalDisplay, AFrameLikeTheLastOneSendsNothing) {
  struct Case {
    const char* what;
    std::string answer;
    // What a picture's bytes hold: the whole one, and a change to it.
    std::string whole;
    std::string change;
    // The cell rows the picture covers.
    int rows;
  };
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", "\x1b_Ga=T,", "\x1b_Ga=f,", 24},
      {"sixel", "\x1b[?62;4c", "\x1bP", "\x1bP", 24},
      // The 40 rows less the prompt's line above the picture and the line below.
      {"half blocks", "\x1b[?62;c", "\xe2\x96\x80", "\xe2\x96\x80", 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = bymark(playterminal(c.answer));
    for (const char* name : {"open", "first", "whole again", "presented again", "title", "changed",
                             "changed again", "end"}) {
      ASSERT_EQ(parts.count(name), 1u) << name;
    }
    EXPECT_NE(parts["first"].find(c.whole), std::string::npos);
    EXPECT_EQ(parts["whole again"], "");
    EXPECT_EQ(parts["presented again"], "");
    // A new title on a frame like the last goes alone, and the cursor back
    // below the picture.
    EXPECT_EQ(parts["title"],
              "\x1b]2;cgr - retitled\x1b\\\x1b"
              "8\x1b[" +
                  std::to_string(c.rows) + "B\r");
    EXPECT_NE(parts["changed"].find(c.change), std::string::npos);
    EXPECT_EQ(parts["changed again"], "");
    // Only the title given back.
    EXPECT_EQ(parts["end"], "\x1b[23;2t");
  }
}

}  // namespace
