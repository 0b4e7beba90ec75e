// The fonts made by the build, on the program's screen: each text where a
// designer would put it, and the screen the program composes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <string>

#include "chaos/chaosgame.h"
#include "graphics/fonts/strokefont.h"
#include "graphics/graphics.h"
#include "screen/screenlayout.h"
#include "support/litpixels.h"
#include "support/memoryscreen.h"
#include "support/palette.h"

namespace graphics {
namespace {

std::unique_ptr<StrokeFont> builtfont(const char* name) {
  return loadstrokefont((std::string(CGR_RUN_DIR) + "/" + name + ".CHR").c_str());
}

struct Extent {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  double centrex() const { return (left + right) / 2.0; }
  double centrey() const { return (top + bottom) / 2.0; }
};

Extent inkof(const Framebuffer& fb) {
  Extent e;
  for (Pixel p : litpixels(fb)) {
    e.left = std::min(e.left, p.x);
    e.right = std::max(e.right, p.x);
    e.top = std::min(e.top, p.y);
    e.bottom = std::max(e.bottom, p.y);
  }
  return e;
}

// A text drawn twice, 2 pixels apart, as the bars show it.
Extent shadowed(const StrokeFont& font, int x, int y, const char* text, int size) {
  Framebuffer fb;
  drawstroketext(fb, font, x - 2, y, text, size, 9);
  drawstroketext(fb, font, x, y, text, size, 15);
  return inkof(fb);
}

Extent plain(const StrokeFont& font, int x, int y, const char* text, int size) {
  Framebuffer fb;
  drawstroketext(fb, font, x, y, text, size, 15);
  return inkof(fb);
}

const char heading[] = "Chaos Game Representation (CGR)";
const char credit[] = "***Created by DUVIRI***";
const char titleline[] = ">gi|9626243|ref|NC_001416.1| Enterobacteria phage lambda, complete gen";
const char widetitle[] = ">GI|9626243|REF|NC_001416.1| ENTEROBACTERIA PHAGE LAMBDA, COMPLETE GEN";
const char closing[] = "Process over !!";

TEST(BuiltFonts, AllThreeLoadWithTheirNames) {
  for (const char* name : {"LITT", "SANS", "SCRI"}) {
    const auto font = builtfont(name);
    ASSERT_NE(font, nullptr) << name;
    EXPECT_EQ(std::string(font->name.data(), 4), name);
    EXPECT_EQ(font->first, 32) << name;
    EXPECT_EQ(font->count(), 95u) << name;
    EXPECT_GT(font->top, 0) << name;
    EXPECT_EQ(font->baseline, 0) << name;
    EXPECT_LT(font->bottom, 0) << name;
    for (int c = 33; c <= 126; ++c) EXPECT_FALSE(font->commands(c).empty()) << name << " " << c;
  }
}

TEST(BuiltFonts, ScreenLayout) {
  const auto sans = builtfont("SANS");
  const auto litt = builtfont("LITT");
  const auto scri = builtfont("SCRI");
  ASSERT_TRUE(sans && litt && scri);
  ASSERT_EQ(std::strlen(titleline), 70u);
  ASSERT_EQ(std::strlen(widetitle), 70u);

  // Heading: centred in the title bar (rows 0..30), inside its face (rows 2..28).
  const Extent h = shadowed(*sans, 140, 3, heading, 3);
  EXPECT_NEAR(h.centrex(), 319.5, 10);
  EXPECT_NEAR(h.centrey(), 15, 3);
  EXPECT_GE(h.top, 2);
  EXPECT_LE(h.bottom, 28);

  // Credit: in the footer's face (rows 451..477), left of centre by at most 20:
  // the same scale must serve the heading, whose text is relatively wider.
  const Extent c = shadowed(*sans, 170, 450, credit, 3);
  EXPECT_NEAR(c.centrex(), 319.5, 20);
  EXPECT_NEAR(c.centrey(), 464, 3);
  EXPECT_GE(c.top, 451);
  EXPECT_LE(c.bottom, 477);

  // Title line: between x = 10 and 630 and between y = 40 and the plot frame
  // on row 73, descenders included, for mixed case and for all capitals; and
  // not needlessly small.
  for (const char* text : {titleline, widetitle}) {
    const Extent t = plain(*litt, 10, 40, text, 5);
    EXPECT_GE(t.left, 10) << text;
    EXPECT_LE(t.right, 630) << text;
    EXPECT_GE(t.top, 40) << text;
    EXPECT_LT(t.bottom, 73) << text;
  }
  EXPECT_GE(plain(*litt, 10, 40, widetitle, 5).right, 560);

  // Closing message: left of x = 639 and above the footer (row 449), and
  // right of the plot frame's outer edge (x = 427).
  const Extent m = plain(*scri, 475, 400, closing, 2);
  EXPECT_LT(m.right, 639);
  EXPECT_LT(m.bottom, 449);
  EXPECT_GT(m.left, 427);
}

// The four texts as the program shows them, with the bars and the plot frame,
// written as a PPM picture (docs/fonts.png is made from it). It is the
// program's screen before the first point, and each text's ink lies inside
// the box its font's metrics give it.
TEST(BuiltFonts, WritesTheSamplePicture) {
  const auto sans = builtfont("SANS");
  const auto litt = builtfont("LITT");
  const auto scri = builtfont("SCRI");
  ASSERT_TRUE(sans && litt && scri);
  struct Text {
    const StrokeFont& font;
    int x, y;
    const char* text;
    int size;
    int colour;
  };
  const Text texts[] = {
      {*sans, 138, 3, heading, 3, 9},    {*sans, 140, 3, heading, 3, 0},
      {*sans, 168, 450, credit, 3, 9},   {*sans, 170, 450, credit, 3, 0},
      {*litt, 10, 40, titleline, 5, 14}, {*scri, 475, 400, closing, 2, 7},
  };
  Framebuffer fb;
  for (int top : {0, 449}) {
    fb.fillrect(1, top, 638, top + 30, 7);
    fb.outline(0, top, 639, top + 30, 15);
    fb.outline(1, top + 1, 638, top + 29, 8);
  }
  for (const Text& t : texts) {
    drawstroketext(fb, t.font, t.x, t.y, t.text, t.size, t.colour);
    // The box: from the pen's start to its end across, from the top line to
    // the bottom of the descenders down; a stroke may stand half a unit out.
    const TextScale scale = strokescale(t.size);
    const Extent ink = plain(t.font, t.x, t.y, t.text, t.size);
    const int slack = static_cast<int>(scaledunits(1, scale));
    EXPECT_GE(ink.left, t.x - slack) << t.text;
    EXPECT_LE(ink.right, t.x + strokewidth(t.font, t.text, t.size) + slack) << t.text;
    EXPECT_GE(ink.top, t.y) << t.text;
    EXPECT_LE(ink.bottom, t.y + scaledunits(t.font.top - t.font.bottom, scale)) << t.text;
  }
  fb.setpixel(250, 250, 14);
  fb.outline(75, 75, 425, 425, 8);
  fb.outline(73, 73, 427, 427, 7);

  // The same screen as the program composes it.
  {
    MemoryScreen screen;
    ASSERT_TRUE(screen.started());
    clearviewport();
    cgr::drawbanners();
    cgr::drawtitleline(titleline);
    cgr::drawplotframe(cgr::centre, cgr::centre);
    cgr::drawclosingmessage();
    EXPECT_TRUE(fb.pixels == state.framebuffer.pixels);
  }

  const Palette palette = shippedpalette();
  const std::string path = std::string(CGR_RUN_DIR) + "/fonts.ppm";
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << screenwidth << ' ' << screenheight << "\n255\n";
  for (std::uint8_t index : fb.pixels) {
    const std::uint32_t rgb = palette[index];
    const char bytes[3] = {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8),
                           static_cast<char>(rgb)};
    out.write(bytes, 3);
  }
  out.close();
  EXPECT_TRUE(out.good()) << path;
}

}  // namespace
}  // namespace graphics
