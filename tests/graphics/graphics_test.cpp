#include "graphics/graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/fonts/bitmapfont.h"
#include "support/everytickdisplay.h"
#include "support/memoryscreen.h"
#include "support/palette.h"

namespace {

namespace fs = std::filesystem;

struct TempRunDir {
  fs::path path;
  explicit TempRunDir(bool withdriver = true) {
    char name[] = "/tmp/cgr-run-XXXXXX";
    path = ::mkdtemp(name);
    if (withdriver) fs::copy_file(fs::path(CGR_RUN_DIR) / "EGAVGA.BGI", path / "EGAVGA.BGI");
  }
  ~TempRunDir() { fs::remove_all(path); }
};

TEST(GraphicsInitgraph, ReportsWhatItFound) {
  {
    MemoryScreen screen;
    ASSERT_TRUE(screen.started());
    EXPECT_TRUE(screen.display().opened);
    EXPECT_EQ(screen.display().palette, shippedpalette());
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
  }
  struct Case {
    bool driver;
    bool displayavailable;
    int result;
  };
  for (const Case c : {Case{false, true, grfilenotfound}, Case{true, false, grnotdetected}}) {
    TempRunDir dir(c.driver);
    auto display = std::make_unique<graphics::MemoryDisplay>();
    display->available = c.displayavailable;
    graphics::usedisplay(std::move(display));
    int gd = 0;
    int gm = 0;
    initgraph(&gd, &gm, dir.path.c_str());
    EXPECT_EQ(gd, c.result);
    EXPECT_FALSE(graphics::state.ready);
    graphics::shutdown();
  }
  TempRunDir dir(false);
  std::ofstream(dir.path / "EGAVGA.BGI") << "BGI host driver 1\n";
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, dir.path.c_str());
  EXPECT_EQ(gd, grinvaliddriver);
  graphics::shutdown();
}

// Every setting or drawing call refuses when the display did not start.
TEST(GraphicsInitgraphDeathTest, EveryDrawingCallRefusesWithoutADisplay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"clearviewport", [] { clearviewport(); }},
      {"setfillstyle", [] { setfillstyle(1, 7); }},
      {"bar", [] { bar(0, 0, 1, 1); }},
      {"setcolor", [] { setcolor(8); }},
      {"rectangle", [] { rectangle(0, 0, 1, 1); }},
      {"settextstyle", [] { settextstyle(3, 0, 3); }},
      {"outtextxy", [] { outtextxy(0, 0, "x"); }},
      {"putpixel", [] { putpixel(1, 1, 15); }},
  };
  TempRunDir dir(false);
  for (const auto& [name, call] : calls) {
    // The message goes to standard output; the check reads standard error.
    EXPECT_EXIT(
        {
          int gd = 0;
          int gm = 0;
          initgraph(&gd, &gm, dir.path.c_str());
          // The child made a folder of its own, which its exit leaves.
          fs::remove_all(dir.path);
          std::fflush(stdout);
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          getmaxx();
          getmaxy();
          call();
        },
        testing::ExitedWithCode(255),
        "^cgr: EGAVGA.BGI not found: looked for [^\n]*/EGAVGA.BGI\n"
        "\nBGI Error: Graphics not initialized \\(use 'initgraph'\\)\n\n$")
        << name;
  }
}

TEST(Graphics, SettingsPersistUntilChanged) {
  MemoryScreen screen;
  setfillstyle(1, 7);
  setcolor(8);
  bar(10, 10, 12, 12);
  bar(20, 20, 20, 20);
  EXPECT_EQ(screen.count(10, 10, 12, 12, 7), 9);
  EXPECT_EQ(screen.at(20, 20), 7);
  // putpixel leaves the current colour as it was.
  putpixel(30, 30, 14);
  rectangle(40, 40, 42, 42);
  EXPECT_EQ(screen.at(30, 30), 14);
  EXPECT_EQ(screen.count(40, 40, 42, 42, 8), 8);
  EXPECT_EQ(screen.at(41, 41), 0);
  // A bar has no outline, and clearviewport leaves the fill style alone.
  clearviewport();
  EXPECT_EQ(screen.count(0, 0, 639, 479, 0), 640 * 480);
  bar(0, 0, 0, 0);
  EXPECT_EQ(screen.at(0, 0), 7);
  // Colours go through unchecked; the pixel holds the colour the hardware would.
  putpixel(5, 5, 16 + 9);
  EXPECT_EQ(screen.at(5, 5), 9);
}

TEST(Graphics, MissingOrCorruptFontDrawsTheBuiltInFontAtSizeOne) {
  TempRunDir dir;
  // SANS is missing; LITT is present but corrupt.
  std::ofstream(dir.path / "LITT.CHR", std::ios::binary) << "PK\x08\x08 broken\x1a";
  auto expected = std::make_unique<graphics::Framebuffer>();
  graphics::drawbitmaptext(*expected, 100, 50, "Ag!", 1, 14);
  for (const int font : {3, 2}) {
    MemoryScreen screen(dir.path.c_str());
    ASSERT_TRUE(screen.started());
    setcolor(14);
    settextstyle(font, 0, 5);
    outtextxy(100, 50, "Ag!");
    EXPECT_EQ(graphics::state.framebuffer.pixels, expected->pixels) << "font " << font;
  }
  // The built-in font itself takes its size.
  MemoryScreen screen(dir.path.c_str());
  setcolor(14);
  settextstyle(0, 0, 3);
  outtextxy(100, 50, "A");
  auto big = std::make_unique<graphics::Framebuffer>();
  graphics::drawbitmaptext(*big, 100, 50, "A", 3, 14);
  EXPECT_EQ(graphics::state.framebuffer.pixels, big->pixels);
}

