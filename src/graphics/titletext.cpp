#include "graphics/titletext.h"

namespace graphics {

std::string printabletitle(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned lead = *p;
    const int length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
    bool valid = length > 0 && end - p >= length && !(length == 2 && lead < 0xC2);
    for (int k = 1; valid && k < length; ++k) valid = (p[k] & 0xC0) == 0x80;
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
    const bool control = lead < 0x20 || lead == 0x7F || (lead == 0xC2 && valid && p[1] < 0xA0);
    if (!valid || control) {
      out += '?';
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    p += length;
  }
  return out;
}

}  // namespace graphics
