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

}  // namespace graphics
