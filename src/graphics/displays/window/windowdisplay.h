// The desktop window: an SDL2 window that shows the framebuffer at the
// largest whole-number scale that fits, and turns its keys into PC key codes.
#pragma once

#include <memory>

#include "graphics/display.h"

namespace graphics {

// open() fails where no real video driver starts: SDL's "offscreen" and
// "dummy" drivers count as no window.
std::unique_ptr<Display> makewindowdisplay();

}  // namespace graphics
