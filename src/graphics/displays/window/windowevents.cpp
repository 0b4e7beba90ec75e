// The window's events: waiting for them, and what each means.
#include <SDL.h>

#include "graphics/displays/window/typedtext.h"
#include "graphics/displays/window/windowdisplayclass.h"
#include "graphics/displays/window/windowmanager.h"
#include "graphics/graphics.h"

namespace graphics {

// True means the window is still open, not that a key came: a time-out returns true with keys
// untouched. Once closed_ is set, later calls return false at once.
bool WindowDisplay::pollkeys(KeyQueue& keys, int timeoutms) {
  if (picture_ == nullptr || closed_) return false;
  timeoutms = askshown(timeoutms);
  SDL_Event event;
  int got = 0;
  if (timeoutms < 0) {
    got = SDL_WaitEvent(&event);
  } else if (timeoutms == 0) {
    got = SDL_PollEvent(&event);
  } else {
    got = SDL_WaitEventTimeout(&event, timeoutms);
  }
  redraw_ = false;
  // The first event may be waited for; the rest are taken only if already queued. Handlers just
  // set redraw_, so a burst of resizes costs one redraw.
  while (got != 0) {
    handle(event, keys);
    got = SDL_PollEvent(&event);
  }
  // The flag is cleared first, so the fit left over from open() is tried once more and not again,
  // whatever it returns.
  if (seen_ && fitlater_ && !closed_) {
    fitlater_ = false;
    fitdesktop(usable_, scale_);
    redraw_ = true;
  }
  if (redraw_ && !closed_) redraw();
  return !closed_;
}

int WindowDisplay::askshown(int timeoutms) {
  if (seen_) return timeoutms;
  constexpr Uint64 againms = 1000;
  const Uint64 now = SDL_GetTicks64();
  if (now - shownat_ >= againms) {
    showwindow(window_);
    shownat_ = now;
  }
  // Asked at 5000 and now 5300, left is 700: a timeout of -1 or 2000 becomes 700, while 200 stays.
  // An endless wait thus happens only once the window has shown.
  const int left = static_cast<int>(shownat_ + againms - now);
  return timeoutms < 0 || timeoutms > left ? left : timeoutms;
}

void WindowDisplay::handle(const SDL_Event& event, KeyQueue& keys) {
  // A key taken from its key-down event may still bring the text it types
  // right after it (Alt+x types "x"); that text is not a second key.
  const bool skiptext = skipnexttext_;
  // Cleared on every event, so only text that comes as the very next event is skipped.
  skipnexttext_ = false;
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closed_ = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
          seen_ = true;
          redraw_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      redraw_ = true;
      break;
    case SDL_SYSWMEVENT:
      if (windowgone(event, window_)) displaylost("the window was destroyed");
      break;
    case SDL_RENDER_DEVICE_RESET:
      // A device reset loses the renderer's textures, so the picture is given the last frame to
      // start again from.
      if (picture_ != nullptr) picture_->reset(shown_.data());
      break;
    case SDL_KEYDOWN:
      skipnexttext_ = handlekey(event.key.keysym, event.key.repeat != 0, keys);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_MIDDLE) paste(true, keys);
      break;
    case SDL_TEXTINPUT:
      if (!skiptext) pushtext(event.text.text, keys);
      break;
    default:
      break;
  }
}

}  // namespace graphics
