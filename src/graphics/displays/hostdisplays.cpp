#include "graphics/displays/hostdisplays.h"

#include <new>

#include "graphics/displays/terminal/terminaldisplay.h"
#include "graphics/displays/window/windowdisplay.h"
#include "graphics/graphics.h"

namespace graphics {

namespace {

// The display make makes, opened on palette; null, with why saying why,
// where it does not open. Under a limit on the program's memory a display
// can run out of it on the way, from its making on: it is then closed
// again, and the next one tried, as for any other reason.
std::unique_ptr<Display> opened(std::unique_ptr<Display> (*make)(), const Palette& palette,
                                const char* outofmemory, std::string& why) {
  std::unique_ptr<Display> display;
  try {
    display = make();
    if (display->open(palette)) return display;
    why = display->failure();
  } catch (const std::bad_alloc&) {
    if (display) display->close();
    why = outofmemory;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Display> choosehostdisplay(const Palette& palette, std::string& why) {
  if (auto window = opened(makewindowdisplay, palette, "no window (out of memory)", why)) {
    return window;
  }
  std::string terminalwhy;
  if (auto terminal = opened(maketerminaldisplay, palette, "the terminal display ran out of memory",
                             terminalwhy)) {
    return terminal;
  }
  why += ", and " + terminalwhy;
  return nullptr;
}

void usehostdisplays() { usedisplaychoice(choosehostdisplay); }

}  // namespace graphics
