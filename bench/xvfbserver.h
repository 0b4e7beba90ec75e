// The desktop the window parts of cgrbench run on: X servers of the
// benchmark's own, and the ways the window draws its picture.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>

namespace bench {

// An X server of the benchmark's own (Xvfb), at a screen size of its own,
// on a display number it picks itself: DISPLAY names it while it lives.
class XvfbServer {
 public:
  XvfbServer(int width, int height);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  void stop();

  pid_t pid_ = -1;
  bool hadone_ = false;
  std::string olddisplay_;
};

// How the window draws its picture: on its own surface, unless
// SDL_RENDER_DRIVER names one of SDL's renderers, which it then takes.
struct Picture {
  const char* name;
  const char* renderer;  // SDL_RENDER_DRIVER, or null for none
};
constexpr std::array<Picture, 3> pictures{{{"its own surface", nullptr},
                                           {"SDL's software renderer", "software"},
                                           {"SDL's OpenGL renderer", "opengl"}}};

// The window of the benchmark's own process draws with picture from now on.
void drawwith(const Picture& picture);

}  // namespace bench
