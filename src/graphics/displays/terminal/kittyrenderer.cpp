// The picture through the kitty graphics protocol: our own small encoder.
//
// The first frame sends the whole screen as RGB, zlib-compressed, base64,
// in chunks of 4096, and places it at the cursor without moving it. Each
// later frame edits the image's own data (its root frame) in the one
// rectangle that changed, so the terminal keeps the image and its place.
// Every command carries q=2: the terminal answers none of them, and no
// answer can land among the keys typed meanwhile.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "graphics/displays/terminal/terminalrenderer.h"

namespace graphics {

void appendbase64(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

namespace {

// The protocol's largest chunk of base64; all but the last a multiple of 4.
constexpr std::size_t chunk = 4096;

class KittyRenderer final : public TerminalRenderer {
 public:
  KittyRenderer(const Palette& palette, const PicturePlace& place, std::uint32_t imageid)
      : palette_(palette), place_(place), id_(std::to_string(imageid)) {}

  bool frame(const Framebuffer& framebuffer, std::string& out) override {
    const std::uint8_t* now = framebuffer.pixels.data();
    int top = 0;
    int bottom = screenheight - 1;
    int left = 0;
    int right = screenwidth - 1;
    if (!first_) {
      if (!changedrows(now, shown_.pixels.data(), screenwidth, screenheight, top, bottom)) {
        return false;
      }
      left = screenwidth - 1;
      right = 0;
      for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* a = now + pixelat(0, y);
        const std::uint8_t* b = shown_.pixels.data() + pixelat(0, y);
        for (int x = 0; x < left; ++x) {
          if (a[x] != b[x]) {
            left = x;
            break;
          }
        }
        for (int x = screenwidth - 1; x > right; --x) {
          if (a[x] != b[x]) {
            right = x;
            break;
          }
        }
      }
    }
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    rgb_.resize(static_cast<std::size_t>(w) * h * 3);
    std::uint8_t* to = rgb_.data();
    for (int y = top; y <= bottom; ++y) {
      const std::uint8_t* from = now + pixelat(left, y);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = palette_[from[x] & 15];
        *to++ = static_cast<std::uint8_t>(c >> 16);
        *to++ = static_cast<std::uint8_t>(c >> 8);
        *to++ = static_cast<std::uint8_t>(c);
      }
    }
    // zlib's fastest level: on a frame that changed everywhere it takes 6 ms
    // here for 154 kB, where the default level takes 39 ms for 92 kB, at
    // four frames a second a sixth of the plot's time (cgrterminalbench).
    uLongf packed = compressBound(static_cast<uLong>(rgb_.size()));
    zlib_.resize(packed);
    if (compress2(zlib_.data(), &packed, rgb_.data(), static_cast<uLong>(rgb_.size()),
                  Z_BEST_SPEED) != Z_OK) {
      return false;
    }
    base64_.clear();
    appendbase64(zlib_.data(), packed, base64_);

    std::string keys;
    if (first_) {
      keys = "a=T,i=" + id_ + ",p=1,f=24,s=640,v=480,o=z,q=2,C=1";
      if (place_.scaled) {
        keys += ",c=" + std::to_string(place_.columns) + ",r=" + std::to_string(place_.rows);
      }
    } else {
      keys = "a=f,i=" + id_ + ",r=1,x=" + std::to_string(left) + ",y=" + std::to_string(top) +
             ",s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",X=1,f=24,o=z,q=2";
    }
    // Chunks after the first carry only m (and, for frame data, a=f).
    const std::string more = first_ ? "" : "a=f,";
    for (std::size_t at = 0; at < base64_.size() || at == 0; at += chunk) {
      const bool last = at + chunk >= base64_.size();
      out += "\x1b_G";
      out += at == 0 ? keys + "," : more;
      out += last ? "m=0;" : "m=1;";
      out.append(base64_, at, chunk);
      out += "\x1b\\";
    }
    cut_ = first_ ? "\x1b\\\x1b_Gm=0,q=2;\x1b\\" : "\x1b\\\x1b_Ga=f,m=0,q=2;\x1b\\";
    first_ = false;
    std::memcpy(shown_.pixels.data(), now, shown_.pixels.size());
    return true;
  }

  // A string terminator ends a chunk cut short, and an empty last chunk
  // ends the transmission; outside a sequence both do nothing.
  std::string_view cut() const override { return cut_; }

 private:
  Palette palette_;
  PicturePlace place_;
  std::string id_;
  bool first_ = true;
  Framebuffer shown_;
  std::vector<std::uint8_t> rgb_;
  std::vector<Bytef> zlib_;
  std::string base64_;
  std::string cut_;
};

}  // namespace

std::unique_ptr<TerminalRenderer> makekittyrenderer(const Palette& palette,
                                                    const PicturePlace& place,
                                                    std::uint32_t imageid) {
  return std::make_unique<KittyRenderer>(palette, place, imageid);
}

}  // namespace graphics
