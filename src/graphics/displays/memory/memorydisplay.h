// A display that only remembers: for the tests and the benchmarks.
#pragma once

#include <utility>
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
  TypedAhead typedahead() override { return std::exchange(typed, {}); }

  // What the owner sets up.
  bool available = true;
  bool keyboard = false;
  // Keys the keyboard will give, in order.
  std::vector<int> keystogive;
  // Keys typed on its terminal while it opened.
  TypedAhead typed;

  // What it saw.
  bool opened = false;
  Palette palette{};
};

}  // namespace graphics
