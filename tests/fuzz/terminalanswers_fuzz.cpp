// libFuzzer harness: any bytes as what a terminal sent back. Besides never
// crashing or overrunning, the parse keeps its promises: the keys it finds
// are the input's own bytes in their order, the numbers stay within their
// bound, sixel comes only with the device attributes, and the same bytes
// give the same answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "graphics/terminalanswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const graphics::TerminalAnswers a = graphics::parseterminalanswers(bytes);
  std::size_t at = 0;
  for (const char c : a.typed) {
    while (at < bytes.size() && bytes[at] != c) ++at;
    if (at == bytes.size()) std::abort();
    ++at;
  }
  for (const int v : {a.textwidth, a.textheight, a.cellwidth, a.cellheight}) {
    if (v < 0 || v > 99999) std::abort();
  }
  if (a.sixel && !a.attributes) std::abort();
  const graphics::TerminalAnswers again = graphics::parseterminalanswers(bytes);
  if (again.typed != a.typed || again.kitty != a.kitty || again.sixel != a.sixel ||
      again.attributes != a.attributes || again.cellwidth != a.cellwidth ||
      again.cellheight != a.cellheight || again.textwidth != a.textwidth ||
      again.textheight != a.textheight) {
    std::abort();
  }
  return 0;
}
