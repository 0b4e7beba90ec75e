// Preloaded into cgr by the tests: a desktop whose windows open but can be
// drawn on in no way, neither on their own surface nor through a renderer,
// as where the host's graphics fail altogether.
#include <SDL.h>

extern "C" SDL_Surface* SDL_GetWindowSurface(SDL_Window*) {
  SDL_SetError("the test's desktop has no window surface");
  return nullptr;
}

extern "C" SDL_Renderer* SDL_CreateRenderer(SDL_Window*, int, Uint32) {
  SDL_SetError("the test's desktop has no renderer");
  return nullptr;
}
