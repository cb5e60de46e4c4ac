// Pictures in and out of PNG files and memory, on SDL2_image.
#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/services/PngFiles.h"

namespace kestrel::platform {

namespace {
struct FreeSurface {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// The pixels of a decoded surface, converted to bytes R, G, B, A.
Result<Sprite> SpriteFrom(SurfacePtr loaded, std::string name, const std::string& what) {
  SurfacePtr pixels(loaded ? SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0)
                           : nullptr);
  if (!pixels) return Problem{what + IMG_GetError()};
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

}  // namespace

Result<Sprite> ReadPng(const std::filesystem::path& file, std::string name) {
  return SpriteFrom(SurfacePtr(IMG_Load(file.c_str())), std::move(name),
                    "the picture " + file.string() + " could not be read: ");
}

Result<Sprite> DecodeImage(std::string_view bytes, std::string name, int maxSide) {
  const Result<ImageHeader> header = ReadImageHeader(bytes, name);
  if (!header) return Problem{header.problem()};
  if (header->width > maxSide || header->height > maxSide) {
    return Problem{name + ": the image is " + std::to_string(header->width) + " x " +
                   std::to_string(header->height) + " pixels, over the limit of " +
                   std::to_string(maxSide) + " x " + std::to_string(maxSide)};
  }
  // SDL_image starts its decoders lazily on every load; starting them once here keeps
  // loads on several threads from starting them together.
  static std::once_flag started;
  std::call_once(started, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
  // The format is named, so that only the decoder the header chose reads the bytes.
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SurfacePtr loaded(
      source ? IMG_LoadTyped_RW(source, 1, header->format == ImageFormat::Png ? "PNG" : "JPG")
             : nullptr);
  Result<Sprite> sprite =
      SpriteFrom(std::move(loaded), name, name + ": the image could not be decoded: ");
  if (sprite && (sprite->width != header->width || sprite->height != header->height)) {
    return Problem{name + ": the image decoded to another size than its header gives"};
  }
  return sprite;
}

}  // namespace kestrel::platform
