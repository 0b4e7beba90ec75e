// Whether the frame changed, asked once for every renderer.
#include "graphics/displays/terminal/lastframe.h"

namespace graphics {

bool LastFrame::render(TerminalRenderer& renderer, const Framebuffer& framebuffer,
                       std::string& out) {
  // A screen like the last one's costs a comparison, and nothing is made.
  if (last_ && last_->pixels == framebuffer.pixels) return false;
  const FrameResult result = renderer.frame(framebuffer, last_ ? &*last_ : nullptr, out);
  if (result != FrameResult::failed) last_ = framebuffer;
  return result == FrameResult::drawn;
}

}  // namespace graphics
