// The desktop window's display, as the folder's files share it: opening and
// closing (windowdisplay.cpp), the frames and the window's size
// (windowpresent.cpp), the events (windowevents.cpp) and the keys
// (windowkeys.cpp). The picture itself is a WindowPicture (windowpicture.h).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/displays/window/windowpicture.h"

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
  // The clipboard's text (primary: X's primary selection, for a middle
  // click) typed as keys: its first line.
  static void paste(bool primary, KeyQueue& keys);
  void redraw();
  // Where the window has not shown yet, asks again once a second has gone
  // (a window manager that was still starting may have dropped the first
  // request); how long the wait may be until then, at most timeoutms.
  int askshown(int timeoutms);
  void togglefullscreen();
  // Fits the window at scale to the desktop's usable area with the window
  // manager's decorations; false where the manager has not told them yet.
  bool fitdesktop(const SDL_Rect& usable, int scale);
  // The window, hidden, at scale times the picture's size.
  bool makewindow(int scale);
  // The picture on the window's own surface, or where it has none through
  // a renderer (on a new window at scale); false, with failure_ set, where
  // neither starts.
  bool makepicture(const Palette& palette, int scale);
  // What failed, in a few words and with SDL's reason, for failure();
  // everything closed again.
  bool failed(const std::string& why);

  std::string failure_ = "it did not open";
  std::string title_ = "cgr";
  bool started_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool redraw_ = false;
  bool skipnexttext_ = false;
  // Whether the window has shown yet, and when it was last asked to.
  bool seen_ = false;
  Uint64 shownat_ = 0;
  // The desktop's usable area and the scale, where the window is to be
  // fitted to it once it shows.
  bool fitlater_ = false;
  SDL_Rect usable_{0, 0, 0, 0};
  int scale_ = 1;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowPicture> picture_;
  // The last frame presented, as palette indices, to find what the next
  // one changes and to draw it again.
  std::vector<std::uint8_t> shown_;
};

}  // namespace graphics
