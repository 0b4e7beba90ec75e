#include "graphics/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/bitmapfont.h"
#include "graphics/graphics.h"
#include "graphics/keycodes.h"
#include "graphics/terminal.h"
#include "graphics/titletext.h"
#include "graphics/writeall.h"

namespace graphics {
namespace {

constexpr int textcolour = 7;
constexpr int cell = 8;
constexpr int columns = screenwidth / cell;
constexpr int rows = screenheight / cell;

// The text cell at (column, row) blanked.
void blankcell(int column, int row) {
  state.framebuffer.fillrect(column * cell, row * cell, column * cell + cell - 1,
                             row * cell + cell - 1, 0);
}

void mirror(const char* text) {
  // A terminal display shows the console's text as its own.
  if (!state.ready || state.textconsole) return;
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
    blankcell(console.column, console.row);
    drawbitmaptext(state.framebuffer, console.column * cell, console.row * cell, glyph, 1,
                   textcolour);
    ++console.column;
  }
}

// Standard input is read a block at a time; what follows the reply stays
// here for the keys.
bool inputbuffered() { return state.console.inpos < state.console.inend; }

// Reads the next block. False at the end of standard input or on an error,
// after which it gives no more.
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

// One byte of standard input, or -1 at its end or on an error. Blocks while
// none is buffered: only after inputready.
int readbyte() {
  if (!inputbuffered() && !refillinput()) return -1;
  return state.console.input[state.console.inpos++];
}

bool inputready(int timeoutms) {
  if (inputbuffered()) return true;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, timeoutms) > 0;
}

// The next byte of a key's sequence, if it comes within the time.
int nextbyte(int timeoutms) { return inputready(timeoutms) ? readbyte() : -1; }

}  // namespace

void consolewrite(const char* text) {
  writeall(STDOUT_FILENO, text);
  mirror(text);
  presentnow();
}

namespace {

// The cursor blinks at this pace while the prompt waits, as a PC's does.
constexpr int blinkms = 250;

// The cell under the text cursor: an underscore, or nothing.
void drawcursor(bool shown) {
  const ConsoleState& console = state.console;
  if (!state.ready || console.column >= columns) return;
  blankcell(console.column, console.row);
  if (shown)
    drawbitmaptext(state.framebuffer, console.column * cell, console.row * cell, "_", 1,
                   textcolour);
}

// Back over the last character drawn: the cell before the cursor blanked.
void eraseback() {
  ConsoleState& console = state.console;
  if (console.column == 0) {
    if (console.row == 0) return;
    --console.row;
    console.column = columns;
  }
  --console.column;
  blankcell(console.column, console.row);
}

// The reply as it is typed into the display's own window: each character as
// the window gives it (a code page 437 code) and as the name's bytes.
class WindowLine {
 public:
  explicit WindowLine(std::size_t maxlength) : maxlength_(maxlength) {}

  // Takes the window's keys; true once Enter has ended the line.
  bool take(KeyQueue& keys) {
    while (!keys.empty()) {
      const int code = keys.pop();
      if (code == 0) {
        // A function, cursor or Alt key: no character, and its scan code
        // goes with it.
        if (!keys.empty()) keys.pop();
        continue;
      }
      if (code == 13) return true;
      if (code == 8) {
        backspace();
        continue;
      }
      if (code < 0x20) continue;
      type(code);
    }
    return false;
  }

  // Takes the characters off the screen again, for a line that came from
  // standard input instead.
  void unshow() {
    while (shown_ > 0) backspace();
  }

  std::string bytes() const {
    std::string out;
    for (const std::string& c : chars_) out += c;
    return out;
  }
  bool toolong() const { return overflow_ > 0 || bytes().size() > maxlength_; }

 private:
  void type(int code) {
    const char glyph[2] = {static_cast<char>(code), 0};
    mirror(glyph);
    ++shown_;
    // Past the limit, characters only count: the name is too long anyway.
    if (chars_.size() > maxlength_) {
      ++overflow_;
      return;
    }
    chars_.push_back(code < 0x80 ? std::string(1, static_cast<char>(code)) : cp437toutf8(code));
  }

  void backspace() {
    if (shown_ == 0) return;
    eraseback();
    --shown_;
    if (overflow_ > 0) {
      --overflow_;
    } else {
      chars_.pop_back();
    }
  }

  std::size_t maxlength_;
  std::vector<std::string> chars_;  // each character's bytes in the name
  std::size_t overflow_ = 0;
  std::size_t shown_ = 0;
};

}  // namespace

