// The console's text on the screen, and its standard input: what the
// console's calls share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

inline constexpr int consolecell = 8;
inline constexpr int consolecolumns = screenwidth / consolecell;
inline constexpr int consolerows = screenheight / consolecell;

// Draws text at the cursor, the cursor moving on: a line feed to the next
// row, scrolling at the bottom. Nothing where the console's text is the
// host terminal's own.
void mirror(const char* text);
// The cell under the text cursor: an underscore, or nothing.
void drawcursor(bool shown);
// Back over the last character drawn: the cell before the cursor blanked.
void eraseback();

// Standard input is read a block at a time; what follows the reply stays
// buffered for the keys.
bool inputbuffered();
// From now on, until the terminal's device attributes' answer has come,
// standard input goes through an AnswerFilter begun with begun: the
// terminal's answers are dropped, the keys buffered. A sequence whose
// bytes stop for answerpausems is cut short there.
void awaitanswers(std::string_view begun);
// Reads the next block. False at the end of standard input or on an error,
// after which it gives no more.
bool refillinput();
// One byte of standard input, or -1 at its end or on an error. Blocks while
// none is buffered: only after inputready.
int readbyte();
bool inputready(int timeoutms);
// The next byte of a key's sequence, if it comes within the time.
int nextbyte(int timeoutms);

}  // namespace graphics
