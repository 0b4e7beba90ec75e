// Starting SDL's video for the window, on a driver that shows something.
#pragma once

#include <string>

namespace graphics {

// Starts SDL's video on the first driver, in SDL's own order, that shows
// something. A driver the user named in SDL_VIDEODRIVER is the only one tried.
// Where a desktop is named but too few file descriptors are free for a
// window, none is tried. When none starts, why says so.
bool startvideo(std::string& why);

// In the sanitizer build, the libraries that SDL has loaded by now (X's
// extensions, and a renderer's OpenGL driver where one draws the picture)
// stay loaded to the end, so that a leak report made at exit can still name
// the library a leak comes from. Nothing in other builds.
void keeplibrariesloaded();

}  // namespace graphics
