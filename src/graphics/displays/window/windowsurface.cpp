// The window's picture drawn here into the window's own surface: no
// renderer, no OpenGL. SDL gives the surface in the window system's pixel
// format (on X, an image shared with the server); each frame's changed rows
// are scaled into it and only those rows are sent.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/displays/window/windowpicture.h"
#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

namespace {

// Where the picture sits on a surface of a given size: the largest
// whole-number scale that fits (at least 1) and its top left corner, the
// picture centred, as SDL's renderer places it with an integer scale.
struct Placement {
  int scale = 1;
  int left = 0;
  int top = 0;
  int width = 0;   // the surface's
  int height = 0;  // the surface's

  Placement() = default;
  Placement(int w, int h)
      : scale(std::max(1, std::min(w / screenwidth, h / screenheight))),
        left((w - screenwidth * scale) / 2),
        top((h - screenheight * scale) / 2),
        width(w),
        height(h) {}
  // The picture's part of the surface from row first to row last of the
  // frame, cut to the surface.
  SDL_Rect rows(int first, int last) const {
    const int x0 = std::max(0, left);
    const int x1 = std::min(width, left + screenwidth * scale);
    const int y0 = std::max(0, top + first * scale);
    const int y1 = std::min(height, top + (last + 1) * scale);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }
};

class SurfacePicture final : public WindowPicture {
 public:
  SurfacePicture(SDL_Window* window, const Palette& palette) : window_(window), palette_(palette) {}

  // False, with why in a few words and SDL's reason, where the window has
  // no surface to draw on.
  bool start(std::string& why);
  void update(const std::uint8_t* pixels, int first, int last) override;
  void redraw(const std::uint8_t* pixels) override;

 private:
  // The window's surface as SDL now has it, locked where it must be, or
  // null. A surface new since the last frame (the window was resized, or
  // went full screen) has its palette and placement worked out again.
  SDL_Surface* take();
  void give(SDL_Surface* surface);
  bool knows(const SDL_Surface* surface) const;
  void learn(SDL_Surface* surface);
  // Rows first to last of the frame, scaled into the surface; not sent.
  void draw(SDL_Surface* surface, const std::uint8_t* pixels, int first, int last);
  // One row of the frame in the surface's colours, each pixel scale times.
  void scalerow(const std::uint8_t* in, int scale, std::uint32_t* out) const;
  template <int scale>
  void repeat(const std::uint8_t* in, std::uint32_t* out) const {
    for (int x = 0; x < screenwidth; ++x) {
      const std::uint32_t colour = colours_[in[x] & 15];
      for (int i = 0; i < scale; ++i) out[x * scale + i] = colour;
    }
  }
  // The surface black around the picture; not sent.
  void borders(SDL_Surface* surface) const;
  // Draws the whole frame and the borders on the surface, then sends it.
  void whole(SDL_Surface* surface, const std::uint8_t* pixels);

  SDL_Window* window_;
  Palette palette_;
  // The surface last drawn on whole, as SDL gave it, and its pixel format.
  const SDL_Surface* surface_ = nullptr;
  const void* surfacepixels_ = nullptr;
  Uint32 format_ = SDL_PIXELFORMAT_UNKNOWN;
  Placement placement_;
  // The 16 colours in the surface's pixel format.
  std::array<std::uint32_t, 16> colours_{};
  // One row of the frame at the surface's scale.
  std::vector<std::uint32_t> row_;
};

bool SurfacePicture::start(std::string& why) {
  // Where the video driver has no surfaces for windows, SDL says no more
  // than null: the error is not left over from something else.
  SDL_ClearError();
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    why = std::string("no window surface (") + SDL_GetError() + ")";
    return false;
  }
  if (surface->format->BytesPerPixel != 4) {
    why = std::string("no window surface (it is ") +
          SDL_GetPixelFormatName(surface->format->format) + ", not four bytes a pixel)";
    return false;
  }
  learn(surface);
  return true;
}

bool SurfacePicture::knows(const SDL_Surface* surface) const {
  return surface == surface_ && surface->pixels == surfacepixels_ &&
         surface->format->format == format_ && surface->w == placement_.width &&
         surface->h == placement_.height;
}

void SurfacePicture::learn(SDL_Surface* surface) {
  surface_ = surface;
  surfacepixels_ = surface->pixels;
  format_ = surface->format->format;
  placement_ = Placement(surface->w, surface->h);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const std::uint32_t rgb = palette_[i];
    colours_[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                             static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
  }
  row_.resize(static_cast<std::size_t>(screenwidth * placement_.scale));
}

