// The console's text on the screen and its standard input, kept beside the
// graphics layer's state for as long as a display is up: every
// graphics::shutdown (initgraph's among them) puts it back to its start, as
// it does the layer's own. That the reply was read is the layer's to know
// (State::replied): the blanking after it lets the picture show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace graphics {

struct ConsoleState {
  // The text cursor, in 8 x 8 cells from the top-left.
  int column = 0;
  int row = 0;
  // Standard input stays live until its end, a read error or a Ctrl-Z in
  // the typed line; after that it gives no more keys.
  bool stdinlive = true;
  // Standard input as read, a block at a time: input[inpos, inend) is still
  // to be taken.
  std::array<std::uint8_t, 65536> input{};
  std::size_t inpos = 0;
  std::size_t inend = 0;
  // The reply read last was typed into the display's window.
  bool replyinwindow = false;
  // Keys typed ahead that the terminal has not echoed yet; the prompt's
  // reply echoes them.
  std::string unechoed;
  // The terminal may still answer what it was asked at open: standard
  // input's answers are kept out of its keys until the device attributes'
  // answer has come. Meanwhile the console edits the reply itself.
  bool answerspending = false;
  bool ownediting = false;
};

extern ConsoleState consolestate;

// Puts consolestate back to its start, made anew in place as the layer's
// state is: no temporary of its 64 KB of input on the stack.
void resetconsolestate();

}  // namespace graphics
