// The font loader and the driver file's parser.
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "graphics/fonts/driverfile.h"
#include "graphics/fonts/strokefont.h"
#include "graphics/framebuffer/framebuffer.h"

namespace fuzzcheck {

std::string strokefont(const std::uint8_t* data, std::size_t size) {
  const auto font = graphics::parsestrokefont(data, size);
  if (!font) return "";
  static graphics::Framebuffer framebuffer;
  // Every byte but zero.
  char text[256];
  for (int i = 0; i < 255; ++i) text[i] = static_cast<char>(255 - i);
  text[255] = '\0';
  // The size and the place come from the bytes, far off the screen too.
  const int charsize = size > 2 ? data[2] % 12 : 4;
  const int x = size > 3 ? data[3] * 8 - 1024 : 0;
  const int y = size > 4 ? data[4] * 8 - 1024 : 240;
  graphics::drawstroketext(framebuffer, *font, x, y, text, charsize, 15);
  graphics::drawstroketext(framebuffer, *font, 0, -font->top, text + 128, 10, 15);
  std::size_t commands = 0;
  for (int code = 0; code < 256; ++code) {
    font->eachcommand(static_cast<unsigned char>(code),
                      [&commands](const graphics::StrokeCommand&) { ++commands; });
  }
  // Each command is two bytes of the font's own stroke data, and glyphs may
  // share them: no more than that many times 256.
  if (commands > 256 * (font->strokes.size() / 2)) return "more commands than stroke data";
  if (graphics::strokewidth(*font, text, charsize) < 0) return "a negative width";
  return "";
}

std::string driverfile(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto parsed = graphics::parsedriverfile(text, &why);
  if (!parsed && why.empty()) return "refused without a reason";
  const std::string folder = scratchfolder();
  if (!writefile(folder + "/EGAVGA.BGI", data, size)) return "";
  graphics::Palette palette{};
  std::string loadwhy;
  const graphics::DriverLoad load = graphics::loaddriverfile(folder.c_str(), palette, &loadwhy);
  if (parsed.has_value() != (load == graphics::DriverLoad::ok)) {
    return "the file loads as " + std::to_string(static_cast<int>(load)) + " but parses as " +
           (parsed ? "valid" : "invalid");
  }
  if (parsed && *parsed != palette) return "the file's palette is not the text's";
  if (!parsed && loadwhy.empty()) return "a load refused without a reason";
  return "";
}

}  // namespace fuzzcheck
