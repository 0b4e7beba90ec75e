#include "graphics/fonts/bitmapfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace graphics {
namespace {

bool blank(int byte) {
  return std::all_of(bitmapfont[byte], bitmapfont[byte] + 8, [](std::uint8_t r) { return r == 0; });
}
int dots(int byte) {
  int n = 0;
  for (std::uint8_t row : bitmapfont[byte]) n += __builtin_popcount(row);
  return n;
}
bool same(int a, int b) { return std::memcmp(bitmapfont[a], bitmapfont[b], 8) == 0; }

// The bytes no 8 x 8 console font has a glyph of its own for: the peseta,
// the reversed not, infinity, intersection, identity, and the Greek letters
// whose glyphs in those fonts belong to other characters.
const std::vector<int> knownblank = {0x9E, 0xA9, 0xE0, 0xE2, 0xE9, 0xEA, 0xEC, 0xED, 0xEF, 0xF0};

TEST(BitmapFontTable, BlankWhereNothingShowsAndNowhereElse) {
  EXPECT_TRUE(blank(0x00));
  EXPECT_TRUE(blank(0x20));
  EXPECT_TRUE(blank(0xFF));  // no-break space
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 0x20 || byte == 0xFF) continue;
    const bool expected = std::find(knownblank.begin(), knownblank.end(), byte) != knownblank.end();
    EXPECT_EQ(blank(byte), expected) << std::hex << byte;
  }
}

TEST(BitmapFontTable, NoTwoCharactersShareAGlyph) {
  // A font that draws one character with another's glyph (the double line
  // with the single line, the triangle with the arrow) must not show
  // through: every shape in the code page differs from every other.
  for (int a = 1; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      if (blank(a) || blank(b)) continue;
      EXPECT_FALSE(same(a, b)) << std::hex << a << " and " << b;
    }
  }
}

TEST(BitmapFontTable, CodePageShapes) {
  // Block elements: full, lower, left, right and upper halves.
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(bitmapfont[0xDB][row], 0xFF) << row;
    EXPECT_EQ(bitmapfont[0xDC][row], row < 4 ? 0x00 : 0xFF) << row;
    EXPECT_EQ(bitmapfont[0xDD][row], 0xF0) << row;
    EXPECT_EQ(bitmapfont[0xDE][row], 0x0F) << row;
    EXPECT_EQ(bitmapfont[0xDF][row], row < 4 ? 0xFF : 0x00) << row;
  }
  // Shades grow darker; the inverse bullet and circle are the bullet and
  // circle inverted; the black face has more dots than the white one.
  EXPECT_LT(dots(0xB0), dots(0xB1));
  EXPECT_LT(dots(0xB1), dots(0xB2));
  EXPECT_LT(dots(0xB2), 64);
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(bitmapfont[0x08][row], static_cast<std::uint8_t>(~bitmapfont[0x07][row])) << row;
    EXPECT_EQ(bitmapfont[0x0A][row], static_cast<std::uint8_t>(~bitmapfont[0x09][row])) << row;
  }
  EXPECT_GT(dots(0x02), dots(0x01));
  // Horizontal single and double lines: one and two full rows.
  auto fullrows = [](int byte) {
    return std::count(bitmapfont[byte], bitmapfont[byte] + 8, std::uint8_t{0xFF});
  };
  EXPECT_EQ(fullrows(0xC4), 1);
  EXPECT_EQ(fullrows(0xCD), 2);
  // The triangles pointing right and left: the same dots in each row, a
  // flat side on the left and on the right (the arrows have neither).
  auto highest = [](std::uint8_t row) { return row == 0 ? -1 : 31 - __builtin_clz(row); };
  auto lowest = [](std::uint8_t row) { return row == 0 ? -1 : __builtin_ctz(row); };
  int rows = 0;
  for (int row = 0; row < 8; ++row) {
    const std::uint8_t right = bitmapfont[0x10][row];
    const std::uint8_t left = bitmapfont[0x11][row];
    EXPECT_EQ(__builtin_popcount(right), __builtin_popcount(left)) << row;
    if (right == 0) continue;
    ++rows;
    EXPECT_EQ(highest(right), highest(bitmapfont[0x10][3])) << row;
    EXPECT_EQ(lowest(left), lowest(bitmapfont[0x11][3])) << row;
  }
  EXPECT_GE(rows, 5);
  // The underscore sits on the bottom row, the hyphen does not.
  EXPECT_EQ(bitmapfont[0x5F][7], 0xFF);
  EXPECT_EQ(bitmapfont[0x2D][7], 0x00);
}

