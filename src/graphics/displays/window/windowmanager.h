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

// Shows the window. Under an X window manager it asks the manager to and
// goes on, where SDL would wait for the window to show: for ever where the
// manager does not answer, or drops the request, as one still starting may.
// Asked again, it asks again.
void showwindow(SDL_Window* window);

// Before SDL starts: X errors come to this program's handler from the
// first, so that SDL, which puts back at its quit the handler it found at
// its start, puts back this one. Until watchdisplay, an error goes on to
// Xlib's own handler, as it would have.
void takexerrors();

// From now on a display lost under the window (the X connection broken,
// the window destroyed by another client, any X error on it) ends the
// program as graphics::displaylost does, instead of with Xlib's text and
// status 1. Asks SDL for the window system's own events, for watching.
void watchdisplay(SDL_Window* window);

// While the window closes (quiet true, until SDL has quit), an X error is
// passed over: it can only be of the window going away, and SDL's last word
// to the server (a wake-up sent on its second connection, which the server
// may take after the window is gone) must not end the program in the middle
// of its exit.
void quietxerrors(bool quiet);

// True when the window system's event says the window is gone.
bool windowgone(const SDL_Event& event, SDL_Window* window);

}  // namespace graphics
