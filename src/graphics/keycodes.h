// PC key codes shared by the window and the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace graphics {

// The scan codes that follow the 0 of a function or cursor key.
inline constexpr int scanf1 = 59;  // F1..F10 follow on: 59..68
inline constexpr int scanf11 = 133;
inline constexpr int scanf12 = 134;
inline constexpr int scanhome = 71;
inline constexpr int scanup = 72;
inline constexpr int scanpgup = 73;
inline constexpr int scanleft = 75;
inline constexpr int scanright = 77;
inline constexpr int scanend = 79;
inline constexpr int scandown = 80;
inline constexpr int scanpgdn = 81;
inline constexpr int scanins = 82;
inline constexpr int scandel = 83;
inline constexpr int scanbacktab = 15;

// Alt with a key of the row of digits gives 0 and 120 for 1 on to 129 for
// 0, 130 for the minus and 131 for the equals key beside them.
inline constexpr int scanalt1 = 120;

// Alt+letter gives 0 and the scan code of the letter's key, 'a' first.
inline constexpr std::array<std::uint8_t, 26> altletterscan{30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                            36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                            31, 20, 22, 47, 17, 45, 21, 44};

// The scan code that follows the 0 of Alt with the key that types ch: a
// letter in either case, a digit, '-' or '='. 0 for any other character.
constexpr int altscancode(int ch) {
  const int lower = ch | 0x20;
  if (lower >= 'a' && lower <= 'z') return altletterscan[static_cast<std::size_t>(lower - 'a')];
  if (ch >= '1' && ch <= '9') return scanalt1 + (ch - '1');
  if (ch == '0') return scanalt1 + 9;
  if (ch == '-') return scanalt1 + 10;
  if (ch == '=') return scanalt1 + 11;
  return 0;
}

// Code page 437 for U+00A0..U+00FF; 0 where the code page has no such character.
inline constexpr std::array<std::uint8_t, 96> latin1tocp437{
    255, 173, 155, 156, 0,   157, 0,   0,   0,   0,   166, 174, 170, 0,   0,   0,
    248, 241, 253, 0,   0,   230, 0,   250, 0,   0,   167, 175, 172, 171, 0,   168,
    0,   0,   0,   0,   142, 143, 146, 128, 0,   144, 0,   0,   0,   0,   0,   0,
    0,   165, 0,   0,   0,   0,   153, 0,   0,   0,   0,   0,   154, 0,   0,   225,
    133, 160, 131, 0,   132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,
    0,   164, 149, 162, 147, 0,   148, 246, 0,   151, 163, 150, 129, 0,   0,   152};

// The Unicode character of a code page 437 code that latin1tocp437 gives, as
// UTF-8; empty for any other code.
inline std::string cp437toutf8(int code) {
  for (std::size_t i = 0; i < latin1tocp437.size(); ++i) {
    if (latin1tocp437[i] != code || code == 0) continue;
    const unsigned point = 0xA0 + static_cast<unsigned>(i);
    return {static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F))};
  }
  return {};
}

// UTF-8 text in code page 437, as the built-in font draws it: ASCII as it
// is, the Latin-1 letters and signs that latin1tocp437 has as their codes,
// every other character and every byte that makes none as '?'. A zero byte
// ends the text, as it would end it in drawing.
inline std::string utf8tocp437(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && text[i] != 0;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The sequence's length from its lead byte; a stray continuation byte
    // or a bad lead is one byte of nothing.
    const std::size_t length = lead >= 0xF0 && lead < 0xF8   ? 4
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                                                             : 1;
    std::size_t whole = 1;
    while (whole < length && i + whole < text.size() &&
           (static_cast<unsigned char>(text[i + whole]) & 0xC0) == 0x80) {
      ++whole;
    }
    int code = 0;
    if (length == 2 && whole == 2) {
      const unsigned point =
          ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      if (point >= 0xA0 && point < 0x100) code = latin1tocp437[point - 0xA0];
    }
    out += code != 0 ? static_cast<char>(code) : '?';
    i += whole;
  }
  return out;
}

}  // namespace graphics
