// What the desktop's window manager does to a window, where SDL does not say.
#pragma once

struct SDL_Window;

namespace graphics {

// Whether a window manager may decorate the window: on X only when one is
// running (it announces itself on the root window); elsewhere, take it that
// one does.
bool decorated(SDL_Window* window);

}  // namespace graphics
