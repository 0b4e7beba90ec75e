// A display that asks to be shown again at the very next tick rather than
// 50 ms later, and hands each frame it is shown to a function.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <utility>

#include "graphics/display.h"
#include "graphics/state.h"

class EveryTickDisplay final : public graphics::Display {
 public:
  explicit EveryTickDisplay(std::function<void(const graphics::Framebuffer&)> shown)
      : shown_(std::move(shown)) {}
  bool open(const graphics::Palette&) override { return true; }
  void present(const graphics::Framebuffer& framebuffer) override { shown_(framebuffer); }
  bool pollkeys(graphics::KeyQueue&, int) override {
    graphics::state.lastpresentms = INT64_MIN / 2;
    return true;
  }
  void close() override {}
  bool haskeyboard() const override { return false; }

 private:
  std::function<void(const graphics::Framebuffer&)> shown_;
};
