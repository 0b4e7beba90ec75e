#include "graphics/displays/window/typedtext.h"

#include <cstring>
#include <string>
#include <string_view>

#include "graphics/keycodes.h"
#include "main/text/utf8.h"

namespace graphics {

void pushtext(const char* text, KeyQueue& keys) {
  const std::string_view all(text, std::strlen(text));
  for (std::size_t at = 0; at < all.size();) {
    const Utf8Character c = decodeutf8(all.substr(at));
    at += c.length;
    if (!c.valid) continue;
    if (c.length == 1) {
      if (c.point >= 0x20 && c.point < 0x7F) keys.push(static_cast<int>(c.point));
    } else if (c.point >= 0xA0 && c.point <= 0xFF) {
      const int code = latin1tocp437[c.point - 0xA0];
      if (code != 0) keys.push(code);
    }
  }
}

void pushpasted(const char* text, KeyQueue& keys) {
  if (text == nullptr) return;
  const std::string line(text, std::strcspn(text, "\r\n"));
  pushtext(line.c_str(), keys);
}

}  // namespace graphics
