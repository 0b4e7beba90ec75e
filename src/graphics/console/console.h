// The console beside the graphics screen: the prompt, the reply and the keys,
// from standard output, standard input and the display's own keyboard.
//
// Text written here goes to standard output at once and is also drawn on the
// screen in the built-in font, colour 7, as a PC console in graphics mode
// shows it: 8 x 8 cells from the top-left, the cursor moving on.
#pragma once

#include <cstddef>
#include <string>

namespace graphics {

void consolewrite(const char* text);

enum class LineRead { ok, ended, toolong };
// Reads standard input up to its line feed, which is not stored. Carriage
// returns are dropped, a Ctrl-Z ends the input for good. `ended` when the
// input ends before any character; `toolong` when the line holds more than
// maxlength characters or a zero byte (it is still read to its end). The
// line read is echoed on the screen. Keys the user typed on the terminal
// before the prompt asked for them (Display::typedahead) begin the line.
LineRead consolereadline(std::string& line, std::size_t maxlength);
// Whether the last reply was typed into the display's window (not on
// standard input): the one place its typist looks.
bool consolerepliedinwindow();

// Shows a line on the screen alone, where the console's text is drawn, and
// not on standard output, whose texts are the program's own: a word for the
// one typing into the window. text is UTF-8, shown in the code page's
// characters ('?' for those it lacks); the cursor moves to the next line.
void consoleshow(const std::string& text);

// When standard input is a terminal: no echo, one key at a time, so that keys
// pressed while drawing wait for getch. Ctrl-C still interrupts. The
// terminal's own mode comes back on every exit, signals included.
void consolesinglekeys();

}  // namespace graphics

// Waits for one key, without echo, from the display's keyboard and standard
// input, whichever comes first. A function or cursor key gives 0 and leaves
// its scan code for the next call. At the end of redirected input, with no
// keyboard on the display, gives 0 at once.
int getch();