TEST(Graphics, StrokedFontsLoadFromTheDriverFolder) {
  MemoryScreen screen;
  setcolor(14);
  settextstyle(3, 0, 4);
  outtextxy(100, 50, "Ag!");
  auto fallback = std::make_unique<graphics::Framebuffer>();
  graphics::drawbitmaptext(*fallback, 100, 50, "Ag!", 1, 14);
  EXPECT_GT(screen.count(90, 30, 200, 120, 14), 0);
  EXPECT_NE(graphics::state.framebuffer.pixels, fallback->pixels);
}

}  // namespace

namespace {

struct Drawn {
  std::vector<std::uint8_t> pixels;
  std::uint32_t writes;
  int presents;
};

// Points in the rectangle from (100, 50), 200 x 120, many of them twice,
// drawn one way or the other after `before` writes.
template <typename Draw>
Drawn drawn(std::uint32_t before, Draw draw) {
  int presents = 0;
  graphics::usedisplay(std::make_unique<EveryTickDisplay>(
      [&presents](const graphics::Framebuffer&) { ++presents; }));
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, CGR_RUN_DIR);
  EXPECT_EQ(gd, vga);
  bar(0, 0, 639, 479);  // all white but the rectangle: the mask must leave it
  setfillstyle(1, 0);
  bar(100, 50, 299, 169);
  graphics::state.writes = before;
  presents = 0;
  draw();
  Drawn d{{graphics::state.framebuffer.pixels.begin(), graphics::state.framebuffer.pixels.end()},
          graphics::state.writes,
          presents};
  graphics::shutdown();
  return d;
}

}  // namespace

TEST(Graphics, PixelMaskDoesWhatThatManyPutpixelCallsDo) {
  std::vector<std::pair<int, int>> points;
  std::vector<std::uint8_t> mask(200 * 120, 0);
  for (unsigned i = 0; i < 150000; ++i) {
    const int x = static_cast<int>(i * 7919u % 200);
    const int y = static_cast<int>(i * 104729u % 97);  // the last rows stay unset
    points.push_back({x, y});
    mask[static_cast<std::size_t>(y) * 200 + x] = 15;
  }
  for (const std::uint32_t before : {0u, 65535u, 60000u}) {
    const Drawn one = drawn(before, [&] {
      for (const auto& [x, y] : points) putpixel(100 + x, 50 + y, 14);
    });
    const Drawn many = drawn(
        before, [&] { graphics::putpixelmask(mask.data(), 100, 50, 200, 120, points.size(), 14); });
    EXPECT_TRUE(many.pixels == one.pixels) << before;
    EXPECT_EQ(many.writes, one.writes) << before;
    EXPECT_EQ(many.presents, one.presents) << before;
    EXPECT_GE(one.presents, 2) << before;
  }
}

TEST(Graphics, PutpixelsDoesWhatThatManyPutpixelCallsDo) {
  // A screen of every colour: white, the black rectangle, and a band of the
  // sixteen colours across it, so that eights of offsets fall on pixels all
  // white, all of the colour drawn, or all but one so.
  const auto paint = [] {
    for (int y = 200; y < 260; ++y) {
      for (int x = 0; x < 640; ++x) putpixel(x, y, (x / 3 + y) % 16);
    }
  };
  std::vector<std::uint32_t> offsets;
  for (unsigned i = 0; i < 20000; ++i) {
    const unsigned x = i * 7919u % 640;
    const unsigned y = i % 3 == 0 ? 200 + i * 104729u % 60 : 40 + i * 104729u % 140;
    offsets.push_back(y * 640 + x);
  }
  // Eights whose pixels are all white, or of one colour, already; and the
  // same eight again once it is drawn.
  for (int k = 0; k < 8; ++k) offsets.push_back(30 * 640 + 8 * k);
  for (int k = 0; k < 8; ++k) offsets.push_back(100 * 640 + 150 + k);
  for (int k = 0; k < 8; ++k) offsets.push_back(100 * 640 + 150 + k);
  for (int k = 0; k < 7; ++k) offsets.push_back(230 * 640 + 48 * k);
  offsets.push_back(230 * 640 + 1);
  for (const int colour : {15, 14, 0, 31}) {
    for (const std::uint32_t before : {0u, 65535u, 60000u}) {
      const std::string what = std::to_string(colour) + " after " + std::to_string(before);
      const Drawn one = drawn(before, [&] {
        paint();
        for (const std::uint32_t at : offsets)
          putpixel(static_cast<int>(at % 640), static_cast<int>(at / 640), colour);
      });
      const Drawn many = drawn(before, [&] {
        paint();
        graphics::putpixels(offsets.data(), offsets.size(), colour);
      });
      EXPECT_TRUE(many.pixels == one.pixels) << what;
      EXPECT_EQ(many.writes, one.writes) << what;
      EXPECT_EQ(many.presents, one.presents) << what;
    }
  }
}
