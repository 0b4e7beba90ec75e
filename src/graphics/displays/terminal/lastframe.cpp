// Whether the frame changed, asked once for every renderer.
#include "graphics/displays/terminal/lastframe.h"

namespace graphics {

bool LastFrame::render(TerminalRenderer& renderer, const Framebuffer& framebuffer,
                       std::string& out) {
  // A screen like the last one's costs a comparison, and nothing is made.
  if (known_ && last_->pixels == framebuffer.pixels) return false;
  const FrameResult result = renderer.frame(framebuffer, known_ ? last_.get() : nullptr, out);
  if (result != FrameResult::failed) {
    make();
    last_->pixels = framebuffer.pixels;
    known_ = true;
  }
  return result == FrameResult::drawn;
}

}  // namespace graphics
