// What the terminal is asked when the display opens, and what is made of
// its answers: the pictures it shows, a cell's size in pixels, and the keys
// typed meanwhile.
#pragma once

#include "graphics/display.h"
#include "graphics/displays/terminal/terminalanswers.h"
#include "graphics/displays/terminal/terminallink.h"
#include "graphics/displays/terminal/terminalrenderer.h"

namespace graphics {

// The text area as the terminal's window size tells it, in cells and, where
// it tells pixels too, a cell's size; size is left as it is where there is
// none.
void readwindowsize(int fd, TerminalSize& size);

// Whether tmux or screen stands between us and the terminal: it may answer
// for itself and pass images on badly, so it is not asked.
bool multiplexed();

// Asks the terminal, once, and waits for its answers, a few hundred
// milliseconds at most; the terminal's mode must be kept (terminalsavemode)
// first. A cell's size in pixels, where size has none, is taken from the
// answers. Where standard input is this terminal (stdinhere), the keys
// typed meanwhile are kept in typed, to begin the reply, and where the
// answers are not all in by the time-out, the terminal is left in the mode
// they were read in (typed.answerspending): the console then reads the
// reply without them. Answers that come late change nothing of what was
// chosen from those in time.
TerminalAnswers askterminal(TerminalLink& link, bool stdinhere, TerminalSize& size,
                            TypedAhead& typed);

}  // namespace graphics
