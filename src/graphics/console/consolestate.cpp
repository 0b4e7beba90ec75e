#include "graphics/console/consolestate.h"

#include <new>

#include "graphics/graphics.h"

namespace graphics {

ConsoleState consolestate;

void resetconsolestate() {
  consolestate.~ConsoleState();
  new (&consolestate) ConsoleState();
}

namespace {

// Put back by every shutdown from the program's start on. The layer's list
// is set before any constructor runs, so the order of the start does not
// matter.
[[maybe_unused]] const bool resetatshutdown = (atshutdown(resetconsolestate), true);

}  // namespace

}  // namespace graphics
