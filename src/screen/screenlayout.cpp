#include "screen/screenlayout.h"

#include "graphics/graphics.h"

namespace cgr {

void drawbanners() {
  // Title bar: light-grey face, white outer and dark-grey inner outline,
  // black heading over a light-blue copy two pixels to its left.
  setfillstyle(1, 7);
  bar(1, 0, getmaxx() - 1, 30);
  setcolor(15);
  rectangle(0, 0, getmaxx(), 30);
  setcolor(8);
  rectangle(1, 1, getmaxx() - 1, 29);
  setcolor(9);
  settextstyle(3, 0, 3);
  outtextxy(138, 3, "Chaos Game Representation (CGR)");
  setcolor(0);
  outtextxy(140, 3, "Chaos Game Representation (CGR)");

  // Footer bar, the same way up, on the bottom rows.
  setfillstyle(1, 7);
  bar(1, getmaxy() - 29, getmaxx() - 1, getmaxy() - 1);
  setcolor(15);
  rectangle(0, getmaxy() - 30, getmaxx(), getmaxy());
  setcolor(8);
  rectangle(1, getmaxy() - 29, getmaxx() - 1, getmaxy() - 1);
  setcolor(9);
  settextstyle(3, 0, 3);
  outtextxy(168, getmaxy() - 29, "***Created by DUVIRI***");
  setcolor(0);
  outtextxy(170, getmaxy() - 29, "***Created by DUVIRI***");
}

void drawtitleline(const char* buffer) {
  setcolor(14);
  settextstyle(2, 0, 5);
  outtextxy(10, 40, buffer);
}

void drawplotframe(int x1, int y1) {
  setcolor(8);
  // The centre mark on the chaos game's start point.
  putpixel(x1, y1, 14);
  rectangle(x1 - 175, y1 - 175, x1 + 175, y1 + 175);
  setcolor(7);
  rectangle(x1 - 177, y1 - 177, x1 + 177, y1 + 177);
}

void drawclosingmessage() {
  // In the colour the plot frame left current.
  settextstyle(5, 0, 2);
  outtextxy(475, 400, "Process over !!");
}

}  // namespace cgr
