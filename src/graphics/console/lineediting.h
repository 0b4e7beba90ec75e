// The reply edited by the console itself. While the terminal may still
// answer what it was asked at open, its own echo and line editing stay off
// (a late answer would show, and join the name): the console echoes the
// keys and edits the line as the terminal would, with the terminal's own
// erase, kill and word-erase keys, and its end-of-input key at the start of
// the line, and keeps the answers out (consoletext.h, awaitanswers). It
// does so up to the reply's end, even where the answers are all in before:
// the line so far is not the terminal's to edit.
#pragma once

#include "graphics/display.h"

namespace graphics {

// The next reply is edited here: the keys typed ahead begin it (those
// before ahead.echoed the terminal has shown), standard input goes on with
// it, through the answers' filter begun with ahead.answerbegun.
void beginownediting(const TypedAhead& ahead);

// Where the reply is edited here: the keys in the input buffer taken into
// the line, echoed, up to Enter. Once the line has ended (at Enter, or at
// the end of standard input) the buffer holds it, its line feed after
// Enter, then the keys after it, for the reply's text rules; until then it
// is left empty. The end-of-input key at the start of the line ends
// standard input, as the terminal's line editing would.
void editinput();

}  // namespace graphics
