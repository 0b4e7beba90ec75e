#include "graphics/displays/window/windowmanager.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "graphics/graphics.h"

namespace graphics {
namespace {

// The X window under the SDL window, or 0 when it is not on X.
::Window xwindowof(SDL_Window* window, ::Display** display = nullptr) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  if (display != nullptr) *display = info.info.x11.display;
  return info.info.x11.window;
}

int onioerror(::Display*) { displaylost("the connection to the X server was lost"); }

int onerror(::Display* display, XErrorEvent* error) {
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

void watchdisplay(SDL_Window* window) {
  if (xwindowof(window) == 0) return;
  XSetIOErrorHandler(onioerror);
  XSetErrorHandler(onerror);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool windowgone(const SDL_Event& event, SDL_Window* window) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == xwindowof(window);
}

}  // namespace graphics