// The framebuffer as a reference drawing of the table expects it: dot (c, r)
// of text byte i covers the n x n square at (x + (8i + c) n, y + r n).
Framebuffer reference(int x, int y, const std::string& text, int n, int colour) {
  Framebuffer fb;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (!(bitmapfont[byte][r] & (0x80 >> c))) continue;
        for (int dy = 0; dy < n; ++dy) {
          for (int dx = 0; dx < n; ++dx) {
            fb.setpixel(x + (8 * static_cast<int>(i) + c) * n + dx, y + r * n + dy, colour);
          }
        }
      }
    }
  }
  return fb;
}

TEST(BitmapFontText, DotsAreSquaresAndCellsAdvanceBy8n) {
  struct Case {
    int x, y, size, n;
  };
  const Case cases[] = {
      {0, 0, 1, 1}, {13, 7, 2, 2}, {100, 50, 3, 3}, {0, 100, 10, 10},
      {5, 5, 0, 1}, {5, 5, -7, 1}, {5, 5, 11, 10},  {5, 5, INT_MAX, 10},
  };
  const std::string text = "Ag\x01\xDB";
  for (const Case& c : cases) {
    Framebuffer fb;
    drawbitmaptext(fb, c.x, c.y, text.c_str(), c.size, 14);
    EXPECT_TRUE(fb.pixels == reference(c.x, c.y, text, c.n, 14).pixels)
        << "size " << c.size << " at " << c.x << ", " << c.y;
  }
}

TEST(BitmapFontText, LeavesUnsetDotsAndTakesColourModulo16) {
  Framebuffer fb;
  fb.clear(3);
  drawbitmaptext(fb, 0, 0, "\xDC", 1, 16 + 12);  // lower half block
  EXPECT_EQ(fb.at(0, 0), 3);
  EXPECT_EQ(fb.at(7, 3), 3);
  EXPECT_EQ(fb.at(0, 4), 12);
  EXPECT_EQ(fb.at(7, 7), 12);
  EXPECT_EQ(fb.at(8, 7), 3);
}

TEST(BitmapFontText, ClipsAtEveryEdge) {
  struct Case {
    int x, y;
  };
  const Case cases[] = {{-12, -12}, {630, 470}, {-7, 300}, {300, -7}, {633, 0}, {0, 475}};
  const std::string text = "\xDB\xDB\xDB";
  for (const Case& c : cases) {
    Framebuffer fb;
    drawbitmaptext(fb, c.x, c.y, text.c_str(), 2, 15);
    EXPECT_TRUE(fb.pixels == reference(c.x, c.y, text, 2, 15).pixels) << c.x << ", " << c.y;
  }
  for (const Case& c : {Case{INT_MIN, 0}, Case{INT_MAX, 0}, Case{0, INT_MIN}, Case{0, INT_MAX},
                        Case{INT_MAX, INT_MAX}, Case{-1000000, 10}}) {
    Framebuffer fb;
    drawbitmaptext(fb, c.x, c.y, std::string(1000, '\xDB').c_str(), 10, 15);
    EXPECT_TRUE(
        std::all_of(fb.pixels.begin(), fb.pixels.end(), [](std::uint8_t p) { return p == 0; }))
        << c.x << ", " << c.y;
  }
}

}  // namespace
}  // namespace graphics
