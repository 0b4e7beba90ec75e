#include "graphics/displays/window/windowdisplay.h"

#include <SDL.h>
#include <stdlib.h>

#if defined(CGR_SANITIZE)
#include <dlfcn.h>
#include <link.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/displays/window/windowmanager.h"
#include "graphics/graphics.h"
#include "graphics/keycodes.h"
#include "graphics/titletext.h"

namespace graphics {

namespace {

// The scan code of a function or cursor key, or 0 for any other key. The
// keypad's cursor keys count only while Num Lock is off; with it on they
// type digits, which arrive as text.
int scancodeof(const SDL_Keysym& key) {
  const bool numlock = (key.mod & KMOD_NUM) != 0;
  switch (key.scancode) {
    case SDL_SCANCODE_F1:
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F3:
    case SDL_SCANCODE_F4:
    case SDL_SCANCODE_F5:
    case SDL_SCANCODE_F6:
    case SDL_SCANCODE_F7:
    case SDL_SCANCODE_F8:
    case SDL_SCANCODE_F9:
    case SDL_SCANCODE_F10:
      return scanf1 + (key.scancode - SDL_SCANCODE_F1);
    case SDL_SCANCODE_F11:
      return scanf11;
    case SDL_SCANCODE_F12:
      return scanf12;
    case SDL_SCANCODE_HOME:
      return scanhome;
    case SDL_SCANCODE_UP:
      return scanup;
    case SDL_SCANCODE_PAGEUP:
      return scanpgup;
    case SDL_SCANCODE_LEFT:
      return scanleft;
    case SDL_SCANCODE_RIGHT:
      return scanright;
    case SDL_SCANCODE_END:
      return scanend;
    case SDL_SCANCODE_DOWN:
      return scandown;
    case SDL_SCANCODE_PAGEDOWN:
      return scanpgdn;
    case SDL_SCANCODE_INSERT:
      return scanins;
    case SDL_SCANCODE_DELETE:
      return scandel;
    case SDL_SCANCODE_KP_7:
      return numlock ? 0 : scanhome;
    case SDL_SCANCODE_KP_8:
      return numlock ? 0 : scanup;
    case SDL_SCANCODE_KP_9:
      return numlock ? 0 : scanpgup;
    case SDL_SCANCODE_KP_4:
      return numlock ? 0 : scanleft;
    case SDL_SCANCODE_KP_6:
      return numlock ? 0 : scanright;
    case SDL_SCANCODE_KP_1:
      return numlock ? 0 : scanend;
    case SDL_SCANCODE_KP_2:
      return numlock ? 0 : scandown;
    case SDL_SCANCODE_KP_3:
      return numlock ? 0 : scanpgdn;
    case SDL_SCANCODE_KP_0:
      return numlock ? 0 : scanins;
    case SDL_SCANCODE_KP_PERIOD:
      return numlock ? 0 : scandel;
    default:
      return 0;
  }
}

// Typed text, UTF-8, as PC codes: ASCII as it is, Latin-1 through code page
// 437, everything else dropped.
void pushtext(const char* text, KeyQueue& keys) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned lead = *p;
    if (lead < 0x80) {
      if (lead >= 0x20 && lead < 0x7F) keys.push(static_cast<int>(lead));
      ++p;
      continue;
    }
    int length = 1;
    std::uint32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    }
    int taken = 1;
    while (taken < length && (p[taken] & 0xC0) == 0x80) {
      point = (point << 6) | (p[taken] & 0x3F);
      ++taken;
    }
    if (taken == length && point >= 0xA0 && point <= 0xFF) {
      const int code = latin1tocp437[point - 0xA0];
      if (code != 0) keys.push(code);
    }
    p += taken;
  }
}

// SDL's drivers that show nothing: a window on them is no window.
bool showsnothing(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
         std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0;
}

// Drivers that take over the machine's own screen rather than open a window
// on a desktop: only when the user names them. Over a remote login they
// would otherwise draw on a screen nobody at the terminal can see.
bool takesthescreen(const char* driver) { return std::strcmp(driver, "KMSDRM") == 0; }

// Wayland's client library complains on standard error when it has nowhere
// to look for a compositor; there is then no point in asking it.
bool waylandreachable() {
  const char* display = SDL_getenv("WAYLAND_DISPLAY");
  return SDL_getenv("XDG_RUNTIME_DIR") != nullptr || SDL_getenv("WAYLAND_SOCKET") != nullptr ||
         (display != nullptr && display[0] == '/');
}

