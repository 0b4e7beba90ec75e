// The terminal as the display, where no desktop window opens and standard
// output is a terminal: over SSH, on a server's console.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/display.h"
#include "graphics/displays/terminal/terminalrenderer.h"

namespace graphics {

// open() fails where standard output is no terminal, or one that cannot
// move its cursor.
std::unique_ptr<Display> maketerminaldisplay();

// What the terminal display has sent so far, for the benchmark.
struct TerminalStats {
  TerminalProtocol protocol = TerminalProtocol::halfblocks;
  PicturePlace place;
  // Frames that changed the picture, their bytes (titles and cursor moves
  // included), and the time spent encoding them.
  int frames = 0;
  std::uint64_t bytes = 0;
  double encodeseconds = 0;
  // The last whole presentation: from the call until the terminal had
  // taken every byte.
  double wholeseconds = 0;
};

// Since the last terminal display opened.
TerminalStats terminalstats();

}  // namespace graphics
