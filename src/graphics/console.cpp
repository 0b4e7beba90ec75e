#include "graphics/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/bitmapfont.h"
#include "graphics/graphics.h"
#include "graphics/terminal.h"

namespace graphics {
namespace {

constexpr int textcolour = 7;
constexpr int cell = 8;
constexpr int columns = screenwidth / cell;
constexpr int rows = screenheight / cell;

void mirror(const char* text) {
  if (!state.ready) return;
  ConsoleState& console = state.console;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n' || console.column == columns) {
      console.column = 0;
      if (++console.row == rows) {
        // Scroll by one text row, as the console does at the bottom.
        std::memmove(state.framebuffer.pixels.data(),
                     state.framebuffer.pixels.data() + cell * screenwidth,
                     static_cast<std::size_t>((rows - 1) * cell * screenwidth));
        state.framebuffer.fillrect(0, (rows - 1) * cell, screenwidth - 1, screenheight - 1, 0);
        console.row = rows - 1;
      }
      if (c == '\n') continue;
    }
    if (c == '\r') {
      console.column = 0;
      continue;
    }
    const char glyph[2] = {c, 0};
    state.framebuffer.fillrect(console.column * cell, console.row * cell,
                               console.column * cell + cell - 1, console.row * cell + cell - 1, 0);
    drawbitmaptext(state.framebuffer, console.column * cell, console.row * cell, glyph, 1,
                   textcolour);
    ++console.column;
  }
}

// One byte of standard input, or -1 at its end or on an error.
int readbyte() {
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    state.console.stdinlive = false;
    return -1;
  }
}

bool inputready(int timeoutms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, timeoutms) > 0;
}

// The next byte of a key's sequence, if it comes within the time.
int nextbyte(int timeoutms) { return inputready(timeoutms) ? readbyte() : -1; }

}  // namespace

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
  while (state.console.stdinlive) {
    waitreadable(STDIN_FILENO);
    const int c = readbyte();
    if (c == '\n') {
      any = true;
      break;
    }
    if (c < 0) break;
    if (c == '\r') continue;
    if (c == 0x1A) {
      state.console.stdinlive = false;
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
  if (!any && !state.console.stdinlive) return LineRead::ended;
  mirror(line.c_str());
  mirror("\n");
  presentnow();
  return toolong ? LineRead::toolong : LineRead::ok;
}

void consolesinglekeys() {
  if (terminalsavemode()) terminalsinglekeys(false);
}

}  // namespace graphics

using graphics::state;

int getch() {
  if (!state.keys.empty()) return state.keys.pop();
  graphics::presentnow();
  const bool terminal = graphics::terminalsinglekeyson();
  // During the wait Ctrl-C is the key 3, not an interrupt.
  if (terminal) graphics::terminalsinglekeys(true);
  int key = -1;
  while (key < 0) {
    if (!state.keys.empty()) {
      key = state.keys.pop();
      break;
    }
    const bool keyboard = state.display && state.display->haskeyboard();
    const bool stdinlive = state.console.stdinlive;
    if (stdinlive && graphics::inputready(keyboard ? 0 : -1)) {
      const int c = graphics::readbyte();
      if (c >= 0) key = terminal ? graphics::terminalkey(c, graphics::nextbyte, state.keys) : c;
      continue;
    }
    if (!keyboard) {
      if (!stdinlive) key = 0;
      continue;
    }
    if (!state.display->pollkeys(state.keys, stdinlive ? graphics::presentintervalms : -1))
      graphics::displayclosed();
  }
  if (terminal) graphics::terminalsinglekeys(false);
  return key;
}
