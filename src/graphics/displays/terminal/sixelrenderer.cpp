// The picture as sixels, through Debian's libsixel: the screen's palette
// indices go in as they are, the 16 palette colours are the colour
// registers, and nothing is dithered or quantised.
//
// Where the terminal has less room than 640 x 480 pixels, the picture is
// reduced first, nearest neighbour, so every pixel shown is one of the
// screen's. After the first frame only the band of cell rows that changed is
// sent again, placed at its own cell row.
#include <sixel.h>

#include <cstring>
#include <vector>

#include "graphics/displays/terminal/terminalrenderer.h"

namespace graphics {
namespace {

// A sixel is six pixel rows; a band that ends anywhere but at the picture's
// bottom ends on a whole sixel, so that it paints no row it does not hold.
constexpr int sixelrows = 6;

int appendto(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return size;
}

class SixelRenderer final : public TerminalRenderer {
 public:
  SixelRenderer(const PicturePlace& place, int cellheight)
      : place_(place),
        cellheight_(cellheight),
        image_(static_cast<std::size_t>(place.width) * place.height),
        shown_(image_.size()) {
    // Which screen column and row each picture pixel shows.
    for (int x = 0; x < place.width; ++x) columnof_.push_back(x * screenwidth / place.width);
    for (int y = 0; y < place.height; ++y) rowof_.push_back(y * screenheight / place.height);
  }
  ~SixelRenderer() override {
    if (dither_ != nullptr) sixel_dither_unref(dither_);
    if (output_ != nullptr) sixel_output_unref(output_);
  }

  bool start(const Palette& palette) {
    unsigned char colours[16 * 3];
    for (std::size_t i = 0; i < palette.size(); ++i) {
      colours[i * 3] = static_cast<unsigned char>(palette[i] >> 16);
      colours[i * 3 + 1] = static_cast<unsigned char>(palette[i] >> 8);
      colours[i * 3 + 2] = static_cast<unsigned char>(palette[i]);
    }
    if (SIXEL_FAILED(sixel_dither_new(&dither_, 16, nullptr))) return false;
    sixel_dither_set_palette(dither_, colours);
    sixel_dither_set_pixelformat(dither_, SIXEL_PIXELFORMAT_PAL8);
    if (SIXEL_FAILED(sixel_output_new(&output_, appendto, &sixels_, nullptr))) return false;
    // Seven-bit sequences only: in a UTF-8 terminal an 8-bit introducer is
    // part of a character.
    sixel_output_set_8bit_availability(output_, 0);
    sixel_output_set_palette_type(output_, SIXEL_PALETTETYPE_RGB);
    return true;
  }

  FrameResult frame(const Framebuffer& framebuffer, const Framebuffer* previous,
                    std::string& out) override {
    const int w = place_.width;
    const int h = place_.height;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* line = framebuffer.pixels.data() + pixelat(0, rowof_[y]);
      std::uint8_t* to = image_.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) to[x] = line[columnof_[x]] & 15;
    }
    // Compared with the picture last sent: a change on the screen that the
    // reduction leaves out sends nothing.
    int top = 0;
    int bottom = h - 1;
    if (previous != nullptr && !changedrows(image_.data(), shown_.data(), w, h, top, bottom)) {
      return FrameResult::unchanged;
    }
    // From the top of the cell row the first change is in, whole sixels to
    // the last change or to the picture's bottom.
    const int row = top / cellheight_;
    const int start = row * cellheight_;
    int end = start + (bottom + 1 - start + sixelrows - 1) / sixelrows * sixelrows;
    if (end > h) end = h;
    sixels_.clear();
    if (SIXEL_FAILED(sixel_encode(image_.data() + static_cast<std::size_t>(start) * w, w,
                                  end - start, 0, dither_, output_))) {
      // Nothing goes. A first, whole picture goes with the next frame; a
      // band is still missing from shown_, and goes with the next frame
      // that changes.
      return previous == nullptr ? FrameResult::failed : FrameResult::unchanged;
    }
    out +=
        "\x1b"
        "8";
    if (row > 0) out += "\x1b[" + std::to_string(row) + "B";
    out += sixels_;
    std::memcpy(shown_.data(), image_.data(), image_.size());
    return FrameResult::drawn;
  }

  // The string terminator ends a sixel image cut short; the terminal shows
  // what it had.
  std::string_view cut() const override { return "\x1b\\"; }

 private:
  PicturePlace place_;
  int cellheight_;
  // The picture reduced from the frame, and as it was last sent.
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> shown_;
  std::vector<int> columnof_;
  std::vector<int> rowof_;
  sixel_dither_t* dither_ = nullptr;
  sixel_output_t* output_ = nullptr;
  std::string sixels_;
};

}  // namespace

std::unique_ptr<TerminalRenderer> makesixelrenderer(const Palette& palette,
                                                    const PicturePlace& place, int cellheight) {
  if (cellheight <= 0 || place.width <= 0 || place.height <= 0) return nullptr;
  auto renderer = std::make_unique<SixelRenderer>(place, cellheight);
  if (!renderer->start(palette)) return nullptr;
  return renderer;
}

}  // namespace graphics
