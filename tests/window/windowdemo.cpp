// Draws a test picture in the desktop window, dumps the framebuffer and waits
// for a key.
//
//   windowdemo DUMPFILE [CHANGEDUMP...]
//   windowdemo --keys DUMPFILE
//
// DUMPFILE receives the 640 x 480 palette indices, one byte per pixel, row
// by row, once the picture is complete and just before it is shown. Then the
// program waits for a key in the window. For each CHANGEDUMP it then changes
// a few pixels of the picture (see changes), dumps it there, shows it and
// waits for a key again. It writes the codes of the last key to standard
// output as "keys: C1 C2 ..." and ends with the first code as its status.
// Closing the window ends it with status 200, a start failure with 201, a
// failed dump with 202. With --keys it shows the picture and then reads key
// after key with getch, writing each code on a line of its own, until it is
// ended from outside. Run it where EGAVGA.BGI is.
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/console/console.h"
#include "graphics/displays/hostdisplays.h"
#include "graphics/graphics.h"

namespace {

constexpr int closedstatus = 200;
constexpr int nostartstatus = 201;
constexpr int nodumpstatus = 202;

void drawpicture() {
  const int maxx = getmaxx();
  const int maxy = getmaxy();
  clearviewport();

  // A frame round the screen, inner frames in every colour.
  setcolor(15);
  rectangle(0, 0, maxx, maxy);
  for (int c = 1; c < 16; ++c) {
    setcolor(c);
    rectangle(4 + c * 2, 4 + c * 2, maxx - 4 - c * 2, maxy - 4 - c * 2);
  }

  // A row of bars, one per colour, each outlined in the next colour.
  for (int c = 0; c < 16; ++c) {
    const int left = 44 + c * 34;
    setfillstyle(1, c);
    bar(left, 50, left + 29, 129);
    setcolor((c + 1) % 16);
    rectangle(left - 1, 49, left + 30, 130);
  }

  // Lines of single pixels in every colour: a horizontal run, a diagonal and
  // a checkerboard, so that any shift, stretch or smoothing shows.
  for (int x = 40; x < 600; ++x) {
    putpixel(x, 150, x % 16);
    putpixel(x, 152 + (x % 2), (x / 2) % 16);
  }
  for (int i = 0; i < 200; ++i) putpixel(40 + i, 170 + i / 2, i % 16);
  for (int y = 170; y < 270; ++y) {
    for (int x = 300; x < 400; ++x) putpixel(x, y, ((x + y) % 2) != 0 ? 15 : (y - 170) / 7 + 1);
  }
  // Off-screen points are dropped.
  putpixel(-1, 10, 14);
  putpixel(maxx + 1, 10, 14);
  putpixel(10, maxy + 1, 14);

  // Text in the built-in font at two sizes and in a stroked font.
  setcolor(14);
  settextstyle(0, 0, 1);
  outtextxy(40, 290, "cgr window test: ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789");
  setcolor(11);
  settextstyle(0, 0, 2);
  outtextxy(40, 310, "Chaos Game");
  setcolor(10);
  settextstyle(3, 0, 4);
  outtextxy(40, 350, "Stroked text 123");
  setcolor(12);
  settextstyle(0, 0, 1);
  outtextxy(40, 420, "Press a key");
}

// The pixels each later frame changes: one row in the middle alone, then
// only the first and the last rows.
void changes(int step) {
  if (step == 0) {
    for (int x = 200; x < 260; ++x) putpixel(x, 241, 13);
  } else {
    putpixel(100, 0, 4);
    putpixel(101, 0, 4);
    putpixel(638, 479, 2);
  }
}

bool writedump(const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const auto& pixels = graphics::state.framebuffer.pixels;
  const bool written = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const bool everykey = argc == 3 && std::strcmp(argv[1], "--keys") == 0;
  if (everykey) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: windowdemo DUMPFILE [CHANGEDUMP...] | --keys DUMPFILE\n");
    return 2;
  }
  int driver = 0;
  int mode = 0;
  graphics::usehostdisplays();
  initgraph(&driver, &mode, "");
  if (driver < 0) {
    std::fprintf(stderr, "windowdemo: initgraph gave %d\n", driver);
    return nostartstatus;
  }
  drawpicture();
  if (!writedump(argv[1])) {
    std::fprintf(stderr, "windowdemo: cannot write %s\n", argv[1]);
    return nodumpstatus;
  }
  graphics::presentnow();
  if (everykey) {
    for (;;) {
      std::printf("%d\n", getch());
      std::fflush(stdout);
    }
  }

  graphics::KeyQueue& keys = graphics::state.keys;
  // keys names a global: an explicit capture of it would capture nothing.
  const auto waitkey = [&] {
    while (keys.empty()) {
      if (!graphics::state.display->pollkeys(keys, -1)) return false;
    }
    return true;
  };
  if (!waitkey()) return closedstatus;
  for (int i = 2; i < argc; ++i) {
    while (!keys.empty()) keys.pop();
    changes(i - 2);
    if (!writedump(argv[i])) {
      std::fprintf(stderr, "windowdemo: cannot write %s\n", argv[i]);
      return nodumpstatus;
    }
    graphics::presentnow();
    if (!waitkey()) return closedstatus;
  }
  const int first = keys.pop();
  std::string line = "keys: " + std::to_string(first);
  while (!keys.empty()) line += " " + std::to_string(keys.pop());
  std::printf("%s\n", line.c_str());
  return first;
}
