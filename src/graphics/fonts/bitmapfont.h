// The built-in 8 x 8 character-cell font, PC code page 437 shapes.
#pragma once

#include <cstdint>

#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

// Row 0 first; bit 7 of each row byte is the leftmost dot. Made at build time.
extern const std::uint8_t bitmapfont[256][8];

// Cells of 8 x 8 dots, each dot charsize x charsize pixels; the first cell's
// top-left at (x, y). Ends at the first zero byte.
void drawbitmaptext(Framebuffer& framebuffer, int x, int y, const char* text, int charsize,
                    int colour);

}  // namespace graphics
