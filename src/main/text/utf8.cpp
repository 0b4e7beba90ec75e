/*
 * Decodes one character: the lead byte sets the length and the top bits, and each continuation
 * byte found adds six more.
 */
#include "main/text/utf8.h"

namespace graphics {

Utf8Character decodeutf8(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 1;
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
  } else {
    return {0, 1, false};
  }
  std::size_t taken = 1;
  while (taken < length && taken < text.size() && (byte(taken) & 0xC0) == 0x80) {
    // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    point = (point << 6) | (byte(taken) & 0x3F);
    ++taken;
  }
  // Overlong leads are refused only here, so C0 80 counts as one bad sequence of two bytes.
  if (taken < length || lead < 0xC2) return {0, taken, false};
  return {point, length, true};
}

}  // namespace graphics
