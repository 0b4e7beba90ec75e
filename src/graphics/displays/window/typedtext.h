// Text typed in the window, as PC key codes.
#pragma once

#include "graphics/display.h"

namespace graphics {

// Typed text, UTF-8, as PC codes: ASCII as it is, Latin-1 through code page
// 437, everything else dropped.
void pushtext(const char* text, KeyQueue& keys);

}  // namespace graphics
