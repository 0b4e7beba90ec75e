// The BGI-style graphics operations that cgr draws through.
//
// One 640 x 480 16-colour screen, kept as a framebuffer and shown on the
// host's display. The state that the calls share (current colour, fill style,
// text style) lives in one place, graphics/state.h.
//
// Until initgraph has succeeded, every setting or drawing call refuses: it
// writes the refusal message to standard output and ends the program with
// status 255. getmaxx and getmaxy never refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "graphics/state.h"

// Results left in *graphdriver by initgraph.
inline constexpr int grnotdetected = -2;
inline constexpr int grfilenotfound = -3;
inline constexpr int grinvaliddriver = -4;
inline constexpr int vga = 9;
inline constexpr int vgahi = 2;

// graphdriver 0 asks for detection. pathtodriver is the folder of the driver
// and font files; "" is the current directory.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void clearviewport();
int getmaxx();
int getmaxy();
void setfillstyle(int pattern, int colour);
void bar(int left, int top, int right, int bottom);
void setcolor(int colour);
void rectangle(int left, int top, int right, int bottom);
void settextstyle(int font, int direction, int charsize);
void outtextxy(int x, int y, const char* text);

namespace graphics {

// The slow path of putpixel and of every other drawing call: refuses when
// the display did not start, otherwise presents when 50 ms have passed.
void tick();

}  // namespace graphics

// The hot path of the plot: one store and one count. Only every 65,536
// writes does it look at the clock (graphics::tick).
inline void putpixel(int x, int y, int colour) {
  graphics::State& s = graphics::state;
  s.framebuffer.setpixel(x, y, colour);
  if (++s.writes >= s.writesbeforetick) graphics::tick();
}

// The host's side of the layer: what a PC's display did by itself.
namespace graphics {

// Does exactly what n putpixel calls would, in order: one pixel at each
// framebuffer offset (pixelat(x, y), all on the screen) in colour, each
// counted, graphics::tick after the same writes.
void putpixels(const std::uint32_t* offsets, std::size_t n, int colour);
// Does what `writes` putpixel calls in colour would whose pixels are the
// nonzero bytes of mask, in any order: mask holds width x height bytes, row
// by row, for the rectangle from (left, top), all on the screen. The pixels
// are set, the writes counted, and graphics::tick follows as often as those
// writes would call it, after the pixels are in.
void putpixelmask(const std::uint8_t* mask, int left, int top, int width, int height,
                  std::uint64_t writes, int colour);

// Milliseconds on a clock that only goes forward: the display's pace.
std::int64_t monotonicms();

// Brings the display up to date now (before waiting for input).
void presentnow();
// Brings the display wholly up to date and waits until it is: before the
// closing key is read.
void presentwhole();
// Presents, and takes the display's events, when 50 ms have passed; for
// work that draws nothing for a while. Does nothing before initgraph.
void presentifdue();
// While waiting for input: presents when 50 ms have passed, and takes the
// display's events, so that it stays redrawn and closable.
void keepalive();
// Waits until fd has data (or its end) while the display stays alive, after
// presenting if that is due. For input that may be slow: a terminal, a
// pipe, a FIFO; a regular file is ready at once.
void waitreadable(int fd);
// Waits up to timeoutms (-1: for ever) for the display's events, its keys
// going to the key queue, after presenting if that is due.
void waitdisplay(int timeoutms);
// The title the display shows for the program.
void settitle(const std::string& title);
// While set, progress() gives the title afresh at each presentation; unset
// with an empty function.
void setprogress(std::function<std::string()> progress);
// Ends the program because the user closed the display.
[[noreturn]] void displayclosed();
// Ends the program as if the display had been closed, because it was lost
// (taken away by another program, its connection broken): status 0, the
// terminal as it was, and why on standard error. Nothing of the display is
// touched any more.
[[noreturn]] void displaylost(const std::string& why);

// Makes the next initgraph use this display instead of detecting one: the
// tests' memory display, the benchmarks.
void usedisplay(std::unique_ptr<Display> display);
// How initgraph finds a display when none was given by usedisplay: the
// program hands in the host's (graphics/displays/hostdisplays.h). It stays
// until it is replaced.
void usedisplaychoice(DisplayChoice choice);
// Closes the display and puts the layer's state back to its start.
void shutdown();
// Has every shutdown call reset once the layer's state is back at its start:
// for what a part above the layer keeps beside that state for as long as a
// display is up (the console's text and input). Four at most.
void atshutdown(void (*reset)());

}  // namespace graphics
