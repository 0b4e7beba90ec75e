// The screen: one byte per pixel holding a palette index 0..15.
//
// Every primitive clips once per call and then writes plain memory. Colours
// are taken modulo 16, as the 4-plane hardware of a 16-colour mode would, so
// no index ever reads outside the palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace graphics {

inline constexpr int screenwidth = 640;
inline constexpr int screenheight = 480;

// The offset of pixel (x, y) in the framebuffer, row by row.
constexpr std::uint32_t pixelat(int x, int y) {
  return static_cast<std::uint32_t>(y * screenwidth + x);
}

// The first and the last row in which two pictures of width x height bytes,
// row by row, differ; false, and neither, when they are the same.
inline bool changedrows(const std::uint8_t* now, const std::uint8_t* was, int width, int height,
                        int& first, int& last) {
  const auto rowdiffers = [&](int y) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    return std::memcmp(now + at, was + at, static_cast<std::size_t>(width)) != 0;
  };
  int top = 0;
  while (top < height && !rowdiffers(top)) ++top;
  if (top == height) return false;
  int bottom = height - 1;
  while (!rowdiffers(bottom)) --bottom;
  first = top;
  last = bottom;
  return true;
}

// 0xRRGGBB for each of the 16 colour indices.
using Palette = std::array<std::uint32_t, 16>;

struct Framebuffer {
  std::array<std::uint8_t, screenwidth * screenheight> pixels{};

  static constexpr bool inside(int x, int y) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(screenwidth) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(screenheight);
  }
  std::uint8_t at(int x, int y) const { return pixels[pixelat(x, y)]; }

  void clear(int colour);
  // Points outside the screen are dropped.
  void setpixel(int x, int y, int colour) {
    if (inside(x, y)) pixels[pixelat(x, y)] = static_cast<std::uint8_t>(colour & 15);
  }
  // Filled rectangle with both edges included; corners in any order.
  void fillrect(int left, int top, int right, int bottom, int colour);
  // One-pixel outline, both edges included; corners in any order.
  void outline(int left, int top, int right, int bottom, int colour);
  // One-pixel line from (x0, y0) to (x1, y1), both ends included.
  void line(int x0, int y0, int x1, int y1, int colour);
};

}  // namespace graphics
