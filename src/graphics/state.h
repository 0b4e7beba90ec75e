// The graphics layer's shared state: one instance for the whole program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/display.h"
#include "graphics/framebuffer.h"

namespace graphics {

class StrokeFont;

// putpixel looks at the clock this often; every other call looks each time.
inline constexpr std::uint32_t writesperclockcheck = 65536;
// The display is brought up to date at most this often while drawing.
inline constexpr int presentintervalms = 50;

struct State {
  Framebuffer framebuffer;
  Palette palette{};
  std::unique_ptr<Display> display;
  bool ready = false;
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
};

extern State state;

// The slow path of putpixel and of every other drawing call: refuses when
// the display did not start, otherwise presents when 50 ms have passed.
void tick();
// Brings the display up to date now (before waiting for input).
void presentnow();
// Presents, and takes the display's events, when 50 ms have passed; for
// work that draws nothing for a while, such as reading a stretch of input
// without a nucleotide. Does nothing before initgraph.
void presentifdue();
// While waiting for input: presents when 50 ms have passed, and takes the
// display's events, so that it stays redrawn and closable.
void keepalive();
// Ends the program because the user closed the display.
[[noreturn]] void displayclosed();

// Makes the next initgraph use this display instead of detecting one: the
// tests' memory display, the benchmarks.
void usedisplay(std::unique_ptr<Display> display);
// Closes the display and returns the layer to its state before initgraph.
void shutdown();

}  // namespace graphics
