#include "graphics/fonts/bitmapfont.h"

#include <algorithm>

namespace graphics {

void drawbitmaptext(Framebuffer& framebuffer, int x, int y, const char* text, int charsize,
                    int colour) {
  if (text == nullptr) return;
  const int n = std::clamp(charsize, 1, 10);
  const int cell = 8 * n;
  if (y >= screenheight || static_cast<long long>(y) + cell <= 0) return;
  long long left = x;
  for (const char* c = text; *c != '\0'; ++c, left += cell) {
    if (left >= screenwidth) return;
    if (left + cell <= 0) continue;
    const std::uint8_t* rows = bitmapfont[static_cast<unsigned char>(*c)];
    const int cx = static_cast<int>(left);
    for (int row = 0; row < 8; ++row) {
      const int top = y + row * n;
      // Runs of set dots become one bar each.
      for (int dot = 0; dot < 8;) {
        if (!(rows[row] & (0x80 >> dot))) {
          ++dot;
          continue;
        }
        int run = dot;
        while (run < 8 && (rows[row] & (0x80 >> run))) ++run;
        framebuffer.fillrect(cx + dot * n, top, cx + run * n - 1, top + n - 1, colour);
        dot = run;
      }
    }
  }
}

}  // namespace graphics
