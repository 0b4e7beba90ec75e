// The graphics layer's shared state: one instance for the whole program.
//
// Everything the layer keeps between calls lives here, so that ending the
// graphics is putting this back to its start. What a part above the layer
// keeps beside it goes back to its start with it (graphics::atshutdown).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "graphics/display.h"
#include "graphics/fonts/strokefont.h"
#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

// putpixel looks at the clock this often; every other call looks each time.
inline constexpr std::uint32_t writesperclockcheck = 65536;
// The display is brought up to date at most this often while drawing.
inline constexpr int presentintervalms = 50;

// Font numbers 0..10; the stroked ones are loaded on first use.
inline constexpr int fontnumbers = 11;

struct State {
  Framebuffer framebuffer;
  Palette palette{};
  std::unique_ptr<Display> display;
  // The display the next initgraph takes instead of detecting one, and how
  // it detects one.
  std::unique_ptr<Display> nextdisplay;
  DisplayChoice displaychoice = nullptr;
  bool ready = false;
  // The console's text is the host terminal's own (Display::consoleistext):
  // it is not drawn into the picture, and the picture is held back until
  // the blanking after the reply.
  bool textconsole = false;
  bool pictureheld = false;
  // A reply was read at the console: the next blanking ends the dialogue,
  // and the picture held back shows from then on.
  bool replied = false;
  // Refusing before initgraph costs putpixel nothing extra: the first write
  // reaches tick, which refuses.
  std::uint32_t writes = 0;
  std::uint32_t writesbeforetick = 1;
  std::int64_t lastpresentms = 0;
  // Keys collected from the display, oldest first, for getch.
  KeyQueue keys;

  int colour = 15;
  int fillpattern = 1;
  int fillcolour = 15;
  int font = 0;
  int direction = 0;
  int charsize = 1;
  // The loaded stroke font of `font`, or null for the built-in 8 x 8 font.
  const StrokeFont* strokefont = nullptr;
  std::string driverpath;
  // While set, what the display's title shows, asked at each presentation.
  std::function<std::string()> progress;
  // Why initgraph failed, for the refusal to tell on standard error.
  std::string failure;
  // Each stroked font is looked for once; a font without a usable file
  // stays null.
  std::array<std::unique_ptr<StrokeFont>, fontnumbers> fonts;
  std::array<bool, fontnumbers> fonttried{};
};

extern State state;

}  // namespace graphics
