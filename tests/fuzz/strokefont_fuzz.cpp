// libFuzzer harness: any bytes as a font file, then every glyph drawn.
#include <cstddef>
#include <cstdint>

#include "graphics/framebuffer.h"
#include "graphics/strokefont.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto font = graphics::parsestrokefont(data, size);
  if (!font) return 0;
  static graphics::Framebuffer framebuffer;
  // Every byte but zero.
  char text[256];
  for (int i = 0; i < 255; ++i) text[i] = static_cast<char>(255 - i);
  text[255] = '\0';
  // The size and position come from the first bytes, so they vary with the input.
  const int charsize = size > 2 ? data[2] % 12 : 4;
  const int x = size > 3 ? data[3] * 4 - 512 : 0;
  drawstroketext(framebuffer, *font, x, 240, text, charsize, 15);
  drawstroketext(framebuffer, *font, 0, -font->top, text + 128, 10, 15);
  for (int code = 0; code < 256; ++code) (void)font->commands(static_cast<unsigned char>(code));
  (void)strokewidth(*font, text, charsize);
  return 0;
}
