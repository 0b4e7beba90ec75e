#include "graphics/displays/window/windowmanager.h"

#include <SDL.h>

// Xlib's part where the build has Xlib and SDL has its X driver; at run time
// each call asks SDL whether the window is on X.
#if defined(CGR_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#define CGR_WINDOW_ON_X 1
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <string>

#include "graphics/graphics.h"

namespace graphics {

#if defined(CGR_WINDOW_ON_X)

namespace {

// The X window under the SDL window, or 0 when it is not on X.
::Window xwindowof(SDL_Window* window, ::Display** display = nullptr) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  if (display != nullptr) *display = info.info.x11.display;
  return info.info.x11.window;
}

// What an X error means now: Xlib's own answer before the window is
// watched, the display lost while it is, nothing while it closes.
enum class XErrors { xlib, watched, quiet };
XErrors xerrors = XErrors::xlib;
XErrorHandler xlibhandler = nullptr;

int onioerror(::Display*) { displaylost("the connection to the X server was lost"); }

int onerror(::Display* display, XErrorEvent* error) {
  switch (xerrors) {
    case XErrors::quiet:
      return 0;
    case XErrors::xlib:
      return xlibhandler != nullptr ? xlibhandler(display, error) : 0;
    case XErrors::watched:
      break;
  }
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  displaylost(std::string("X error: ") + text);
}

}  // namespace

bool decorated(SDL_Window* window) {
  ::Display* x = nullptr;
  if (xwindowof(window, &x) == 0) return true;
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool announced = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &items, &after, &data) == Success &&
                         items > 0;
  if (data != nullptr) XFree(data);
  return announced;
}

void showwindow(SDL_Window* window) {
  ::Display* x = nullptr;
  const ::Window xwindow = xwindowof(window, &x);
  // With no window manager the server shows the window at once, and SDL
  // gives it the keyboard, which no manager will.
  if (xwindow == 0 || !decorated(window)) {
    SDL_ShowWindow(window);
    return;
  }
  XMapRaised(x, xwindow);
  XFlush(x);
}

void takexerrors() {
  const XErrorHandler before = XSetErrorHandler(onerror);
  if (before != onerror) xlibhandler = before;
  xerrors = XErrors::xlib;
}

void watchdisplay(SDL_Window* window) {
  if (xwindowof(window) == 0) return;
  XSetIOErrorHandler(onioerror);
  XSetErrorHandler(onerror);
  xerrors = XErrors::watched;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void quietxerrors(bool quiet) { xerrors = quiet ? XErrors::quiet : XErrors::xlib; }

bool windowgone(const SDL_Event& event, SDL_Window* window) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == xwindowof(window);
}

#else

// No X: a window manager is taken to decorate the window, SDL shows it, and
// the window system tells of no window gone.
bool decorated(SDL_Window*) { return true; }

void showwindow(SDL_Window* window) { SDL_ShowWindow(window); }

void takexerrors() {}

void watchdisplay(SDL_Window*) {}

void quietxerrors(bool) {}

bool windowgone(const SDL_Event&, SDL_Window*) { return false; }

#endif

}  // namespace graphics
