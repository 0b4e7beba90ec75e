#include "graphics/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "graphics/bitmapfont.h"
#include "graphics/keycodes.h"
#include "graphics/state.h"

namespace graphics {
namespace {

constexpr int textcolour = 7;
constexpr int cell = 8;
constexpr int columns = screenwidth / cell;
constexpr int rows = screenheight / cell;

int cursorcolumn = 0;
int cursorrow = 0;

// Standard input stays live until its end, a read error or a Ctrl-Z in the
// typed line; after that it gives no more keys.
bool stdinlive = true;

// The terminal's mode as we found it; restored by every way out.
termios savedmode{};
volatile std::sig_atomic_t modechanged = 0;
bool handlersinstalled = false;
constexpr std::array<int, 9> fatalsignals{SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                                          SIGSEGV, SIGBUS,  SIGFPE, SIGABRT};

void restoreterminal() {
  if (modechanged) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedmode);
    modechanged = 0;
  }
}

termios singlekeymode(bool ctrlcisakey) {
  termios mode = savedmode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  // Ctrl-S and Ctrl-Q are keys like any other, not flow control.
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  if (ctrlcisakey) mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

void setmode(bool ctrlcisakey) {
  const termios mode = singlekeymode(ctrlcisakey);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  modechanged = 1;
}

void onfatalsignal(int sig) {
  // Only async-signal-safe calls here.
  const int saved = errno;
  restoreterminal();
  std::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

void onstop(int sig) {
  const int saved = errno;
  const bool changed = modechanged != 0;
  termios current{};
  if (changed) ::tcgetattr(STDIN_FILENO, &current);
  restoreterminal();
  // Stop now, the default way: the signal is blocked while its handler
  // runs, so it is let through here, or it would only come back to this
  // handler once it returns, and so on for ever.
  std::signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(sig);
  // Continued: take single-key input back up where it was, with a stop
  // that comes meanwhile held until this one is done.
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  std::signal(sig, onstop);
  if (changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &current);
    modechanged = 1;
  }
  errno = saved;
}

void installhandlers() {
  if (handlersinstalled) return;
  handlersinstalled = true;
  std::atexit(restoreterminal);
  for (const int sig : fatalsignals) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    std::signal(sig, onfatalsignal);
  }
  std::signal(SIGTSTP, onstop);
}

void mirror(const char* text) {
  if (!state.ready) return;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n' || cursorcolumn == columns) {
      cursorcolumn = 0;
      if (++cursorrow == rows) {
        // Scroll by one text row, as the console does at the bottom.
        std::memmove(state.framebuffer.pixels.data(),
                     state.framebuffer.pixels.data() + cell * screenwidth,
                     static_cast<std::size_t>((rows - 1) * cell * screenwidth));
        state.framebuffer.fillrect(0, (rows - 1) * cell, screenwidth - 1, screenheight - 1, 0);
        cursorrow = rows - 1;
      }
      if (c == '\n') continue;
    }
    if (c == '\r') {
      cursorcolumn = 0;
      continue;
    }
    const char glyph[2] = {c, 0};
    state.framebuffer.fillrect(cursorcolumn * cell, cursorrow * cell,
                               cursorcolumn * cell + cell - 1, cursorrow * cell + cell - 1, 0);
    drawbitmaptext(state.framebuffer, cursorcolumn * cell, cursorrow * cell, glyph, 1, textcolour);
    ++cursorcolumn;
  }
}

// One byte of standard input, or -1 at its end or on an error.
int readbyte() {
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    stdinlive = false;
    return -1;
  }
}

bool inputready(int timeoutms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, timeoutms) > 0;
}

