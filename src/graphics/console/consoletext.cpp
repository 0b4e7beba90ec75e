#include "graphics/console/consoletext.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/bitmapfont.h"
#include "graphics/state.h"

namespace graphics {
namespace {

constexpr int textcolour = 7;

// The text cell at (column, row) blanked.
void blankcell(int column, int row) {
  state.framebuffer.fillrect(column * consolecell, row * consolecell,
                             column * consolecell + consolecell - 1,
                             row * consolecell + consolecell - 1, 0);
}

// Scroll by one text row, as the console does at the bottom.
void scroll() {
  constexpr std::size_t rowbytes = consolecell * screenwidth;
  std::memmove(state.framebuffer.pixels.data(), state.framebuffer.pixels.data() + rowbytes,
               (consolerows - 1) * rowbytes);
  state.framebuffer.fillrect(0, (consolerows - 1) * consolecell, screenwidth - 1, screenheight - 1,
                             0);
}

// One character in the cell at the cursor.
void drawcell(char c) {
  const ConsoleState& console = state.console;
  const char glyph[2] = {c, 0};
  blankcell(console.column, console.row);
  drawbitmaptext(state.framebuffer, console.column * consolecell, console.row * consolecell, glyph,
                 1, textcolour);
}

}  // namespace

void mirror(const char* text) {
  // A terminal display shows the console's text as its own.
  if (!state.ready || state.textconsole) return;
  ConsoleState& console = state.console;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\n' || console.column == consolecolumns) {
      console.column = 0;
      if (++console.row == consolerows) {
        scroll();
        console.row = consolerows - 1;
      }
      if (c == '\n') continue;
    }
    if (c == '\r') {
      console.column = 0;
      continue;
    }
    drawcell(c);
    ++console.column;
  }
}

void drawcursor(bool shown) {
  const ConsoleState& console = state.console;
  if (!state.ready || console.column >= consolecolumns) return;
  if (shown) {
    drawcell('_');
  } else {
    blankcell(console.column, console.row);
  }
}

void eraseback() {
  ConsoleState& console = state.console;
  if (console.column == 0) {
    if (console.row == 0) return;
    --console.row;
    console.column = consolecolumns;
  }
  --console.column;
  blankcell(console.column, console.row);
}

bool inputbuffered() { return state.console.inpos < state.console.inend; }

bool refillinput() {
  ConsoleState& console = state.console;
  console.inpos = console.inend = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, console.input.data(), console.input.size());
    if (n > 0) {
      console.inend = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    console.stdinlive = false;
    return false;
  }
}

int readbyte() {
  if (!inputbuffered() && !refillinput()) return -1;
  return state.console.input[state.console.inpos++];
}

bool inputready(int timeoutms) {
  if (inputbuffered()) return true;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, timeoutms) > 0;
}

int nextbyte(int timeoutms) { return inputready(timeoutms) ? readbyte() : -1; }

}  // namespace graphics
