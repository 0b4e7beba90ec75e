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

// The hot path of the plot: one store and one count. Only every 65,536
// writes does it look at the clock (graphics::tick).
inline void putpixel(int x, int y, int colour) {
  graphics::State& s = graphics::state;
  s.framebuffer.setpixel(x, y, colour);
  if (++s.writes >= s.writesbeforetick) graphics::tick();
}
