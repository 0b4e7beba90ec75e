// The desktop window where there is no desktop: open() must fail, so that
// initgraph goes on to the next display, and the failed display stays inert.
#include "graphics/displays/window/windowdisplay.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Every variable through which SDL could find a display; each test sets its
// own and the old values come back afterwards.
constexpr std::array<const char*, 5> displayvariables{
    "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};

class WindowDisplayNoDesktop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < displayvariables.size(); ++i) {
      const char* value = std::getenv(displayvariables[i]);
      if (value != nullptr) saved_[i] = value;
      unsetenv(displayvariables[i]);
    }
    if (GetParam() != nullptr) setenv("SDL_VIDEODRIVER", GetParam(), 1);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < displayvariables.size(); ++i) {
      if (saved_[i]) {
        setenv(displayvariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(displayvariables[i]);
      }
    }
  }

 private:
  std::array<std::optional<std::string>, displayvariables.size()> saved_;
};

TEST_P(WindowDisplayNoDesktop, OpenFailsAndLeavesAnInertDisplay) {
  graphics::Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i);
  std::unique_ptr<graphics::Display> display = graphics::makewindowdisplay();
  EXPECT_FALSE(display->open(palette));
  // Nothing to show on and nothing to wait for: no call may block or crash.
  graphics::Framebuffer framebuffer;
  display->present(framebuffer);
  graphics::KeyQueue keys;
  EXPECT_FALSE(display->pollkeys(keys, -1));
  EXPECT_TRUE(keys.empty());
  display->close();
  display->close();
  // A second attempt fails the same way: the first left nothing half open.
  EXPECT_FALSE(display->open(palette));
}

// nullptr: no driver named, no display anywhere. The others are SDL's drivers
// that start without any display and would show nothing.
INSTANTIATE_TEST_SUITE_P(WindowDisplay, WindowDisplayNoDesktop,
                         ::testing::Values(nullptr, "offscreen", "dummy", "evdev"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param ? info.param : "nodriver");
                         });

}  // namespace