// Starts SDL's video on the first driver, in SDL's own order, that shows
// something. A driver the user named in SDL_VIDEODRIVER is the only one tried.
// When none starts, why says so.
bool startvideo(std::string& why) {
  // Ctrl-C in the terminal stays the terminal's signal, not a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The program writes no file and keeps nothing from one run to the next;
  // the OpenGL renderer's shader cache would (in the home folder), unless
  // the user asks for it.
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 0);
  const char* named = SDL_getenv("SDL_VIDEODRIVER");
  if (named != nullptr && named[0] != 0) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      why = std::string("no desktop (") + SDL_GetError() + ")";
      return false;
    }
    if (!showsnothing(SDL_GetCurrentVideoDriver())) return true;
    why =
        std::string("no desktop (SDL's ") + SDL_GetCurrentVideoDriver() + " driver shows nothing)";
    SDL_Quit();
    return false;
  }
  why = "no desktop (SDL has no video driver that shows a window here)";
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (showsnothing(driver) || takesthescreen(driver)) continue;
    if (std::strcmp(driver, "wayland") == 0 && !waylandreachable()) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!started) why = std::string("no desktop (") + SDL_GetError() + ")";
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started) {
      if (!showsnothing(SDL_GetCurrentVideoDriver())) return true;
      SDL_Quit();
    }
  }
  return false;
}

// More than any window manager's decorations take.
constexpr int decorationroom = 64;
// How long a window manager may take to tell them.
constexpr Uint64 decorationwaitms = 500;

#if defined(CGR_SANITIZE)
// In the sanitizer build, the libraries that SDL has loaded by now (the
// OpenGL driver, X's extensions) stay loaded to the end, so that a leak
// report made at exit can still name the library a leak comes from.
int keeploaded(dl_phdr_info* info, std::size_t, void*) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) {
    ::dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}
void keeplibrariesloaded() { ::dl_iterate_phdr(keeploaded, nullptr); }
#else
void keeplibrariesloaded() {}
#endif

class WindowDisplay final : public Display {
 public:
  ~WindowDisplay() override { close(); }

  bool open(const Palette& palette) override;
  void present(const Framebuffer& framebuffer) override;
  bool pollkeys(KeyQueue& keys, int timeoutms) override;
  void close() override;
  bool haskeyboard() const override { return true; }
  std::string failure() const override { return failure_; }
  void settitle(const std::string& title) override;

 private:
  // What one event means; sets redraw_ or closed_ as it goes.
  void handle(const SDL_Event& event, KeyQueue& keys);
  // Returns true when the key was taken here, so that its text, if any,
  // must not count again.
  bool handlekey(const SDL_Keysym& key, bool repeat, KeyQueue& keys);
  void redraw();
  void togglefullscreen();
  void fitdesktop(const SDL_Rect& usable, int scale);
  bool maketexture();
  // What failed, with SDL's reason, for failure(); everything closed again.
  bool failed(const char* what);

  std::string failure_ = "it did not open";
  std::string title_ = "cgr";
  bool started_ = false;
  bool closed_ = false;
  bool redraw_ = false;
  bool skipnexttext_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::array<std::uint32_t, 16> rgb_{};
  // The last frame presented, as the texture holds it, to bring the texture
  // back should the renderer lose it.
  std::vector<std::uint32_t> frame_;
  // The same frame as palette indices, to find what the next one changes.
  std::vector<std::uint8_t> shown_;
};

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

void WindowDisplay::fitdesktop(const SDL_Rect& usable, int scale) {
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
  if (fits(scale) || !decorated(window_)) return;
  top = left = bottom = right = 0;
  // The window manager tells the decorations' size soon after it maps the
  // window; until then SDL gives zeros.
  for (const Uint64 until = SDL_GetTicks64() + decorationwaitms; SDL_GetTicks64() < until;) {
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
        top + left + bottom + right > 0) {
      break;
    }
    SDL_Delay(5);
  }
  if (fits(scale)) return;
  while (scale > 1 && !fits(scale)) --scale;
  if (fits(scale)) {
    SDL_SetWindowSize(window_, screenwidth * scale, screenheight * scale);
  } else {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
}

bool WindowDisplay::failed(const char* what) {
  failure_ = std::string(what) + " (" + SDL_GetError() + ")";
  close();
  return false;
}

