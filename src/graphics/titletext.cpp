#include "graphics/titletext.h"

#include <string_view>

#include "graphics/utf8.h"

namespace graphics {

namespace {

// C0 controls, DEL, and the C1 controls U+0080..U+009F as two bytes,
// C2 80..C2 9F.
bool iscontrol(const Utf8Character& c) {
  return c.length == 1 ? (c.point < 0x20 || c.point == 0x7F) : (c.length == 2 && c.point < 0xA0);
}

}  // namespace

std::string printabletitle(const std::string& text) {
  std::string out;
  const std::string_view all(text);
  for (std::size_t at = 0; at < all.size();) {
    const Utf8Character c = decodeutf8(all.substr(at));
    if (!c.valid || iscontrol(c)) {
      out += '?';
      ++at;
      continue;
    }
    out.append(all.substr(at, c.length));
    at += c.length;
  }
  return out;
}

}  // namespace graphics
