#include "graphics/console/consoletext.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "graphics/console/consolestate.h"
#include "graphics/fonts/bitmapfont.h"
#include "graphics/graphics.h"
#include "graphics/hostcalls.h"
#include "graphics/state.h"
#include "graphics/tty/answerfilter.h"

namespace graphics {
namespace {

constexpr int textcolour = 7;

// Standard input while the terminal may still answer (awaitanswers): read
// apart, then filtered into the buffer. A block leaves room in the buffer
// for a sequence held before it and the reply edited in front of it.
AnswerFilter answerfilter;
std::array<std::uint8_t, 16384> unfiltered;
std::int64_t lastfiltered = 0;

void bufferkeys(std::string_view keys) {
  ConsoleState& console = consolestate;
  const std::size_t n = std::min(keys.size(), console.input.size() - console.inend);
  std::memcpy(console.input.data() + console.inend, keys.data(), n);
  console.inend += n;
}

// The keys among bytes appended to the buffer, the answers dropped. Once
// the device attributes' answer is in, no more can come: what is held is
// keys, and so is every byte after that answer's last.
void filterinput(std::string_view bytes) {
  ConsoleState& console = consolestate;
  static const AnswerFilter::Answers lastanswer = [](const AnswerFilter::Answer& a) {
    if (a.introducer == '[' && a.first == '?' && a.final == 'c') {
      consolestate.answerspending = false;
    }
  };
  std::string keys;
  std::size_t taken = 0;
  while (taken < bytes.size() && console.answerspending) {
    answerfilter.take(bytes.substr(taken++, 1), keys, lastanswer);
  }
  if (!console.answerspending) {
    answerfilter.release(keys);
    keys.append(bytes.substr(taken));
  }
  lastfiltered = monotonicms();
  bufferkeys(keys);
}

// The bytes stopped in the middle of a sequence: an Esc alone is the key.
void pausefilter() {
  std::string keys;
  answerfilter.pause(keys);
  bufferkeys(keys);
}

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
  const ConsoleState& console = consolestate;
  const char glyph[2] = {c, 0};
  blankcell(console.column, console.row);
  drawbitmaptext(state.framebuffer, console.column * consolecell, console.row * consolecell, glyph,
                 1, textcolour);
}

}  // namespace

void mirror(const char* text) {
  // A terminal display shows the console's text as its own.
  if (!state.ready || state.textconsole) return;
  ConsoleState& console = consolestate;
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
  const ConsoleState& console = consolestate;
  if (!state.ready || console.column >= consolecolumns) return;
  if (shown) {
    drawcell('_');
  } else {
    blankcell(console.column, console.row);
  }
}

void eraseback() {
  ConsoleState& console = consolestate;
  if (console.column == 0) {
    if (console.row == 0) return;
    --console.row;
    console.column = consolecolumns;
  }
  --console.column;
  blankcell(console.column, console.row);
}

bool inputbuffered() { return consolestate.inpos < consolestate.inend; }

void awaitanswers(std::string_view begun) {
  consolestate.answerspending = true;
  answerfilter.reset();
  filterinput(begun);
}

bool refillinput() {
  ConsoleState& console = consolestate;
  console.inpos = console.inend = 0;
  for (;;) {
    // While answers may come, the bytes are read apart and filtered in.
    const bool filtering = console.answerspending;
    std::uint8_t* const to = filtering ? unfiltered.data() : console.input.data();
    const ssize_t n =
        ::read(STDIN_FILENO, to, filtering ? unfiltered.size() : console.input.size());
    if (n > 0) {
      if (filtering) {
        filterinput(std::string_view(reinterpret_cast<const char*>(to), n));
      } else {
        console.inend = static_cast<std::size_t>(n);
      }
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // The end: a sequence under way was cut short.
    if (filtering) pausefilter();
    console.stdinlive = false;
    return inputbuffered();
  }
}

int readbyte() {
  if (!inputbuffered() && !refillinput()) return -1;
  // A block of answers alone gives no key.
  if (!inputbuffered()) return -1;
  return consolestate.input[consolestate.inpos++];
}

bool inputready(int timeoutms) {
  if (inputbuffered()) return true;
  if (!consolestate.answerspending || !answerfilter.holding()) {
    return waitfor(STDIN_FILENO, false, timeoutms) > 0;
  }
  // A sequence held waits for its rest a moment only, then was cut short:
  // what it leaves (an Esc alone) is ready, or the wait goes on.
  const std::int64_t until = monotonicms() + timeoutms;
  const std::int64_t cut = lastfiltered + answerpausems;
  const std::int64_t now = monotonicms();
  const auto left = static_cast<int>(std::max<std::int64_t>(0, cut - now));
  const int r = waitfor(STDIN_FILENO, false, timeoutms < 0 ? left : std::min(timeoutms, left));
  if (r != 0) return r > 0;
  if (monotonicms() < cut) return false;
  pausefilter();
  if (inputbuffered()) return true;
  return inputready(
      timeoutms < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, until - monotonicms())));
}

int nextbyte(int timeoutms) { return inputready(timeoutms) ? readbyte() : -1; }

}  // namespace graphics
