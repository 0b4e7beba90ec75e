// The terminal on standard input: its modes, the signals that must give them
// back, and what it sends for a key.
#pragma once

#include <functional>

#include "graphics/display.h"

namespace graphics {

// Notes the terminal's mode on standard input, the first time, and from then
// on gives it back on every way out: at exit, and on every signal whose
// default action ends the process, which then ends it by that same signal.
// Ctrl-Z stops with the mode given back and takes it up again on continue.
// False when standard input is no terminal.
bool terminalsavemode();

// Single-key input: no echo, no line editing, no flow control (Ctrl-S and
// Ctrl-Q are keys). With ctrlcisakey, Ctrl-C is the key 3 rather than the
// interrupt. Only after terminalsavemode.
void terminalsinglekeys(bool ctrlcisakey);
// Whether single-key input is on.
bool terminalsinglekeyson();
// The mode as it was noted, now.
void terminalrestore();

// Turns what a terminal sends for one key, starting with the byte first,
// into PC key codes: the first code is returned, a scan code that follows is
// queued in keys. next(timeoutms) gives the next byte if one comes within
// the time, else -1.
int terminalkey(int first, const std::function<int(int timeoutms)>& next, KeyQueue& keys);

}  // namespace graphics
