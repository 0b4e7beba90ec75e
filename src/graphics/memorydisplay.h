// A display that only remembers: for the tests and the benchmarks.
#pragma once

#include <vector>

#include "graphics/display.h"

namespace graphics {

class MemoryDisplay final : public Display {
 public:
  bool open(const Palette& palette) override;
  void present(const Framebuffer&) override {}
  bool pollkeys(KeyQueue& keys, int timeoutms) override;
  void close() override { opened = false; }
  bool haskeyboard() const override { return keyboard; }

  // What the owner sets up.
  bool available = true;
  bool keyboard = false;
  // Keys the keyboard will give, in order.
  std::vector<int> keystogive;

  // What it saw.
  bool opened = false;
  Palette palette{};
};

}  // namespace graphics
