#include "graphics/displays/window/windowdisplay.h"

#include <SDL.h>

#include <cstddef>
#include <memory>
#include <string>

#include "graphics/displays/window/videostart.h"
#include "graphics/displays/window/windowdisplayclass.h"
#include "graphics/displays/window/windowmanager.h"
#include "main/text/titletext.h"

namespace graphics {

namespace {

// Whether SDL's last error is its own word for memory that ran out.
bool outofmemory() {
  const std::string said = SDL_GetError();
  SDL_Error(SDL_ENOMEM);
  const bool same = said == SDL_GetError();
  SDL_SetError("%s", said.c_str());
  return same;
}

}  // namespace

bool WindowDisplay::open(const Palette& palette) {
  close();
  takexerrors();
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
  if (!makewindow(scale)) return failed(std::string("no window (") + SDL_GetError() + ")");
  if (!makepicture(palette, scale)) return failed(failure_);
  // Smaller, the picture would lose its edges: scaling stays whole-numbered.
  // Set once the picture has its window (a renderer may make a new one) and
  // before the window shows, or X's window manager never learns it.
  SDL_SetWindowMinimumSize(window_, screenwidth, screenheight);
  shown_.assign(static_cast<std::size_t>(screenwidth) * screenheight, 0);
  // Only keys, a middle click (which pastes) and the window's own events
  // matter; the rest of the mouse wakes no wait.
  for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_FINGERDOWN,
                            SDL_FINGERUP, SDL_FINGERMOTION}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  SDL_StartTextInput();
  closed_ = false;
  watchdisplay(window_);
  keeplibrariesloaded();
  showwindow(window_);
  shownat_ = SDL_GetTicks64();
  seen_ = false;
  fitlater_ = knowsdesktop && !fitdesktop(usable, scale);
  usable_ = usable;
  scale_ = scale;
  redraw();
  return true;
}

bool WindowDisplay::makewindow(int scale) {
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screenwidth * scale, screenheight * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  return window_ != nullptr;
}

bool WindowDisplay::makepicture(const Palette& palette, int scale) {
  // A 16-colour picture needs no graphics card: drawn on the window's own
  // surface it costs neither OpenGL's start nor its memory. Where the
  // window has no such surface (SDL's Wayland has none), or the user names
  // a renderer, a renderer draws it, on a window of its own.
  //
  // The window's surface is SDL's own image of the window (on X, shared
  // with the server), never a texture that SDL would draw through OpenGL;
  // so for SDL's software renderer too, which draws on that surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!renderernamed()) {
    picture_ = makesurfacepicture(window_, palette, failure_);
    if (picture_ != nullptr) return true;
    // Where memory ran out for the surface, a renderer would want more:
    // OpenGL's, short of it, can end the program in its own way (an X
    // error, a crash).
    if (outofmemory()) return false;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (!makewindow(scale)) {
      failure_ = std::string("no window (") + SDL_GetError() + ")";
      return false;
    }
  }
  picture_ = makerendererpicture(window_, palette, failure_);
  return picture_ != nullptr;
}

bool WindowDisplay::failed(const std::string& why) {
  failure_ = why;
  close();
  return false;
}

void WindowDisplay::settitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  if (window_ != nullptr) SDL_SetWindowTitle(window_, printabletitle(title).c_str());
}

void WindowDisplay::close() {
  // Entered again while closing (from exit, should anything end the
  // program on the way): what is half closed is not closed twice.
  if (closing_) return;
  closing_ = true;
  const bool started = started_;
  started_ = false;
  if (started) quietxerrors(true);
  picture_.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (started) SDL_Quit();
  if (started) quietxerrors(false);
  skipnexttext_ = false;
  closing_ = false;
}

std::unique_ptr<Display> makewindowdisplay() { return std::make_unique<WindowDisplay>(); }

}  // namespace graphics
