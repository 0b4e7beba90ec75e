// The frame the terminal's picture was last rendered from, kept in one
// place for every renderer.
//
// A frame equal to it calls no renderer at all; any other is handed to the
// renderer with it, for the renderer to find what changed. A renderer's
// first frame is handed with none, and goes whole.
#pragma once

#include <memory>
#include <string>

#include "graphics/displays/terminal/terminalrenderer.h"
#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

class LastFrame {
 public:
  // The room for the frame, made when the display opens: a display that
  // does not open needs none, and one that does has it from then on.
  void make() {
    if (!last_) last_ = std::make_unique<Framebuffer>();
  }
  // For a new renderer: the next frame goes whole.
  void forget() { known_ = false; }
  // Appends what renderer makes of framebuffer to out; true when that
  // changed the picture.
  bool render(TerminalRenderer& renderer, const Framebuffer& framebuffer, std::string& out);

 private:
  std::unique_ptr<Framebuffer> last_;
  bool known_ = false;
};

}  // namespace graphics
