// Preloaded into cgr by the tests: a desktop whose windows open but get no
// renderer, as where the host's graphics driver fails.
#include <SDL.h>

extern "C" SDL_Renderer* SDL_CreateRenderer(SDL_Window*, int, Uint32) {
  SDL_SetError("the test's desktop has no renderer");
  return nullptr;
}
