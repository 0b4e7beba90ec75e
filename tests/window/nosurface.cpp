// Preloaded by the tests: a desktop whose windows have no surface of their
// own to draw on, as with SDL's Wayland driver, so that the picture goes
// through a renderer (OpenGL's, on this host).
#include <SDL.h>

extern "C" SDL_Surface* SDL_GetWindowSurface(SDL_Window*) {
  SDL_SetError("the test's desktop has no window surface");
  return nullptr;
}
