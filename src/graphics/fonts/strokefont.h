// Stroked fonts in the classic .CHR file layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

// Largest font file accepted; a larger one is refused unread.
inline constexpr std::size_t strokefontmaxsize = 64 * 1024;

// One stroke command in design units from the glyph origin on the baseline,
// y upwards: a move of the pen, or a line from the pen to (x, y).
struct StrokeCommand {
  bool draw;
  int x;
  int y;
};

// A loaded font. Its stroke data is kept as read and every glyph in it has
// been checked to end inside the data, so drawing needs no further checks.
class StrokeFont {
 public:
  std::array<char, 4> name{};
  int top = 0;                         // origin to top of capitals (positive)
  int baseline = 0;                    // origin to baseline
  int bottom = 0;                      // origin to bottom of descenders (negative)
  int first = 0;                       // code of the first glyph
  std::vector<std::uint16_t> offsets;  // per glyph, into strokes
  std::vector<std::uint8_t> widths;    // per glyph, advance in design units
  std::vector<std::uint8_t> strokes;   // two bytes a command

  std::size_t count() const { return offsets.size(); }
  bool hasglyph(unsigned char code) const { return index(code) < offsets.size(); }
  // Advance in design units. A byte without a glyph advances as the space
  // does, or by nothing if the font has no space.
  int advance(unsigned char code) const;
  // Calls visit(StrokeCommand) for each command of a glyph, in order; for
  // none when the byte has no glyph.
  template <typename Visit>
  void eachcommand(unsigned char code, Visit visit) const {
    if (!hasglyph(code)) return;
    for (std::size_t at = offsets[index(code)]; !endsglyph(&strokes[at]); at += 2) {
      visit(decodecommand(&strokes[at]));
    }
  }
  // The commands of a glyph, empty for a byte without one.
  std::vector<StrokeCommand> commands(unsigned char code) const;

  unsigned index(unsigned char code) const { return code - static_cast<unsigned>(first); }

  // One command's two bytes. Byte 1: op1 in bit 7, x as signed 7-bit; byte
  // 2: op2 in bit 7, y as signed 7-bit. (op1, op2) = (0, 0) ends the glyph,
  // (1, 0) moves, (1, 1) draws.
  static bool endsglyph(const std::uint8_t* at) {
    return (at[0] & 0x80) == 0 && (at[1] & 0x80) == 0;
  }
  static StrokeCommand decodecommand(const std::uint8_t* at) {
    return {(at[1] & 0x80) != 0, signed7(at[0]), signed7(at[1])};
  }

 private:
  static int signed7(std::uint8_t v) { return (v & 0x40) ? (v & 0x7F) - 0x80 : (v & 0x7F); }
};

// Null when the file is missing, unreadable or fails any check of its layout.
std::unique_ptr<StrokeFont> loadstrokefont(const char* path);
std::unique_ptr<StrokeFont> parsestrokefont(const std::uint8_t* data, std::size_t size);

// Size step 1..10 as a fraction: design units times num / den are pixels.
// Steps outside 1..10 are taken as the nearest end.
struct TextScale {
  int num;
  int den;
};
TextScale strokescale(int charsize);

// A design-unit value in pixels at a scale, rounded half up:
// floor((2 v num + den) / (2 den)).
long long scaledunits(long long v, TextScale scale);

// Text with its top-left at (x, y): the top is the font's "origin to top of
// capitals" line, so the baseline lies at y + top x scale. Glyph origins
// advance by width x scale; the pen is summed in design units and only the
// sum is scaled, so positions do not drift. Ends at the first zero byte; a
// byte without a glyph draws nothing but advances by the width of the space
// glyph (nothing if the font has no space). charsize is the BGI size step
// 1..10.
void drawstroketext(Framebuffer& framebuffer, const StrokeFont& font, int x, int y,
                    const char* text, int charsize, int colour);

// Advance of the whole text in pixels, as drawstroketext moves the pen.
int strokewidth(const StrokeFont& font, const char* text, int charsize);

}  // namespace graphics
