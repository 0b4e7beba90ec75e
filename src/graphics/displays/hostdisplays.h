// The host's displays, in the order initgraph tries them: the desktop window
// where there is a desktop, else the terminal on standard output.
#pragma once

#include <memory>
#include <string>

#include "graphics/display.h"

namespace graphics {

// The first of them that opens on palette; null, with why, when none does.
std::unique_ptr<Display> choosehostdisplay(const Palette& palette, std::string& why);

// Hands that choice to initgraph (graphics::usedisplaychoice).
void usehostdisplays();

}  // namespace graphics
