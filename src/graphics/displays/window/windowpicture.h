// How the window's picture reaches the screen: drawn here, scaled, into the
// window's own surface (windowsurface.cpp), or through one of SDL's renderers
// (windowrenderer.cpp) where the window has no surface to draw on, as on
// Wayland, or where the user names a renderer in SDL_RENDER_DRIVER.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/display.h"

namespace graphics {

// Either way the picture is the framebuffer at the largest whole-number
// scale that fits the window, nearest neighbour, centred on black.
class WindowPicture {
 public:
  virtual ~WindowPicture() = default;
  // Shows rows first to last of pixels (the whole frame, as palette
  // indices): the rows that changed since the last call.
  virtual void update(const std::uint8_t* pixels, int first, int last) = 0;
  // Shows the whole frame again, on the window as it now is (exposed,
  // resized, full screen).
  virtual void redraw(const std::uint8_t* pixels) = 0;
  // The renderer lost what it held; nothing to do on a surface.
  virtual void reset(const std::uint8_t*) {}
};

// The picture on the window's own surface, with no renderer and no OpenGL:
// null, with why in a few words and SDL's reason, where the window has no
// surface this can draw on (none at all, or not four bytes a pixel).
std::unique_ptr<WindowPicture> makesurfacepicture(SDL_Window* window, const Palette& palette,
                                                  std::string& why);

// The picture through SDL's renderer: the one named in SDL_RENDER_DRIVER,
// otherwise SDL's first that starts (OpenGL, as a rule). Null, with why in a
// few words and SDL's reason, where none starts.
std::unique_ptr<WindowPicture> makerendererpicture(SDL_Window* window, const Palette& palette,
                                                   std::string& why);

// Whether the user named one of SDL's renderers (SDL_RENDER_DRIVER): then
// the picture goes through it.
bool renderernamed();

}  // namespace graphics
