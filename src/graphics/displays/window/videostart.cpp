#include "graphics/displays/window/videostart.h"

#include <SDL.h>

#if defined(CGR_SANITIZE)
#include <dlfcn.h>
#include <link.h>
#endif

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace graphics {

namespace {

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

// Whether a desktop may be there to open a window on: one the user named a
// driver for, an X display, or a Wayland compositor.
bool desktopnamed(const char* named) {
  const char* x = SDL_getenv("DISPLAY");
  return (named != nullptr && named[0] != 0) || (x != nullptr && x[0] != 0) || waylandreachable();
}

// The descriptors a window takes as it starts: on X, SDL's two connections
// to the server, and the authority file read for the second. With fewer
// free, Xlib would find out half-way, and ask the server without its
// authority (which refuses, Xlib saying so on standard error, and SDL that
// X is not available): they are counted first. False, with the system's
// reason in why, where they are not there.
bool descriptorsfree(std::string& why) {
  constexpr int windowdescriptors = 3;
  int taken[windowdescriptors];
  int got = 0;
  while (got < windowdescriptors && (taken[got] = ::eventfd(0, EFD_CLOEXEC)) >= 0) ++got;
  const int error = errno;
  for (int i = 0; i < got; ++i) ::close(taken[i]);
  if (got == windowdescriptors || (error != EMFILE && error != ENFILE)) return true;
  why = std::string("no window (") + std::strerror(error) + ")";
  return false;
}

#if defined(CGR_SANITIZE)
int keeploaded(dl_phdr_info* info, std::size_t, void*) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) {
    ::dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}
#endif

}  // namespace

bool startvideo(std::string& why) {
  // Ctrl-C in the terminal stays the terminal's signal, not a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* named = SDL_getenv("SDL_VIDEODRIVER");
  if (desktopnamed(named) && !descriptorsfree(why)) return false;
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

#if defined(CGR_SANITIZE)
void keeplibrariesloaded() { ::dl_iterate_phdr(keeploaded, nullptr); }
#else
void keeplibrariesloaded() {}
#endif

}  // namespace graphics
