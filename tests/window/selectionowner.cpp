// Holds the desktop's clipboard and X's primary selection with the texts
// given, as a program that copied them does, and hands them to whoever
// pastes, until its standard input ends. Writes "ready" once it holds them.
//
// usage: selectionowner CLIPBOARDTEXT PRIMARYTEXT
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: selectionowner CLIPBOARDTEXT PRIMARYTEXT\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_SetClipboardText(argv[1]) != 0 ||
      SDL_SetPrimarySelectionText(argv[2]) != 0) {
    std::fprintf(stderr, "selectionowner: %s\n", SDL_GetError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // SDL answers the requests for the texts as it pumps its events.
  for (;;) {
    SDL_Event event;
    while (SDL_WaitEventTimeout(&event, 50) != 0) {
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) {
      char byte = 0;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  SDL_Quit();
  return 0;
}
