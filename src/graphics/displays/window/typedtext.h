// Text typed in the window, as PC key codes.
#pragma once

#include "graphics/display.h"

namespace graphics {

// Typed text, UTF-8, as PC codes: ASCII as it is, Latin-1 through code page
// 437, everything else dropped.
void pushtext(const char* text, KeyQueue& keys);

// Pasted text, as if typed: its first line alone, up to the first line end
// (CR or LF), so that a paste never ends the line being typed nor brings
// keys past it. Null pastes nothing.
void pushpasted(const char* text, KeyQueue& keys);

}  // namespace graphics
