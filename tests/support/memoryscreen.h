// The graphics layer started on a memory display, with the build's own
// driver and font files, for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/graphics.h"

class MemoryScreen {
 public:
  explicit MemoryScreen(const char* folder = CGR_RUN_DIR) {
    auto display = std::make_unique<graphics::MemoryDisplay>();
    display_ = display.get();
    graphics::usedisplay(std::move(display));
    int gd = 0;
    int gm = 0;
    initgraph(&gd, &gm, folder);
    started_ = gd == vga;
  }
  ~MemoryScreen() { graphics::shutdown(); }
  MemoryScreen(const MemoryScreen&) = delete;
  MemoryScreen& operator=(const MemoryScreen&) = delete;

  bool started() const { return started_; }
  graphics::MemoryDisplay& display() { return *display_; }
  static int at(int x, int y) { return graphics::state.framebuffer.at(x, y); }
  // How many pixels of the rectangle (both edges included) hold colour.
  static int count(int left, int top, int right, int bottom, int colour) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) n += at(x, y) == colour;
    return n;
  }

 private:
  graphics::MemoryDisplay* display_ = nullptr;
  bool started_ = false;
};