// Turns what a terminal sends for one key into PC key codes: the first is
// returned, a scan code that follows is queued for the next getch.
int terminalkey(int c) {
  if (c == 127) return 8;
  if ((c == 0xC2 || c == 0xC3) && inputready(30)) {
    // U+0080..U+00FF in UTF-8: the code page's character, as the window
    // gives it. A byte that does not go on the character is a key itself.
    const int next = readbyte();
    if (next < 0x80 || next > 0xBF) {
      if (next >= 0) state.keys.push(next);
      return c;
    }
    const int point = ((c & 0x1F) << 6) | (next & 0x3F);
    return point >= 0xA0 ? latin1tocp437[static_cast<std::size_t>(point - 0xA0)] : 0;
  }
  if (c != 27 || !inputready(30)) return c;
  const int introducer = readbyte();
  if (introducer != '[' && introducer != 'O') {
    // Esc and a key at once is how a terminal sends Alt with that key.
    if (const int scan = altscancode(introducer); scan != 0) {
      state.keys.push(scan);
      return 0;
    }
    if (introducer >= 0) state.keys.push(introducer);
    return 27;
  }
  // A control sequence: parameters, then one final byte.
  int parameter = 0;
  int final = -1;
  while (inputready(30)) {
    const int b = readbyte();
    if (b < 0) break;
    if (b >= '0' && b <= '9') {
      parameter = std::min(parameter * 10 + (b - '0'), 1000);
      continue;
    }
    if (b == ';') continue;
    final = b;
    break;
  }
  struct Scan {
    int final;
    int parameter;
    int scan;
  };
  static constexpr Scan scans[] = {
      {'A', -1, 72}, {'B', -1, 80}, {'C', -1, 77}, {'D', -1, 75}, {'H', -1, 71},  {'F', -1, 79},
      {'P', -1, 59}, {'Q', -1, 60}, {'R', -1, 61}, {'S', -1, 62}, {'~', 1, 71},   {'~', 2, 82},
      {'~', 3, 83},  {'~', 4, 79},  {'~', 5, 73},  {'~', 6, 81},  {'~', 7, 71},   {'~', 8, 79},
      {'~', 11, 59}, {'~', 12, 60}, {'~', 13, 61}, {'~', 14, 62}, {'~', 15, 63},  {'~', 17, 64},
      {'~', 18, 65}, {'~', 19, 66}, {'~', 20, 67}, {'~', 21, 68}, {'~', 23, 133}, {'~', 24, 134},
  };
  for (const Scan& s : scans) {
    if (s.final == final && (s.parameter < 0 || s.parameter == parameter)) {
      state.keys.push(s.scan);
      return 0;
    }
  }
  return 0;
}

}  // namespace

void waitreadable(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, state.ready ? presentintervalms : -1);
    if (r > 0 || (r < 0 && errno != EINTR)) return;
    keepalive();
  }
}

void consolewrite(const char* text) {
  std::size_t left = std::strlen(text);
  const char* p = text;
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  mirror(text);
  presentnow();
}

LineRead consolereadline(std::string& line, std::size_t maxlength) {
  line.clear();
  bool any = false;
  bool toolong = false;
  while (stdinlive) {
    waitreadable(STDIN_FILENO);
    const int c = readbyte();
    if (c == '\n') {
      any = true;
      break;
    }
    if (c < 0) break;
    if (c == '\r') continue;
    if (c == 0x1A) {
      stdinlive = false;
      break;
    }
    any = true;
    if (c == 0 || line.size() == maxlength) {
      toolong = true;
      continue;
    }
    line += static_cast<char>(c);
  }
  // Keys pressed on the display while the name was typed are no answer to
  // anything.
  while (!state.keys.empty()) state.keys.pop();
  if (!any && !stdinlive) return LineRead::ended;
  mirror(line.c_str());
  mirror("\n");
  presentnow();
  return toolong ? LineRead::toolong : LineRead::ok;
}

void consolereset() {
  cursorcolumn = 0;
  cursorrow = 0;
  stdinlive = true;
}

void consolesinglekeys() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedmode) != 0) return;
  installhandlers();
  setmode(false);
}

}  // namespace graphics

using graphics::state;

int getch() {
  if (!state.keys.empty()) return state.keys.pop();
  graphics::presentnow();
  const bool terminal = graphics::modechanged != 0;
  // During the wait Ctrl-C is the key 3, not an interrupt.
  if (terminal) graphics::setmode(true);
  int key = -1;
  while (key < 0) {
    if (!state.keys.empty()) {
      key = state.keys.pop();
      break;
    }
    const bool keyboard = state.display && state.display->haskeyboard();
    if (graphics::stdinlive && graphics::inputready(keyboard ? 0 : -1)) {
      const int c = graphics::readbyte();
      if (c >= 0) key = terminal ? graphics::terminalkey(c) : c;
      continue;
    }
    if (!keyboard) {
      if (!graphics::stdinlive) key = 0;
      continue;
    }
    if (!state.display->pollkeys(state.keys,
                                 graphics::stdinlive ? graphics::presentintervalms : -1))
      graphics::displayclosed();
  }
  if (terminal) graphics::setmode(false);
  return key;
}
