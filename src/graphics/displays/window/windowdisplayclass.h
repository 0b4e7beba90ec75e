// The desktop window's display, as the folder's files share it: opening and
// closing (windowdisplay.cpp), the picture (windowpresent.cpp), the events
// (windowevents.cpp) and the keys (windowkeys.cpp).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/display.h"

namespace graphics {

class WindowDisplay final : public Display {
 public:
  ~WindowDisplay() override { close(); }

  bool open(const Palette& palette) override;
  void present(const Framebuffer& framebuffer) override;
  bool pollkeys(KeyQueue& keys, int timeoutms) override;
  void close() override;
  bool haskeyboard() const override { return true; }
  std::string failure() const override { return failure_; }
  void settitle(const std::string& title) override;

 private:
  // What one event means; sets redraw_ or closed_ as it goes.
  void handle(const SDL_Event& event, KeyQueue& keys);
  // Returns true when the key was taken here, so that its text, if any,
  // must not count again.
  bool handlekey(const SDL_Keysym& key, bool repeat, KeyQueue& keys);
  void redraw();
  void togglefullscreen();
  void fitdesktop(const SDL_Rect& usable, int scale);
  bool maketexture();
  // What failed, with SDL's reason, for failure(); everything closed again.
  bool failed(const char* what);

  std::string failure_ = "it did not open";
  std::string title_ = "cgr";
  bool started_ = false;
  bool closed_ = false;
  bool redraw_ = false;
  bool skipnexttext_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::array<std::uint32_t, 16> rgb_{};
  // The last frame presented, as the texture holds it, to bring the texture
  // back should the renderer lose it.
  std::vector<std::uint32_t> frame_;
  // The same frame as palette indices, to find what the next one changes.
  std::vector<std::uint8_t> shown_;
};

}  // namespace graphics
