#include "graphics/displays/hostdisplays.h"

#include <new>

#include "graphics/displays/terminal/terminaldisplay.h"
#include "graphics/displays/window/windowdisplay.h"
#include "graphics/graphics.h"

namespace graphics {

namespace {

// Whether the display opens on palette; when not, why says why. Under a
// limit on the program's memory a display can run out of it on the way: it
// is then closed again, and the next one tried, as for any other reason.
bool opens(Display& display, const Palette& palette, const char* outofmemory, std::string& why) {
  try {
    if (display.open(palette)) return true;
    why = display.failure();
  } catch (const std::bad_alloc&) {
    display.close();
    why = outofmemory;
  }
  return false;
}

}  // namespace

std::unique_ptr<Display> choosehostdisplay(const Palette& palette, std::string& why) {
  std::unique_ptr<Display> window = makewindowdisplay();
  if (opens(*window, palette, "no window (out of memory)", why)) return window;
  window.reset();
  std::unique_ptr<Display> terminal = maketerminaldisplay();
  std::string terminalwhy;
  if (opens(*terminal, palette, "the terminal display ran out of memory", terminalwhy)) {
    return terminal;
  }
  why += ", and " + terminalwhy;
  return nullptr;
}

void usehostdisplays() { usedisplaychoice(choosehostdisplay); }

}  // namespace graphics
