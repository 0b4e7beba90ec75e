// The window's frames, the changed rows of each sent to its picture, and
// the window's size on the desktop.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/displays/window/windowdisplayclass.h"
#include "graphics/displays/window/windowmanager.h"

namespace graphics {

namespace {

// More than any window manager's decorations take.
constexpr int decorationroom = 64;
// How long a window manager may take to tell them.
constexpr Uint64 decorationwaitms = 500;

}  // namespace

bool WindowDisplay::fitdesktop(const SDL_Rect& usable, int scale) {
  // The decorations are known once the window manager has the window. A
  // window that would reach past the desktop's usable area with them loses
  // a scale step; one that cannot fit at all goes full screen, so that its
  // footer is never hidden.
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  const auto fits = [&](int s) {
    return screenwidth * s + left + right <= usable.w &&
           screenheight * s + top + bottom <= usable.h;
  };
  // With room to spare for any decorations, or with no window manager to
  // add them, there is nothing to wait for.
  top = left = bottom = right = decorationroom;
  if (fits(scale) || !decorated(window_)) return true;
  top = left = bottom = right = 0;
  // The window manager tells the decorations' size soon after it maps the
  // window; until then SDL gives zeros.
  bool told = false;
  for (const Uint64 until = SDL_GetTicks64() + decorationwaitms; SDL_GetTicks64() < until;) {
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
        top + left + bottom + right > 0) {
      told = true;
      break;
    }
    SDL_Delay(5);
  }
  // A window manager that has not shown the window yet tells nothing: the
  // window is fitted again once it shows.
  if (!told) return false;
  if (fits(scale)) return true;
  while (scale > 1 && !fits(scale)) --scale;
  if (fits(scale)) {
    SDL_SetWindowSize(window_, screenwidth * scale, screenheight * scale);
  } else {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  return true;
}

void WindowDisplay::togglefullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
}

void WindowDisplay::present(const Framebuffer& framebuffer) {
  if (picture_ == nullptr) return;
  // Only the rows from the first to the last that changed are converted and
  // sent; a frame like the last one costs a comparison and nothing more. A
  // picture that has filled in changes little, and showing a frame through
  // the host's display takes milliseconds.
  const std::uint8_t* from = framebuffer.pixels.data();
  int first = 0;
  int last = 0;
  if (!changedrows(from, shown_.data(), screenwidth, screenheight, first, last)) return;
  const std::size_t begin = static_cast<std::size_t>(first) * screenwidth;
  const std::size_t end = static_cast<std::size_t>(last + 1) * screenwidth;
  std::memcpy(shown_.data() + begin, from + begin, end - begin);
  picture_->update(shown_.data(), first, last);
}

void WindowDisplay::redraw() {
  if (picture_ != nullptr) picture_->redraw(shown_.data());
}

}  // namespace graphics
