// cgrbench on the desktop window, on X servers of its own: at scale 1 and
// at four times, drawn on the window's own surface, through SDL's software
// renderer and through its OpenGL renderer, the plot phase on it against
// the memory display, its presentations, and one of a frame that changed
// everywhere.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "graphics/displays/window/windowdisplay.h"
#include "graphics/graphics.h"
#include "measures.h"
#include "plotbench.h"
#include "timing.h"
#include "xvfbserver.h"

namespace bench {

namespace {

// Seconds a window takes to show a frame unlike the one before it.
double changingframe() {
  const std::unique_ptr<graphics::Display> window = graphics::makewindowdisplay();
  graphics::Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = 0x111111u * static_cast<unsigned>(i);
  if (!window->open(palette)) return 0;
  static graphics::Framebuffer frames[2];
  for (std::size_t i = 0; i < frames[0].pixels.size(); ++i) {
    frames[i % 2].pixels[i] = 15;
  }
  graphics::KeyQueue keys;
  constexpr int shown = 40;
  std::vector<double> seconds;
  for (int i = 0; i < shown; ++i) {
    const double t0 = now();
    window->present(frames[i % 2]);
    seconds.push_back(now() - t0);
    window->pollkeys(keys, 0);
  }
  window->close();
  return median(seconds);
}

}  // namespace

// The live view: the same plot phase on the desktop window, at scale 1 and
// at four times, with each picture.
void window(const Run& run) {
  std::printf(
      "\nThe window on Xvfb: the plot phase on it against the memory display, its "
      "presentations, and a frame that changed everywhere.\n\n"
      "| picture | scale | plot phase on the window, %s | against the memory display | "
      "presentations in that plot phase | a presentation of a frame that changed everywhere "
      "|\n|---|---|---|---|---|---|\n",
      run.files.random.name.c_str());
  struct Scale {
    int factor;
    int width;
    int height;
  };
  for (const Scale scale : {Scale{1, 640, 480}, Scale{4, 3840, 2160}}) {
    const XvfbServer x(scale.width, scale.height);
    for (const Picture& picture : pictures) {
      std::printf("| %s | x%d (%d x %d screen) |", picture.name, scale.factor, scale.width,
                  scale.height);
      if (!x.started()) {
        std::printf(" no Xvfb here |\n");
        continue;
      }
      std::fprintf(stderr, "the window, %s, x%d ...\n", picture.name, scale.factor);
      drawwith(picture);
      if (plotphase(run.files.small.path, run.rundir, Screen::window).seconds < 0) {
        std::printf(" no window |\n");
        continue;
      }
      std::vector<double> ratios, windowed;
      for (int r = 0; r < run.o.runs; ++r) {
        const double memory = plotphase(run.files.random.path, run.rundir, Screen::memory).seconds;
        const double window = plotphase(run.files.random.path, run.rundir, Screen::window).seconds;
        ratios.push_back(window / memory);
        windowed.push_back(mbps(run.files.random.size, window));
      }
      const double timed =
          plotphase(run.files.random.path, run.rundir, Screen::timedwindow).seconds;
      // A picture that has filled in changes little between presentations.
      // One that changes all over at every presentation is the worst case:
      // frames of every other pixel white, each the last one's opposite.
      const double each = changingframe();
      std::printf(
          " %.0f MB/s | %+.1f %% | %d in %.2f s, %.1f ms each, %.0f %% of it | %.1f ms, at most "
          "%.0f %% of a plot phase at one per %d ms |\n",
          median(windowed), 100 * (median(ratios) - 1), windowpresents, timed,
          1e3 * windowpresentseconds / windowpresents, 100 * windowpresentseconds / timed,
          1e3 * each, 100 * each / (1e-3 * graphics::presentintervalms),
          graphics::presentintervalms);
      std::fflush(stdout);
    }
  }
  drawwith(pictures[0]);
}

}  // namespace bench
