#include "graphics/displays/hostdisplays.h"

#include "graphics/displays/terminal/terminaldisplay.h"
#include "graphics/displays/window/windowdisplay.h"
#include "graphics/graphics.h"

namespace graphics {

std::unique_ptr<Display> choosehostdisplay(const Palette& palette, std::string& why) {
  std::unique_ptr<Display> window = makewindowdisplay();
  if (window->open(palette)) return window;
  why = window->failure();
  window.reset();
  std::unique_ptr<Display> terminal = maketerminaldisplay();
  if (terminal->open(palette)) return terminal;
  why += ", and " + terminal->failure();
  return nullptr;
}

void usehostdisplays() { usedisplaychoice(choosehostdisplay); }

}  // namespace graphics
