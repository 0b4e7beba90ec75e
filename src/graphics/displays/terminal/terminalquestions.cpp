// The questions asked of the terminal at open, on the terminal's own
// device, in a mode that echoes nothing: kitty graphics, the pixel sizes
// where the window size leaves them out, the device attributes last. The
// answer to those ends the wait; a terminal that answers nothing costs one
// time-out.
#include "graphics/displays/terminal/terminalquestions.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphics/graphics.h"
#include "graphics/hostcalls.h"
#include "graphics/tty/terminalmodes.h"

namespace graphics {
namespace {

// All the answers, or the time-out: a few hundred milliseconds.
constexpr int answerms = 400;
// More than any terminal answers; past it, the rest is no answer.
constexpr std::size_t answerbytes = 4096;

// What the terminal sends back until the device attributes' answer or the
// time-out, answers and keys mixed, in received; the answers found in it
// point into it.
TerminalAnswers readanswers(TerminalLink& link, std::string& received) {
  char buffer[512];
  TerminalAnswers answers;
  const std::int64_t until = monotonicms() + answerms;
  while (!link.failed() && received.size() < answerbytes) {
    answers = parseterminalanswers(received);
    if (answers.attributes) break;
    const std::int64_t left = until - monotonicms();
    if (left <= 0) break;
    const int r = waitfor(link.fd(), false, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::read(link.fd(), buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return parseterminalanswers(received);
}

// A cell's size from the answers: as told, or the text area's pixels
// shared among its cells.
void cellsizefrom(const TerminalAnswers& answers, TerminalSize& size) {
  if (answers.cellwidth > 0 && answers.cellheight > 0) {
    size.cellwidth = answers.cellwidth;
    size.cellheight = answers.cellheight;
  } else if (answers.textwidth > 0 && answers.textheight > 0) {
    size.cellwidth = answers.textwidth / size.columns;
    size.cellheight = answers.textheight / size.rows;
  }
}

}  // namespace

void readwindowsize(int fd, TerminalSize& size) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
      size.cellwidth = ws.ws_xpixel / ws.ws_col;
      size.cellheight = ws.ws_ypixel / ws.ws_row;
    }
  }
}

bool multiplexed() {
  const char* tmux = std::getenv("TMUX");
  const char* term = std::getenv("TERM");
  const std::string t = term ? term : "";
  return (tmux != nullptr && tmux[0] != 0) || t.rfind("screen", 0) == 0 || t.rfind("tmux", 0) == 0;
}

TerminalAnswers askterminal(TerminalLink& link, bool stdinhere, TerminalSize& size,
                            TypedAhead& typed) {
  termios mode{};
  const bool echoing = ::tcgetattr(link.fd(), &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  terminalanswermode();
  // What was typed before the questions went out: the terminal echoed it.
  std::string before;
  char buffer[512];
  for (ssize_t n;
       before.size() < answerbytes && (n = ::read(link.fd(), buffer, sizeof buffer)) > 0;) {
    before.append(buffer, static_cast<std::size_t>(n));
  }
  std::string questions(askkitty);
  if (size.cellwidth == 0) {
    questions += asktextpixels;
    questions += askcellpixels;
  }
  questions += askattributes;
  link.send(questions);
  link.flush();
  std::string received;
  const TerminalAnswers answers = readanswers(link, received);
  // Every answer is in once the device attributes' is. Until then, where
  // the reply is read from this terminal, the mode stays as it is: the
  // terminal neither echoes what comes late nor puts it in the reply's
  // line, and the console, editing the line itself, keeps the answers out.
  const bool pending = stdinhere && !answers.attributes;
  if (!pending) terminalrestore();

  if (size.cellwidth == 0) cellsizefrom(answers, size);
  // Keys typed meanwhile begin the reply, where the reply is read from
  // this terminal; only those after the questions still need their echo.
  if (stdinhere) {
    typed.keys = before + answers.typed;
    typed.echoed = echoing ? before.size() : std::string::npos;
    typed.answerspending = pending;
    if (pending) typed.answerbegun = answers.unfinished;
  }
  return answers;
}

}  // namespace graphics
