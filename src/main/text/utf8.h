// UTF-8, one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace graphics {

// One character read from UTF-8.
struct Utf8Character {
  // The code point; 0 when the bytes make no character.
  std::uint32_t point = 0;
  // The bytes read: a character's whole encoding; for bytes that make no
  // character, the first and the continuation bytes that follow it, up to
  // the length the first announces. At least 1, unless there was no byte.
  std::size_t length = 0;
  bool valid = false;
};

// The character at the start of text. A byte that cannot start one (a
// continuation byte, 0xF8 to 0xFF), the overlong leads 0xC0 and 0xC1, and a
// sequence cut short make none. Longer sequences are read as they are
// spelled, with no check for overlong forms, surrogates or points past
// U+10FFFF. Empty text gives no character and a length of 0.
Utf8Character decodeutf8(std::string_view text);

}  // namespace graphics
