#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <memory>

#include "platform/services/PngFiles.h"

namespace kestrel::platform {

namespace {
struct FreeSurface {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;
}  // namespace

Result<Sprite> ReadPng(const std::filesystem::path& file, std::string name) {
  SurfacePtr loaded(IMG_Load(file.c_str()));
  SurfacePtr pixels(loaded ? SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0)
                           : nullptr);
  if (!pixels) {
    return Problem{"the picture " + file.string() + " could not be read: " + IMG_GetError()};
  }
  Sprite sprite;
  sprite.name = std::move(name);
  sprite.width = pixels->w;
  sprite.height = pixels->h;
  sprite.pixels.resize(static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height));
  if (SDL_MUSTLOCK(pixels.get())) SDL_LockSurface(pixels.get());
  for (int y = 0; y < sprite.height; ++y) {
    std::memcpy(
        sprite.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(sprite.width),
        static_cast<const uint8_t*>(pixels->pixels) + static_cast<ptrdiff_t>(y) * pixels->pitch,
        static_cast<size_t>(sprite.width) * 4);
  }
  if (SDL_MUSTLOCK(pixels.get())) SDL_UnlockSurface(pixels.get());
  return sprite;
}

}  // namespace kestrel::platform
