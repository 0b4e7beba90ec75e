#include "graphics/displays/window/typedtext.h"

#include <cstdint>

#include "graphics/keycodes.h"

namespace graphics {

void pushtext(const char* text, KeyQueue& keys) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned lead = *p;
    if (lead < 0x80) {
      if (lead >= 0x20 && lead < 0x7F) keys.push(static_cast<int>(lead));
      ++p;
      continue;
    }
    int length = 1;
    std::uint32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    }
    int taken = 1;
    while (taken < length && (p[taken] & 0xC0) == 0x80) {
      point = (point << 6) | (p[taken] & 0x3F);
      ++taken;
    }
    if (taken == length && point >= 0xA0 && point <= 0xFF) {
      const int code = latin1tocp437[point - 0xA0];
      if (code != 0) keys.push(code);
    }
    p += taken;
  }
}

}  // namespace graphics
