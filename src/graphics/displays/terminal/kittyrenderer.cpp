// The picture through the kitty graphics protocol: our own small encoder.
//
// The first frame sends the whole screen as RGB, zlib-compressed, base64,
// in chunks of 4096, and places it at the cursor without moving it. Each
// later frame edits the image's own data (its root frame) in the one
// rectangle in which it differs from the frame before, so the terminal keeps
// the image and its place.
// Every command carries q=2: the terminal answers none of them, and no
// answer can land among the keys typed meanwhile.
#include <zlib.h>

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

// Pixels of the screen, both edges included.
struct Rectangle {
  int left = 0;
  int top = 0;
  int right = screenwidth - 1;
  int bottom = screenheight - 1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The smallest rectangle that holds every pixel in which now and was
// differ; false when they are the same.
bool changedrectangle(const std::uint8_t* now, const std::uint8_t* was, Rectangle& changed) {
  Rectangle r;
  if (!changedrows(now, was, screenwidth, screenheight, r.top, r.bottom)) return false;
  r.left = screenwidth - 1;
  r.right = 0;
  for (int y = r.top; y <= r.bottom; ++y) {
    const std::uint8_t* a = now + pixelat(0, y);
    const std::uint8_t* b = was + pixelat(0, y);
    for (int x = 0; x < r.left; ++x) {
      if (a[x] != b[x]) {
        r.left = x;
        break;
      }
    }
    for (int x = screenwidth - 1; x > r.right; --x) {
      if (a[x] != b[x]) {
        r.right = x;
        break;
      }
    }
  }
  changed = r;
  return true;
}

// The rectangle's pixels as RGB, three bytes each, row by row.
void torgb(const std::uint8_t* pixels, const Palette& palette, const Rectangle& r,
           std::vector<std::uint8_t>& rgb) {
  const int w = r.width();
  rgb.resize(static_cast<std::size_t>(w) * r.height() * 3);
  std::uint8_t* to = rgb.data();
  for (int y = r.top; y <= r.bottom; ++y) {
    const std::uint8_t* from = pixels + pixelat(r.left, y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = palette[from[x] & 15];
      *to++ = static_cast<std::uint8_t>(c >> 16);
      *to++ = static_cast<std::uint8_t>(c >> 8);
      *to++ = static_cast<std::uint8_t>(c);
    }
  }
}

// The command's data, zlib-compressed and then base64; false where zlib
// fails. The buffers are kept for the next frame.
bool packed(const std::vector<std::uint8_t>& rgb, std::vector<Bytef>& zlib, std::string& base64) {
  // zlib's fastest level: on a frame that changed everywhere it takes 6 ms
  // here for 154 kB, where the default level takes 39 ms for 92 kB, at
  // four frames a second a sixth of the plot's time (cgrterminalbench).
  uLongf size = compressBound(static_cast<uLong>(rgb.size()));
  zlib.resize(size);
  if (compress2(zlib.data(), &size, rgb.data(), static_cast<uLong>(rgb.size()), Z_BEST_SPEED) !=
      Z_OK) {
    return false;
  }
  base64.clear();
  appendbase64(zlib.data(), size, base64);
  return true;
}

// One command in chunks: the first carries keys, those after it only more
// and m; every chunk but the last says m=1, more follow.
void appendchunks(const std::string& keys, std::string_view more, const std::string& base64,
                  std::string& out) {
  for (std::size_t at = 0; at < base64.size() || at == 0; at += chunk) {
    const bool last = at + chunk >= base64.size();
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out += ',';
    } else {
      out += more;
    }
    out += last ? "m=0;" : "m=1;";
    out.append(base64, at, chunk);
    out += "\x1b\\";
  }
}

class KittyRenderer final : public TerminalRenderer {
 public:
  KittyRenderer(const Palette& palette, const PicturePlace& place, std::uint32_t imageid)
      : palette_(palette), place_(place), id_(std::to_string(imageid)) {}

  FrameResult frame(const Framebuffer& framebuffer, const Framebuffer* previous,
                    std::string& out) override {
    const std::uint8_t* now = framebuffer.pixels.data();
    Rectangle r;
    if (previous != nullptr && !changedrectangle(now, previous->pixels.data(), r)) {
      return FrameResult::unchanged;
    }
    torgb(now, palette_, r, rgb_);
    // Nothing sent: the terminal still shows previous.
    if (!packed(rgb_, zlib_, base64_)) return FrameResult::failed;
    // Chunks after the first carry only m (and, for frame data, a=f).
    if (previous == nullptr) {
      appendchunks(placekeys(), "", base64_, out);
      cut_ = "\x1b\\\x1b_Gm=0,q=2;\x1b\\";
    } else {
      appendchunks(editkeys(r), "a=f,", base64_, out);
      cut_ = "\x1b\\\x1b_Ga=f,m=0,q=2;\x1b\\";
    }
    return FrameResult::drawn;
  }

  // A string terminator ends a chunk cut short, and an empty last chunk
  // ends the transmission; outside a sequence both do nothing.
  std::string_view cut() const override { return cut_; }

 private:
  // The whole screen, transmitted and placed at the cursor, which stays
  // where it is; scaled into the picture's cells where it is smaller.
  std::string placekeys() const {
    std::string keys = "a=T,i=" + id_ + ",p=1,f=24,s=640,v=480,o=z,q=2,C=1";
    if (place_.scaled) {
      keys += ",c=" + std::to_string(place_.columns) + ",r=" + std::to_string(place_.rows);
    }
    return keys;
  }

  // The rectangle's pixels written over the image's root frame.
  std::string editkeys(const Rectangle& r) const {
    return "a=f,i=" + id_ + ",r=1,x=" + std::to_string(r.left) + ",y=" + std::to_string(r.top) +
           ",s=" + std::to_string(r.width()) + ",v=" + std::to_string(r.height()) +
           ",X=1,f=24,o=z,q=2";
  }

  Palette palette_;
  PicturePlace place_;
  std::string id_;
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
