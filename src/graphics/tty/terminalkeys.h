// What a terminal sends for a key, as the PC's key codes.
#pragma once

#include <functional>

#include "graphics/display.h"

namespace graphics {

// Turns what a terminal sends for one key, starting with the byte first,
// into PC key codes: the first code is returned, a scan code that follows is
// queued in keys. next(timeoutms) gives the next byte if one comes within
// the time, else -1.
int terminalkey(int first, const std::function<int(int timeoutms)>& next, KeyQueue& keys);

}  // namespace graphics