void consoletypedahead(std::string_view keys, std::size_t echoed) {
  ConsoleState& console = state.console;
  std::string cooked;
  // How many cells each cooked byte's echo took here (0: the terminal's).
  std::string widths;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char c = keys[i];
    // Enter and Backspace as the terminal's line editing takes them.
    if (c == '\r') c = '\n';
    if (c == 0x7F || c == 0x08) {
      if (cooked.empty() || cooked.back() == '\n') continue;
      for (char w = widths.back(); w > 0; --w) console.unechoed += "\b \b";
      cooked.pop_back();
      widths.pop_back();
      continue;
    }
    cooked += c;
    if (i < echoed) {
      widths += '\0';
      continue;
    }
    // As the terminal echoes: a line end as one, other control characters
    // as ^X, so that an Esc typed ahead starts no sequence.
    if (c == '\n') {
      console.unechoed += "\r\n";
      widths += '\0';
    } else if (static_cast<unsigned char>(c) < 0x20) {
      console.unechoed += '^';
      console.unechoed += static_cast<char>(c ^ 0x40);
      widths += '\2';
    } else {
      console.unechoed += c;
      widths += '\1';
    }
  }
  const std::size_t room = console.input.size() - console.inend;
  const std::size_t n = std::min(room, cooked.size());
  std::memcpy(console.input.data() + console.inend, cooked.data(), n);
  console.inend += n;
}

LineRead consolereadline(std::string& line, std::size_t maxlength) {
  line.clear();
  if (!state.console.unechoed.empty()) {
    writeall(STDOUT_FILENO, state.console.unechoed);
    state.console.unechoed.clear();
  }
  // The line from standard input, as it comes.
  bool any = false;
  bool toolong = false;
  // The line typed into the window, while there is one to type into.
  const bool window = state.ready && state.display->haskeyboard();
  WindowLine typed(maxlength);
  bool cursor = true;
  std::int64_t blinkat = monotonicms() + blinkms;
  if (window) drawcursor(true);
  presentnow();

  enum class Source { none, input, window } done = Source::none;
  while (done == Source::none) {
    const int wait =
        window ? static_cast<int>(std::max<std::int64_t>(0, blinkat - monotonicms())) : -1;
    if (state.console.stdinlive) {
      const int timeout =
          state.ready ? std::min(wait < 0 ? presentintervalms : wait, presentintervalms) : -1;
      if (!inputready(timeout)) {
        keepalive();
      } else if (inputbuffered() || refillinput()) {
        // The block's bytes up to the line's end, under the text rules;
        // past the limit they are only counted.
        ConsoleState& console = state.console;
        while (console.inpos < console.inend) {
          const std::uint8_t c = console.input[console.inpos++];
          if (c == '\n') {
            any = true;
            done = Source::input;
            break;
          }
          if (c == 0x1A) {
            console.stdinlive = false;
            console.inpos = console.inend;
            break;
          }
          if (c == '\r') continue;
          any = true;
          if (c == 0 || line.size() == maxlength) {
            toolong = true;
          } else {
            line += static_cast<char>(c);
          }
        }
        // However long the reply, the display is kept alive between blocks.
        presentifdue();
      }
      // Input that ends, after a character of a line, ends that line.
      if (done == Source::none && !state.console.stdinlive && any) done = Source::input;
    } else if (window) {
      waitdisplay(wait);
    } else {
      break;
    }
    if (done == Source::none && window && typed.take(state.keys)) done = Source::window;
    if (window && monotonicms() >= blinkat) {
      cursor = !cursor;
      blinkat = monotonicms() + blinkms;
      drawcursor(cursor);
    }
  }
  if (window) drawcursor(false);

  if (done == Source::window) {
    // A line half typed in the terminal meanwhile is no part of it.
    if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
    line = typed.bytes();
    toolong = typed.toolong();
    // The terminal's transcript shows the reply as if it had been typed there.
    if (::isatty(STDOUT_FILENO)) writeall(STDOUT_FILENO, line + "\n");
    mirror("\n");
    state.console.replied = true;
    presentnow();
    return toolong ? LineRead::toolong : LineRead::ok;
  }
  if (window) typed.unshow();
  if (done == Source::none) {
    presentnow();
    return LineRead::ended;
  }
  mirror(line.c_str());
  mirror("\n");
  // A reply from a pipe or a file shows on the terminal as if typed there.
  if (state.textconsole && !::isatty(STDIN_FILENO))
    writeall(STDOUT_FILENO, printabletitle(line) + "\n");
  state.console.replied = true;
  presentnow();
  return toolong ? LineRead::toolong : LineRead::ok;
}

void consolesinglekeys() {
  if (terminalsavemode()) terminalsinglekeys(false);
}

}  // namespace graphics

using graphics::state;

int getch() {
  // The whole picture is on the display before any key ends the wait.
  graphics::presentwhole();
  if (!state.keys.empty()) return state.keys.pop();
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
