// The terminal: its modes, the signals that must give them back, and what
// the screen needs should the program end in the middle of a picture.
#pragma once

#include <string_view>

namespace graphics {

// Notes the terminal's mode on standard input, the first time, and from then
// on gives it back on every way out: at exit, and on every signal whose
// default action ends the process, which then ends it by that same signal.
// Ctrl-Z stops with the mode given back and takes it up again on continue.
// False when standard input is no terminal.
bool terminalsavemode();

// The same for the terminal that fd refers to, when it is not standard
// input (the terminal the picture goes to, with standard input redirected).
// Only one terminal's mode is kept: false when another one's already is.
bool terminalsavemodeof(int fd);

// For reading a terminal's answers: no echo, no line editing, a read
// returns what there is once there is a byte (at once on a non-blocking
// descriptor); Ctrl-C still interrupts. Only after a mode was saved;
// terminalrestore ends it.
void terminalanswermode();

// The keys of the terminal's own line editing, and whether it echoes, as
// its mode was noted, 0 for a key that is off: for a line the program edits
// itself. Where no mode was noted, the usual: DEL, Ctrl-U, Ctrl-W, Ctrl-D,
// echoing.
struct LineKeys {
  unsigned char erase = 0x7f;
  unsigned char kill = 0x15;
  unsigned char worderase = 0x17;
  unsigned char end = 0x04;
  bool echo = true;
};
LineKeys terminallinekeys();

// Single-key input: no echo, no line editing, no flow control (Ctrl-S and
// Ctrl-Q are keys). With ctrlcisakey, Ctrl-C is the key 3 rather than the
// interrupt. Only after terminalsavemode.
void terminalsinglekeys(bool ctrlcisakey);
// Whether single-key input is on.
bool terminalsinglekeyson();
// The mode as it was noted, now.
void terminalrestore();

// What the screen needs should the program end, or stop, now: bytes that
// end an escape sequence left half sent and put the cursor where the
// program's own end would. Written to fd, before the mode is given back, on
// every way out the mode is given back on, and on Ctrl-Z; a non-blocking fd
// is waited on for a moment. At most 256 bytes (more are cut); empty for
// none.
void terminalsetending(int fd, std::string_view bytes);
// True once after the program was stopped (Ctrl-Z) and continued: the
// ending was written at the stop, and none is set from then on; what was on
// the screen may have moved.
bool terminalresumed();

}  // namespace graphics
