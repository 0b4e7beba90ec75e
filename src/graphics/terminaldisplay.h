// The terminal as the display (maketerminaldisplay in display.h): what it
// has sent so far, for the benchmark.
#pragma once

#include <cstdint>

#include "graphics/terminalrenderer.h"

namespace graphics {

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
