// The reply at the prompt: from standard input, or typed into the display's
// own window, whichever line is finished first.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "graphics/console/console.h"
#include "graphics/console/consolestate.h"
#include "graphics/console/consoletext.h"
#include "graphics/console/lineediting.h"
#include "graphics/graphics.h"
#include "graphics/keycodes.h"
#include "graphics/state.h"
#include "main/text/titletext.h"
#include "main/text/writeall.h"

namespace graphics {
namespace {

// The cursor blinks at this pace while the prompt waits, as a PC's does.
constexpr int blinkms = 250;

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

  const std::string& bytes() const { return bytes_; }
  bool toolong() const { return overflow_ > 0 || bytes_.size() > maxlength_; }

 private:
  void type(int code) {
    const char glyph[2] = {static_cast<char>(code), 0};
    mirror(glyph);
    ++shown_;
    // Past the limit, characters only count: the name is too long anyway.
    if (sizes_.size() > maxlength_) {
      ++overflow_;
      return;
    }
    const std::string utf8 =
        code < 0x80 ? std::string(1, static_cast<char>(code)) : cp437toutf8(code);
    bytes_ += utf8;
    sizes_.push_back(static_cast<std::uint8_t>(utf8.size()));
  }

  void backspace() {
    if (shown_ == 0) return;
    eraseback();
    --shown_;
    if (overflow_ > 0) {
      --overflow_;
    } else {
      bytes_.resize(bytes_.size() - sizes_.back());
      sizes_.pop_back();
    }
  }

  std::size_t maxlength_;
  std::string bytes_;                // the name's bytes
  std::vector<std::uint8_t> sizes_;  // each character's share of them
  std::size_t overflow_ = 0;
  std::size_t shown_ = 0;
};

// Keys typed on the terminal before the prompt asked for them begin the
// reply, Enter and Backspace taken as the terminal's line editing takes
// them. Those from echoed on have not been echoed by the terminal yet: the
// reply echoes them after the prompt.
void typedahead(std::string_view keys, std::size_t echoed) {
  ConsoleState& console = consolestate;
  std::string cooked;
  // How many cells each cooked byte's echo took here (0: the terminal's).
  std::string widths;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char c = keys[i];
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

// The line from standard input, as it comes.
struct InputLine {
  std::string& line;
  std::size_t maxlength;
  bool any = false;
  bool toolong = false;
};

// The buffered block's bytes up to the line's end, under the text rules;
// past the limit they are only counted. True once the line feed is read.
bool takeinput(InputLine& in) {
  ConsoleState& console = consolestate;
  while (console.inpos < console.inend) {
    const std::uint8_t c = console.input[console.inpos++];
    if (c == '\n') {
      in.any = true;
      return true;
    }
    if (c == 0x1A) {
      console.stdinlive = false;
      console.inpos = console.inend;
      return false;
    }
    if (c == '\r') continue;
    in.any = true;
    if (c == 0 || in.line.size() == in.maxlength) {
      in.toolong = true;
    } else {
      in.line += static_cast<char>(c);
    }
  }
  return false;
}

// Waits up to waitms (-1: as long as the display allows) for standard
// input, keeping the display alive, and takes what came: true once its line
// has ended, or once the input ended after a character of it.
bool readinput(InputLine& in, int waitms) {
  const int timeout =
      state.ready ? std::min(waitms < 0 ? presentintervalms : waitms, presentintervalms) : -1;
  bool done = false;
  if (!inputready(timeout)) {
    keepalive();
  } else if (inputbuffered() || refillinput() || consolestate.ownediting) {
    editinput();
    done = takeinput(in);
    // However long the reply, the display is kept alive between blocks.
    presentifdue();
  }
  return done || (!consolestate.stdinlive && in.any);
}

// The text cursor in the window, blinking while the prompt waits.
class Blink {
 public:
  explicit Blink(bool on) : on_(on) {
    if (on_) drawcursor(true);
  }
  // How long until the cursor changes: -1 where there is none.
  int wait() const {
    return on_ ? static_cast<int>(std::max<std::int64_t>(0, at_ - monotonicms())) : -1;
  }
  void tick() {
    if (!on_ || monotonicms() < at_) return;
    shown_ = !shown_;
    at_ = monotonicms() + blinkms;
    drawcursor(shown_);
  }
  void stop() {
    if (on_) drawcursor(false);
  }

 private:
  bool on_;
  bool shown_ = true;
  std::int64_t at_ = monotonicms() + blinkms;
};

LineRead fromwindow(const WindowLine& typed, std::string& line) {
  // A line half typed in the terminal meanwhile is no part of it.
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
  line = typed.bytes();
  // The terminal's transcript shows the reply as if it had been typed there.
  if (::isatty(STDOUT_FILENO)) writeall(STDOUT_FILENO, line + "\n");
  mirror("\n");
  state.replied = true;
  consolestate.replyinwindow = true;
  presentnow();
  return typed.toolong() ? LineRead::toolong : LineRead::ok;
}

LineRead frominput(const InputLine& in) {
  mirror(in.line.c_str());
  mirror("\n");
  // A reply from a pipe or a file shows on the terminal as if typed there.
  if (state.textconsole && !::isatty(STDIN_FILENO))
    writeall(STDOUT_FILENO, printabletitle(in.line) + "\n");
  state.replied = true;
  presentnow();
  return in.toolong ? LineRead::toolong : LineRead::ok;
}

}  // namespace

bool consolerepliedinwindow() { return consolestate.replyinwindow; }

LineRead consolereadline(std::string& line, std::size_t maxlength) {
  line.clear();
  consolestate.replyinwindow = false;
  if (state.ready) {
    const TypedAhead ahead = state.display->typedahead();
    if (ahead.answerspending) {
      beginownediting(ahead);
    } else if (!ahead.keys.empty()) {
      typedahead(ahead.keys, ahead.echoed);
    }
  }
  if (!consolestate.unechoed.empty()) {
    writeall(STDOUT_FILENO, consolestate.unechoed);
    consolestate.unechoed.clear();
  }
  InputLine in{line, maxlength};
  // The line typed into the window, while there is one to type into.
  const bool window = state.ready && state.display->haskeyboard();
  WindowLine typed(maxlength);
  Blink blink(window);
  presentnow();

  enum class Source { none, input, window } done = Source::none;
  while (done == Source::none) {
    if (consolestate.stdinlive) {
      if (readinput(in, blink.wait())) done = Source::input;
    } else if (window) {
      waitdisplay(blink.wait());
    } else {
      break;
    }
    if (done == Source::none && window && typed.take(state.keys)) done = Source::window;
    blink.tick();
  }
  blink.stop();

  if (done == Source::window) return fromwindow(typed, line);
  if (window) typed.unshow();
  if (done == Source::none) {
    presentnow();
    return LineRead::ended;
  }
  return frominput(in);
}

}  // namespace graphics
