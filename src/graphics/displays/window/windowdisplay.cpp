#include "graphics/displays/window/windowdisplay.h"

#include <SDL.h>

#include <cstddef>
#include <memory>
#include <string>

#include "graphics/displays/window/videostart.h"
#include "graphics/displays/window/windowdisplayclass.h"
#include "graphics/displays/window/windowmanager.h"
#include "graphics/titletext.h"

namespace graphics {

bool WindowDisplay::open(const Palette& palette) {
  close();
  if (!startvideo(failure_)) return false;
  started_ = true;

  int scale = 1;
  SDL_Rect usable{0, 0, 0, 0};
  const bool knowsdesktop = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  if (knowsdesktop) {
    const int across = usable.w / screenwidth;
    const int down = usable.h / screenheight;
    scale = across < down ? across : down;
    if (scale < 1) scale = 1;
  }
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screenwidth * scale, screenheight * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return failed("no window");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr || SDL_RenderSetLogicalSize(renderer_, screenwidth, screenheight) != 0 ||
      SDL_RenderSetIntegerScale(renderer_, SDL_TRUE) != 0) {
    return failed("no renderer");
  }
  // Smaller, the picture would lose its edges: scaling stays whole-numbered.
  // Set once the renderer has its window (it may make a new one) and before
  // the window shows, or X's window manager never learns it.
  SDL_SetWindowMinimumSize(window_, screenwidth, screenheight);
  for (std::size_t i = 0; i < rgb_.size(); ++i) rgb_[i] = 0xFF000000u | (palette[i] & 0xFFFFFFu);
  frame_.assign(static_cast<std::size_t>(screenwidth) * screenheight, rgb_[0]);
  shown_.assign(frame_.size(), 0);
  if (!maketexture()) return failed("no texture");
  // Only keys and the window's own events matter; the mouse wakes no wait.
  for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                            SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  SDL_StartTextInput();
  closed_ = false;
  watchdisplay(window_);
  keeplibrariesloaded();
  SDL_ShowWindow(window_);
  if (knowsdesktop) fitdesktop(usable, scale);
  redraw();
  return true;
}

bool WindowDisplay::failed(const char* what) {
  failure_ = std::string(what) + " (" + SDL_GetError() + ")";
  close();
  return false;
}

void WindowDisplay::settitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  if (window_ != nullptr) SDL_SetWindowTitle(window_, printabletitle(title).c_str());
}

void WindowDisplay::close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (started_) SDL_Quit();
  started_ = false;
  skipnexttext_ = false;
}

std::unique_ptr<Display> makewindowdisplay() { return std::make_unique<WindowDisplay>(); }

}  // namespace graphics
