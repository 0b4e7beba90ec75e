#include "graphics/displays/terminal/lastframe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using graphics::Framebuffer;
using graphics::FrameResult;

// A renderer that notes what it is handed and answers as it is told; a
// drawn frame appends the colour of its first pixel.
class Recorder final : public graphics::TerminalRenderer {
 public:
  struct Call {
    int pixel;
    int previous;  // -1: none
  };
  std::vector<Call> calls;
  FrameResult answer = FrameResult::drawn;

  FrameResult frame(const Framebuffer& framebuffer, const Framebuffer* previous,
                    std::string& out) override {
    calls.push_back({framebuffer.at(0, 0), previous ? previous->at(0, 0) : -1});
    if (answer == FrameResult::drawn) out += std::to_string(framebuffer.at(0, 0));
    return answer;
  }
  std::string_view cut() const override { return ""; }
};

TEST(LastFrame, TheRendererIsHandedTheFrameBeforeAndNeverTheSameOneTwice) {
  struct Step {
    const char* what;
    bool forget;
    int pixel;
    FrameResult answer;
    bool called;
    int previous;  // as the renderer is handed it, -1: none
  };
  constexpr auto drawn = FrameResult::drawn;
  constexpr auto unchanged = FrameResult::unchanged;
  constexpr auto failed = FrameResult::failed;
  const Step steps[] = {
      {"the first frame goes whole", false, 1, drawn, true, -1},
      {"the same frame again calls no renderer", false, 1, drawn, false, 0},
      {"a new frame is handed with the one before", false, 2, drawn, true, 1},
      {"one the renderer finds unchanged", false, 3, unchanged, true, 2},
      {"is the previous one for the next", false, 4, drawn, true, 3},
      {"a frame that failed", false, 5, failed, true, 4},
      {"goes again, with the frame before it", false, 5, drawn, true, 4},
      {"a new renderer is handed no frame before", true, 5, drawn, true, -1},
      {"its first frame failed", true, 6, failed, true, -1},
      {"the next goes whole", false, 6, drawn, true, -1},
      {"and after it, the same frame calls no renderer", false, 6, drawn, false, 0},
  };
  graphics::LastFrame last;
  Recorder renderer;
  auto fb = std::make_unique<Framebuffer>();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.forget) last.forget();
    fb->setpixel(0, 0, s.pixel);
    renderer.answer = s.answer;
    renderer.calls.clear();
    std::string out = "<";
    const bool changed = last.render(renderer, *fb, out);
    if (!s.called) {
      EXPECT_TRUE(renderer.calls.empty());
      EXPECT_FALSE(changed);
      EXPECT_EQ(out, "<");
      continue;
    }
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0].pixel, s.pixel);
    EXPECT_EQ(renderer.calls[0].previous, s.previous);
    EXPECT_EQ(changed, s.answer == drawn);
    EXPECT_EQ(out, s.answer == drawn ? "<" + std::to_string(s.pixel) : "<");
  }
}

}  // namespace
