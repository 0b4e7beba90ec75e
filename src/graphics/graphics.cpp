#include "graphics/graphics.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "graphics/bitmapfont.h"
#include "graphics/console.h"
#include "graphics/driverfile.h"
#include "graphics/strokefont.h"

namespace graphics {

State state;

namespace {

std::unique_ptr<Display> chosendisplay;
bool cleanupregistered = false;

// Font numbers and the files that hold them; a number without a file, or a
// file that is missing or invalid, draws in the built-in font.
struct FontFile {
  int number;
  const char* name;
};
constexpr std::array<FontFile, 3> fontfiles{{{2, "LITT"}, {3, "SANS"}, {5, "SCRI"}}};
std::array<std::unique_ptr<StrokeFont>, 11> loadedfonts;
std::array<bool, 11> fonttried{};

std::int64_t monotonicms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void refuse() {
  static constexpr char message[] = "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";
  std::size_t done = 0;
  while (done < sizeof message - 1) {
    const ssize_t n = ::write(STDOUT_FILENO, message + done, sizeof message - 1 - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::exit(255);
}

void closeatexit() {
  if (state.display) state.display->close();
}

// 50 ms since the display was last brought up to date.
bool presentdue() { return monotonicms() - state.lastpresentms >= presentintervalms; }

void present() {
  state.display->present(state.framebuffer);
  state.lastpresentms = monotonicms();
  if (!state.display->pollkeys(state.keys, 0)) displayclosed();
}

// Every setting or drawing call passes here first.
void touch() {
  if (!state.ready) refuse();
  if (presentdue()) present();
}

const StrokeFont* strokefontof(int font) {
  if (font < 0 || font >= static_cast<int>(loadedfonts.size())) return nullptr;
  if (!fonttried[font]) {
    fonttried[font] = true;
    for (const FontFile& f : fontfiles) {
      if (f.number != font) continue;
      std::string path = state.driverpath;
      if (!path.empty() && path.back() != '/') path += '/';
      path += f.name;
      path += ".CHR";
      loadedfonts[font] = loadstrokefont(path.c_str());
    }
  }
  return loadedfonts[font].get();
}

}  // namespace

void tick() {
  if (!state.ready) refuse();
  state.writes = 0;
  state.writesbeforetick = writesperclockcheck;
  if (presentdue()) present();
}

void presentnow() {
  if (state.ready) present();
}

void presentifdue() {
  if (state.ready && presentdue()) present();
}

void keepalive() {
  if (!state.ready) return;
  if (presentdue()) {
    present();
  } else if (!state.display->pollkeys(state.keys, 0)) {
    displayclosed();
  }
}

void displayclosed() { std::exit(0); }

void usedisplay(std::unique_ptr<Display> display) { chosendisplay = std::move(display); }

void shutdown() {
  if (state.display) state.display->close();
  state = State{};
  loadedfonts = {};
  fonttried = {};
  consolereset();
}

}  // namespace graphics

using graphics::state;

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver) {
  // Only detection is offered: the one driver, in its one mode.
  graphics::shutdown();
  state.driverpath = pathtodriver ? pathtodriver : "";
  graphics::Palette palette{};
  switch (graphics::loaddriverfile(state.driverpath.c_str(), palette)) {
    case graphics::DriverLoad::missing:
      *graphdriver = grfilenotfound;
      return;
    case graphics::DriverLoad::invalid:
      *graphdriver = grinvaliddriver;
      return;
    case graphics::DriverLoad::ok:
      break;
  }
  std::unique_ptr<graphics::Display> display = std::move(graphics::chosendisplay);
  if (!display) display = graphics::makewindowdisplay();
  if (!display->open(palette)) {
    *graphdriver = grnotdetected;
    return;
  }
  if (!graphics::cleanupregistered) {
    graphics::cleanupregistered = true;
    std::atexit(graphics::closeatexit);
  }
  state.palette = palette;
  state.display = std::move(display);
  state.ready = true;
  state.writes = 0;
  state.writesbeforetick = graphics::writesperclockcheck;
  state.framebuffer.clear(0);
  graphics::present();
  *graphdriver = vga;
  *graphmode = vgahi;
}

void clearviewport() {
  graphics::touch();
  state.framebuffer.clear(0);
}

int getmaxx() { return graphics::screenwidth - 1; }
int getmaxy() { return graphics::screenheight - 1; }

void setfillstyle(int pattern, int colour) {
  graphics::touch();
  state.fillpattern = pattern;
  state.fillcolour = colour;
}

void bar(int left, int top, int right, int bottom) {
  graphics::touch();
  // Pattern 0 fills with the background colour; every other pattern is
  // drawn solid.
  state.framebuffer.fillrect(left, top, right, bottom,
                             state.fillpattern == 0 ? 0 : state.fillcolour);
}

void setcolor(int colour) {
  graphics::touch();
  state.colour = colour;
}

void rectangle(int left, int top, int right, int bottom) {
  graphics::touch();
  state.framebuffer.outline(left, top, right, bottom, state.colour);
}

void settextstyle(int font, int direction, int charsize) {
  graphics::touch();
  state.direction = direction;
  state.strokefont = font == 0 ? nullptr : graphics::strokefontof(font);
  // A stroked font that could not be had is drawn in the built-in font at
  // size 1.
  const bool fallback = font != 0 && state.strokefont == nullptr;
  state.font = fallback ? 0 : font;
  state.charsize = fallback ? 1 : charsize;
}

void outtextxy(int x, int y, const char* text) {
  graphics::touch();
  if (text == nullptr) return;
  if (state.strokefont) {
    graphics::drawstroketext(state.framebuffer, *state.strokefont, x, y, text, state.charsize,
                             state.colour);
  } else {
    graphics::drawbitmaptext(state.framebuffer, x, y, text, state.charsize, state.colour);
  }
}
