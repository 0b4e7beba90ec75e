/*
 * Draws filled rectangles, outlines and lines as palette indices in the pixel array. Rectangles
 * are clipped once and filled row by row, and an outline is four such fills; lines test each point
 * through setpixel instead.
 */
#include "graphics/framebuffer/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace graphics {

void Framebuffer::clear(int colour) { pixels.fill(static_cast<std::uint8_t>(colour & 15)); }

void Framebuffer::fillrect(int left, int top, int right, int bottom, int colour) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, screenwidth - 1);
  bottom = std::min(bottom, screenheight - 1);
  // A rectangle wholly off the screen ends up reversed by the clipping: left 700 against right
  // 639.
  if (left > right || top > bottom) return;
  const auto value = static_cast<std::uint8_t>(colour & 15);
  for (int y = top; y <= bottom; ++y) {
    std::uint8_t* row = &pixels[y * screenwidth];
    std::fill(row + left, row + right + 1, value);
  }
}

void Framebuffer::outline(int left, int top, int right, int bottom, int colour) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // Each edge is clipped by itself, so one that lies off the screen vanishes instead of moving to
  // the border.
  fillrect(left, top, right, top, colour);
  fillrect(left, bottom, right, bottom, colour);
  fillrect(left, top, left, bottom, colour);
  fillrect(right, top, right, bottom, colour);
}

void Framebuffer::line(int x0, int y0, int x1, int y1, int colour) {
  // Bresenham over the whole segment; off-screen points fall away in
  // setpixel. Coordinates come from 16-bit screen values scaled by at most
  // 4, so the error terms stay far inside int.
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    setpixel(x0, y0, colour);
    if (x0 == x1 && y0 == y1) return;
    // Both tests use this one value, so a step can be diagonal: (0, 0) to (2, 1) plots (0, 0), (1,
    // 1), (2, 1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace graphics
