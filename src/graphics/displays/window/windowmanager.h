// What the desktop's window manager and X server do to a window, where SDL
// does not say.
#pragma once

union SDL_Event;
struct SDL_Window;

namespace graphics {

// Whether a window manager may decorate the window: on X only when one is
// running (it announces itself on the root window); elsewhere, take it that
// one does.
bool decorated(SDL_Window* window);

// From now on a display lost under the window (the X connection broken,
// the window destroyed by another client, any X error on it) ends the
// program as graphics::displaylost does, instead of with Xlib's text and
// status 1. Asks SDL for the window system's own events, for watching.
void watchdisplay(SDL_Window* window);

// True when the window system's event says the window is gone.
bool windowgone(const SDL_Event& event, SDL_Window* window);

}  // namespace graphics
