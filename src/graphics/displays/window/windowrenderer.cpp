// The window's picture through SDL's renderer, where the window has no
// surface to draw on or the user names a renderer: a texture that holds the
// last frame, scaled by the renderer.
#include <SDL.h>
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/displays/window/windowpicture.h"
#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

namespace {

class RendererPicture final : public WindowPicture {
 public:
  RendererPicture(SDL_Window* window, const Palette& palette);
  ~RendererPicture() override;

  // False, with why in a few words and SDL's reason, where no renderer
  // starts.
  bool start(std::string& why);
  void update(const std::uint8_t* pixels, int first, int last) override;
  void redraw(const std::uint8_t* pixels) override;
  void reset(const std::uint8_t* pixels) override;

 private:
  bool maketexture();
  void show();

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::array<std::uint32_t, 16> rgb_{};
  // The last frame shown, as the texture holds it, to bring the texture back
  // should the renderer lose it.
  std::vector<std::uint32_t> frame_;
};

RendererPicture::RendererPicture(SDL_Window* window, const Palette& palette) : window_(window) {
  for (std::size_t i = 0; i < rgb_.size(); ++i) rgb_[i] = 0xFF000000u | (palette[i] & 0xFFFFFFu);
  frame_.assign(static_cast<std::size_t>(screenwidth) * screenheight, rgb_[0]);
}

RendererPicture::~RendererPicture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool RendererPicture::start(std::string& why) {
  // The program writes no file and keeps nothing from one run to the next;
  // an OpenGL renderer's shader cache would (in the home folder), unless the
  // user asks for it.
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 0);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr || SDL_RenderSetLogicalSize(renderer_, screenwidth, screenheight) != 0 ||
      SDL_RenderSetIntegerScale(renderer_, SDL_TRUE) != 0) {
    why = std::string("no renderer (") + SDL_GetError() + ")";
    return false;
  }
  if (!maketexture()) {
    why = std::string("no texture (") + SDL_GetError() + ")";
    return false;
  }
  return true;
}

bool RendererPicture::maketexture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               screenwidth, screenheight);
  if (texture_ == nullptr) return false;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  return SDL_UpdateTexture(texture_, nullptr, frame_.data(),
                           screenwidth * static_cast<int>(sizeof(std::uint32_t))) == 0;
}

void RendererPicture::update(const std::uint8_t* pixels, int first, int last) {
  // Only the rows that changed are converted and sent to the texture.
  const std::size_t begin = static_cast<std::size_t>(first) * screenwidth;
  const std::size_t end = static_cast<std::size_t>(last + 1) * screenwidth;
  std::uint32_t* to = frame_.data();
  for (std::size_t i = begin; i < end; ++i) to[i] = rgb_[pixels[i] & 15];
  const SDL_Rect rows{0, first, screenwidth, last + 1 - first};
  SDL_UpdateTexture(texture_, &rows, frame_.data() + begin,
                    screenwidth * static_cast<int>(sizeof(std::uint32_t)));
  show();
}

void RendererPicture::redraw(const std::uint8_t*) { show(); }

void RendererPicture::reset(const std::uint8_t*) {
  maketexture();
  show();
}

void RendererPicture::show() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace

std::unique_ptr<WindowPicture> makerendererpicture(SDL_Window* window, const Palette& palette,
                                                   std::string& why) {
  auto picture = std::make_unique<RendererPicture>(window, palette);
  if (!picture->start(why)) return nullptr;
  return picture;
}

bool renderernamed() {
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return named != nullptr && named[0] != 0;
}

}  // namespace graphics