SDL_Surface* SurfacePicture::take() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return nullptr;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return nullptr;
  return surface;
}

void SurfacePicture::give(SDL_Surface* surface) {
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void SurfacePicture::draw(SDL_Surface* surface, const std::uint8_t* pixels, int first, int last) {
  const Placement& at = placement_;
  const int scale = at.scale;
  // The part of a scaled row that lies on the surface, from column from.
  const int from = std::max(0, -at.left);
  const int to = std::min(screenwidth * scale, at.width - at.left);
  if (to <= from) return;
  // A row that fits across whole is scaled straight into its first line on
  // the surface; one cut at the sides goes through row_.
  const bool across = from == 0 && to == screenwidth * scale;
  const std::size_t bytes = static_cast<std::size_t>(to - from) * sizeof(std::uint32_t);
  auto* base = static_cast<std::uint8_t*>(surface->pixels);
  const std::size_t pitch = static_cast<std::size_t>(surface->pitch);
  const std::size_t left = static_cast<std::size_t>(std::max(0, at.left)) * sizeof(std::uint32_t);
  for (int y = first; y <= last; ++y) {
    const int top = std::max(0, at.top + y * scale);
    const int bottom = std::min(at.height, at.top + (y + 1) * scale);
    if (top >= bottom) continue;
    std::uint8_t* line = base + static_cast<std::size_t>(top) * pitch + left;
    std::uint32_t* out = across ? reinterpret_cast<std::uint32_t*>(line) : row_.data();
    scalerow(pixels + static_cast<std::size_t>(y) * screenwidth, scale, out);
    if (!across) std::memcpy(line, row_.data() + from, bytes);
    for (int next = top + 1; next < bottom; ++next) {
      std::memcpy(base + static_cast<std::size_t>(next) * pitch + left, line, bytes);
    }
  }
}

void SurfacePicture::scalerow(const std::uint8_t* in, int scale, std::uint32_t* out) const {
  // The usual scales with the count known to the compiler, so that it
  // unrolls the repeats.
  switch (scale) {
    case 1:
      return repeat<1>(in, out);
    case 2:
      return repeat<2>(in, out);
    case 3:
      return repeat<3>(in, out);
    case 4:
      return repeat<4>(in, out);
    default:
      for (int x = 0; x < screenwidth; ++x) {
        const std::uint32_t colour = colours_[in[x] & 15];
        for (int i = 0; i < scale; ++i) *out++ = colour;
      }
  }
}

void SurfacePicture::borders(SDL_Surface* surface) const {
  const Placement& at = placement_;
  const int right = at.left + screenwidth * at.scale;
  const int bottom = at.top + screenheight * at.scale;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  const std::array<SDL_Rect, 4> bands{{{0, 0, at.width, at.top},
                                       {0, bottom, at.width, at.height - bottom},
                                       {0, at.top, at.left, bottom - at.top},
                                       {right, at.top, at.width - right, bottom - at.top}}};
  for (const SDL_Rect& band : bands) {
    if (band.w > 0 && band.h > 0) SDL_FillRect(surface, &band, black);
  }
}

void SurfacePicture::whole(SDL_Surface* surface, const std::uint8_t* pixels) {
  learn(surface);
  borders(surface);
  draw(surface, pixels, 0, screenheight - 1);
  give(surface);
  SDL_UpdateWindowSurface(window_);
}

void SurfacePicture::update(const std::uint8_t* pixels, int first, int last) {
  SDL_Surface* surface = take();
  if (surface == nullptr) return;
  // A new surface holds nothing yet: all of it is drawn.
  if (!knows(surface)) return whole(surface, pixels);
  draw(surface, pixels, first, last);
  give(surface);
  const SDL_Rect rows = placement_.rows(first, last);
  if (rows.w > 0 && rows.h > 0) SDL_UpdateWindowSurfaceRects(window_, &rows, 1);
}

void SurfacePicture::redraw(const std::uint8_t* pixels) {
  SDL_Surface* surface = take();
  if (surface != nullptr) whole(surface, pixels);
}

}  // namespace

std::unique_ptr<WindowPicture> makesurfacepicture(SDL_Window* window, const Palette& palette,
                                                  std::string& why) {
  auto picture = std::make_unique<SurfacePicture>(window, palette);
  if (!picture->start(why)) return nullptr;
  return picture;
}

}  // namespace graphics
