// The pixels of a picture that are not black, for comparing drawings.
#pragma once

#include <vector>

#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

struct Pixel {
  int x;
  int y;
  bool operator==(const Pixel&) const = default;
};

inline std::vector<Pixel> litpixels(const Framebuffer& fb) {
  std::vector<Pixel> lit;
  for (int y = 0; y < screenheight; ++y) {
    for (int x = 0; x < screenwidth; ++x) {
      if (fb.at(x, y) != 0) lit.push_back({x, y});
    }
  }
  return lit;
}

}  // namespace graphics