bool WindowDisplay::maketexture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               screenwidth, screenheight);
  if (texture_ == nullptr) return false;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  return SDL_UpdateTexture(texture_, nullptr, frame_.data(),
                           screenwidth * static_cast<int>(sizeof(std::uint32_t))) == 0;
}

void WindowDisplay::present(const Framebuffer& framebuffer) {
  if (renderer_ == nullptr) return;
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
  std::uint32_t* to = frame_.data();
  for (std::size_t i = begin; i < end; ++i) to[i] = rgb_[from[i] & 15];
  const SDL_Rect rows{0, first, screenwidth, last + 1 - first};
  SDL_UpdateTexture(texture_, &rows, frame_.data() + begin,
                    screenwidth * static_cast<int>(sizeof(std::uint32_t)));
  redraw();
}

void WindowDisplay::redraw() {
  if (renderer_ == nullptr) return;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::settitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  if (window_ != nullptr) SDL_SetWindowTitle(window_, printabletitle(title).c_str());
}

void WindowDisplay::togglefullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
}

bool WindowDisplay::pollkeys(KeyQueue& keys, int timeoutms) {
  if (renderer_ == nullptr || closed_) return false;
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
  while (got != 0) {
    handle(event, keys);
    got = SDL_PollEvent(&event);
  }
  if (redraw_ && !closed_) redraw();
  return !closed_;
}

void WindowDisplay::handle(const SDL_Event& event, KeyQueue& keys) {
  // A key taken from its key-down event may still bring the text it types
  // right after it (Alt+x types "x"); that text is not a second key.
  const bool skiptext = skipnexttext_;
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
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_SHOWN:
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
      maketexture();
      redraw_ = true;
      break;
    case SDL_KEYDOWN:
      skipnexttext_ = handlekey(event.key.keysym, event.key.repeat != 0, keys);
      break;
    case SDL_TEXTINPUT:
      if (!skiptext) pushtext(event.text.text, keys);
      break;
    default:
      break;
  }
}

bool WindowDisplay::handlekey(const SDL_Keysym& key, bool repeat, KeyQueue& keys) {
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const SDL_Keycode sym = key.sym;
  if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
    if (alt) {
      if (!repeat) togglefullscreen();
    } else {
      keys.push(13);
    }
    return true;
  }
  switch (sym) {
    case SDLK_ESCAPE:
      keys.push(27);
      return true;
    case SDLK_BACKSPACE:
      keys.push(8);
      return true;
    case SDLK_TAB:
      // Shift+Tab is a key of its own, as back-tab.
      if ((key.mod & KMOD_SHIFT) != 0) {
        keys.push(0);
        keys.push(scanbacktab);
      } else {
        keys.push(9);
      }
      return true;
    default:
      break;
  }
  if (const int scan = scancodeof(key); scan != 0) {
    keys.push(0);
    keys.push(scan);
    return true;
  }
  // Ctrl together with Alt is how some systems type AltGr: left to the text.
  if (sym >= SDLK_a && sym <= SDLK_z && ctrl && !alt) {
    keys.push(sym - SDLK_a + 1);
    return true;
  }
  if (alt && !ctrl) {
    // Letters by what they type; the row of digits, minus and equals by
    // where they are, as on the PC's keyboard whatever the layout.
    int ch = sym >= SDLK_a && sym <= SDLK_z ? static_cast<int>(sym) : 0;
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_9) {
      ch = '1' + (key.scancode - SDL_SCANCODE_1);
    } else if (key.scancode == SDL_SCANCODE_0) {
      ch = '0';
    } else if (key.scancode == SDL_SCANCODE_MINUS) {
      ch = '-';
    } else if (key.scancode == SDL_SCANCODE_EQUALS) {
      ch = '=';
    }
    if (const int scan = altscancode(ch); scan != 0) {
      keys.push(0);
      keys.push(scan);
      return true;
    }
  }
  if (ctrl && !alt) {
    // The control codes past Ctrl+Z: Esc, then the file, group separators.
    switch (sym) {
      case SDLK_LEFTBRACKET:
        keys.push(27);
        return true;
      case SDLK_BACKSLASH:
        keys.push(28);
        return true;
      case SDLK_RIGHTBRACKET:
        keys.push(29);
        return true;
      default:
        break;
    }
  }
  return false;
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

}  // namespace

std::unique_ptr<Display> makewindowdisplay() { return std::make_unique<WindowDisplay>(); }

}  // namespace graphics
