// The picture in text: each cell an upper half block, its foreground the
// colour of the cell's upper half, its background that of the lower half,
// in 24-bit colour. Every terminal shows that.
//
// The mapping is our own, not a library's: each half cell is the mean of
// the screen pixels it covers, so the bars keep their colours exactly and
// the plot square shows its density as shades, where dithering would scatter
// dots that are not there.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/displays/terminal/terminalrenderer.h"

namespace graphics {

void halfcellcolours(const Framebuffer& framebuffer, const Palette& palette,
                     const PicturePlace& place, std::uint32_t* colours) {
  const int w = place.width;
  const int h = place.height;
  // Each pixel belongs to exactly one half cell: column x to x * w / 640,
  // row y to y * h / 480.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * 3);
  std::vector<int> cellof(screenwidth);
  std::vector<int> across(static_cast<std::size_t>(w));
  for (int x = 0; x < screenwidth; ++x) {
    cellof[x] = x * w / screenwidth;
    ++across[static_cast<std::size_t>(cellof[x])];
  }
  int y = 0;
  for (int row = 0; row < h; ++row) {
    std::fill(sums.begin(), sums.end(), 0u);
    int down = 0;
    for (; y < screenheight && y * h / screenheight == row; ++y, ++down) {
      const std::uint8_t* line = framebuffer.pixels.data() + pixelat(0, y);
      for (int x = 0; x < screenwidth; ++x) {
        const std::uint32_t c = palette[line[x] & 15];
        std::uint32_t* s = &sums[static_cast<std::size_t>(cellof[x]) * 3];
        s[0] += (c >> 16) & 0xFF;
        s[1] += (c >> 8) & 0xFF;
        s[2] += c & 0xFF;
      }
    }
    for (int cx = 0; cx < w; ++cx) {
      const std::uint32_t n = static_cast<std::uint32_t>(across[static_cast<std::size_t>(cx)]) *
                              static_cast<std::uint32_t>(down);
      const std::uint32_t* s = &sums[static_cast<std::size_t>(cx) * 3];
      // Rounded to the nearest.
      const std::uint32_t r = (s[0] + n / 2) / n;
      const std::uint32_t g = (s[1] + n / 2) / n;
      const std::uint32_t b = (s[2] + n / 2) / n;
      colours[static_cast<std::size_t>(row) * w + cx] = (r << 16) | (g << 8) | b;
    }
  }
}

namespace {

void appendnumber(std::string& out, unsigned v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

void appendrgb(std::string& out, std::uint32_t c) {
  appendnumber(out, (c >> 16) & 0xFF);
  out += ';';
  appendnumber(out, (c >> 8) & 0xFF);
  out += ';';
  appendnumber(out, c & 0xFF);
}

class HalfBlockRenderer final : public TerminalRenderer {
 public:
  HalfBlockRenderer(const Palette& palette, const PicturePlace& place)
      : palette_(palette),
        place_(place),
        colours_(static_cast<std::size_t>(place.width) * place.height),
        shown_(colours_.size()) {}

  FrameResult frame(const Framebuffer& framebuffer, const Framebuffer* previous,
                    std::string& out) override {
    const bool whole = previous == nullptr;
    halfcellcolours(framebuffer, palette_, place_, colours_.data());
    const std::size_t before = out.size();
    const int w = place_.columns;
    for (int row = 0; row < place_.rows; ++row) {
      const std::uint32_t* upper = colours_.data() + static_cast<std::size_t>(2 * row) * w;
      const std::uint32_t* lower = upper + w;
      const std::uint32_t* wasupper = shown_.data() + static_cast<std::size_t>(2 * row) * w;
      const std::uint32_t* waslower = wasupper + w;
      int x = 0;
      while (x < w) {
        const auto changed = [&](int c) {
          return whole || upper[c] != wasupper[c] || lower[c] != waslower[c];
        };
        if (!changed(x)) {
          ++x;
          continue;
        }
        // A run of changed cells, from the picture's top-left corner.
        out +=
            "\x1b"
            "8";
        if (row > 0) {
          out += "\x1b[";
          appendnumber(out, static_cast<unsigned>(row));
          out += 'B';
        }
        if (x > 0) {
          out += "\x1b[";
          appendnumber(out, static_cast<unsigned>(x));
          out += 'C';
        }
        bool started = false;
        std::uint32_t fg = 0;
        std::uint32_t bg = 0;
        for (; x < w && changed(x); ++x) {
          const bool newfg = !started || upper[x] != fg;
          const bool newbg = !started || lower[x] != bg;
          if (newfg || newbg) {
            out += "\x1b[";
            if (newfg) {
              out += "38;2;";
              appendrgb(out, upper[x]);
            }
            if (newbg) {
              if (newfg) out += ';';
              out += "48;2;";
              appendrgb(out, lower[x]);
            }
            out += 'm';
          }
          started = true;
          fg = upper[x];
          bg = lower[x];
          out += "\xe2\x96\x80";  // U+2580 upper half block
        }
        out += "\x1b[0m";
      }
    }
    std::memcpy(shown_.data(), colours_.data(), colours_.size() * sizeof colours_[0]);
    return out.size() != before ? FrameResult::drawn : FrameResult::unchanged;
  }

  // Text stops between any two bytes; the colours go back to the terminal's.
  std::string_view cut() const override { return "\x1b[0m"; }

 private:
  Palette palette_;
  PicturePlace place_;
  // Each half cell's colour in the frame, and as it was last sent.
  std::vector<std::uint32_t> colours_;
  std::vector<std::uint32_t> shown_;
};

}  // namespace

std::unique_ptr<TerminalRenderer> makehalfblockrenderer(const Palette& palette,
                                                        const PicturePlace& place) {
  return std::make_unique<HalfBlockRenderer>(palette, place);
}

}  // namespace graphics
