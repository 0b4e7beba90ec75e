// The frame the terminal's picture was last rendered from, kept in one
// place for every renderer.
//
// A frame equal to it calls no renderer at all; any other is handed to the
// renderer with it, for the renderer to find what changed. A renderer's
// first frame is handed with none, and goes whole.
#pragma once

#include <optional>
#include <string>

#include "graphics/displays/terminal/terminalrenderer.h"
#include "graphics/framebuffer.h"

namespace graphics {

class LastFrame {
 public:
  // For a new renderer: the next frame goes whole.
  void forget() { last_.reset(); }
  // Appends what renderer makes of framebuffer to out; true when that
  // changed the picture.
  bool render(TerminalRenderer& renderer, const Framebuffer& framebuffer, std::string& out);

 private:
  std::optional<Framebuffer> last_;
};

}  // namespace graphics
