// Preloaded by the tests: a desktop whose windows have no surface of their
// own to draw on, as with SDL's Wayland driver, so that the picture goes
// through a renderer (OpenGL's, on this host). With CGR_NOSURFACE_MEMORY
// set, the surface is refused for want of memory instead, as under a limit
// on the program's memory.
#include <SDL.h>

extern "C" SDL_Surface* SDL_GetWindowSurface(SDL_Window*) {
  if (SDL_getenv("CGR_NOSURFACE_MEMORY") != nullptr) {
    SDL_OutOfMemory();
  } else {
    SDL_SetError("the test's desktop has no window surface");
  }
  return nullptr;
}
