/*
 * Checks the drawing calls of the framebuffer by comparing sets of pixels. Most tests draw on a
 * fresh buffer, gather the pixels that are not 0 and compare them with a set built from inclusive
 * boxes, so a stray pixel fails as surely as a missing one. The colour test reads single pixels
 * back instead, because there 0 is a valid result.
 */
#include "graphics/framebuffer/framebuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

namespace {

using graphics::Framebuffer;
using Points = std::set<std::pair<int, int>>;

// Colour 0 counts as unpainted, so shapes checked this way need a colour that is not a multiple of
// 16.
Points painted(const Framebuffer& fb) {
  Points points;
  for (int y = 0; y < graphics::screenheight; ++y)
    for (int x = 0; x < graphics::screenwidth; ++x)
      if (fb.at(x, y) != 0) points.insert({x, y});
  return points;
}

// Both corners are included: box(10, 20, 12, 21) holds 3 x 2 = 6 points. Corners given in reverse
// yield an empty set.
Points box(int left, int top, int right, int bottom) {
  Points points;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) points.insert({x, y});
  return points;
}

TEST(Framebuffer, FillIncludesBothEdgesAndClipsSilently) {
  struct Case {
    int l, t, r, b;
    Points expected;
  };
  // Rectangles wholly off the screen must paint nothing: clamping both sides of -50..-1 to 0 would
  // wrongly fill column 0.
  const Case cases[] = {
      {10, 20, 12, 21, box(10, 20, 12, 21)},
      {12, 21, 10, 20, box(10, 20, 12, 21)},  // corners given the other way round
      {5, 5, 5, 5, box(5, 5, 5, 5)},
      {-3, -2, 1, 0, box(0, 0, 1, 0)},
      {637, 478, 700, 900, box(637, 478, 639, 479)},
      {-50, 100, -1, 200, {}},
      {640, 0, 641, 10, {}},
      {0, 480, 10, 480, {}},
      {-32768, -32768, 32767, 32767, box(0, 0, 639, 479)},
  };
  for (const Case& c : cases) {
    auto fb = std::make_unique<Framebuffer>();
    fb->fillrect(c.l, c.t, c.r, c.b, 3);
    EXPECT_EQ(painted(*fb), c.expected) << c.l << "," << c.t << "-" << c.r << "," << c.b;
  }
}

TEST(Framebuffer, OutlineIsOnePixelOnAllFourEdges) {
  auto fb = std::make_unique<Framebuffer>();
  fb->outline(2, 3, 6, 7, 9);
  Points expected = box(2, 3, 6, 7);
  // The 5 x 5 box less its 3 x 3 inside leaves 16 pixels.
  for (const auto& p : box(3, 4, 5, 6)) expected.erase(p);
  EXPECT_EQ(painted(*fb), expected);
  EXPECT_EQ(fb->at(2, 3), 9);

  // An outline reaching past the screen keeps its visible edges only.
  auto clipped = std::make_unique<Framebuffer>();
  // The right and bottom edges lie off the screen. Clamping the corners first would draw false
  // edges at column 639 and row 479.
  clipped->outline(630, 470, 650, 490, 1);
  Points edges;
  for (int x = 630; x <= 639; ++x) edges.insert({x, 470});
  for (int y = 470; y <= 479; ++y) edges.insert({630, y});
  EXPECT_EQ(painted(*clipped), edges);
}

TEST(Framebuffer, LineCoversBothEndsWithoutGaps) {
  struct Case {
    int x0, y0, x1, y1;
    std::size_t pixels;
  };
  // The pixel count is the longer of the two distances plus one: (9,0) to (0,3) gives max(9, 3) +
  // 1 = 10.
  const Case cases[] = {
      {10, 10, 20, 10, 11}, {10, 10, 10, 0, 11}, {0, 0, 9, 9, 10},
      {9, 0, 0, 3, 10},     {5, 5, 5, 5, 1},
  };
  for (const Case& c : cases) {
    auto fb = std::make_unique<Framebuffer>();
    fb->line(c.x0, c.y0, c.x1, c.y1, 15);
    const Points points = painted(*fb);
    EXPECT_EQ(points.size(), c.pixels);
    EXPECT_TRUE(points.count({c.x0, c.y0}) && points.count({c.x1, c.y1}));
    // Each step moves to a neighbouring pixel: every pixel but the ends has
    // two neighbours in the line.
    for (const auto& [x, y] : points) {
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) neighbours += (dx || dy) && points.count({x + dx, y + dy});
      // Diagonal contact counts, and a line of one pixel has no neighbour to find.
      EXPECT_GE(neighbours, points.size() > 1 ? 1 : 0);
    }
  }
  auto fb = std::make_unique<Framebuffer>();
  fb->line(-10, 5, 5, 5, 2);
  EXPECT_EQ(painted(*fb), box(0, 5, 5, 5));
}

TEST(Framebuffer, ColoursAreTakenModuloSixteen) {
  // Negative colours wrap too: -1 gives 15, where the % operator alone would give -1.
  const std::pair<int, int> cases[] = {{0, 0}, {15, 15}, {16, 0}, {17, 1}, {255, 15}, {-1, 15}};
  for (const auto& [given, stored] : cases) {
    auto fb = std::make_unique<Framebuffer>();
    fb->setpixel(1, 1, given);
    fb->fillrect(3, 3, 3, 3, given);
    fb->line(5, 5, 5, 5, given);
    EXPECT_EQ(fb->at(1, 1), stored) << given;
    EXPECT_EQ(fb->at(3, 3), stored) << given;
    EXPECT_EQ(fb->at(5, 5), stored) << given;
    // Clearing comes last because it overwrites the three pixels checked above.
    fb->clear(given);
    EXPECT_EQ(fb->at(639, 479), stored) << given;
  }
}

}  // namespace
