// What a terminal answers.
#include <string_view>

#include "fuzz/checks.h"
#include "graphics/displays/terminal/terminalanswers.h"

namespace fuzzcheck {

std::string terminalanswers(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const graphics::TerminalAnswers a = graphics::parseterminalanswers(bytes);
  std::size_t at = 0;
  for (const char c : a.typed) {
    while (at < bytes.size() && bytes[at] != c) ++at;
    if (at == bytes.size()) return "a key that is not the input's";
    ++at;
  }
  for (const int v : {a.textwidth, a.textheight, a.cellwidth, a.cellheight}) {
    if (v < 0 || v > 99999) return "a size out of its bound";
  }
  if (a.sixel && !a.attributes) return "sixel without the device attributes";
  const graphics::TerminalAnswers again = graphics::parseterminalanswers(bytes);
  if (again.typed != a.typed || again.kitty != a.kitty || again.sixel != a.sixel ||
      again.attributes != a.attributes || again.cellwidth != a.cellwidth ||
      again.cellheight != a.cellheight || again.textwidth != a.textwidth ||
      again.textheight != a.textheight) {
    return "the same bytes answered otherwise";
  }
  return "";
}

}  // namespace fuzzcheck
