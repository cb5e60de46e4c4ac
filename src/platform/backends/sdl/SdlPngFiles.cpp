// Pictures in and out of PNG files and memory, on SDL2_image.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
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

// SDL_image's reader ignores short reads, and libpng then reads its last bytes again and
// again: a PNG whose chunks run past the end of the bytes would never finish decoding. So
// every chunk must be whole, up to the IEND chunk that ends the picture.
Result<void> PngChunksComplete(std::string_view bytes, const std::string& name) {
  const std::string cutShort = name + ": the image could not be decoded: the PNG data is cut short";
  constexpr size_t kSignature = 8, kLengthAndType = 8, kFrame = 12;  // kFrame adds the CRC
  for (size_t at = kSignature;;) {
    if (bytes.size() - at < kLengthAndType) return Problem{cutShort + ": it has no IEND chunk"};
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
    const uint32_t length = uint32_t{byte(0)} << 24 | uint32_t{byte(1)} << 16 |
                            uint32_t{byte(2)} << 8 | uint32_t{byte(3)};
    const std::string_view type = bytes.substr(at + 4, 4);
    if (bytes.size() - at < kFrame || length > bytes.size() - at - kFrame) {
      // A chunk type is four ASCII letters; anything else is not shown in the problem.
      const bool named = std::ranges::all_of(
          type, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
      return Problem{cutShort + ": " + (named ? "its " + std::string(type) : std::string("a")) +
                     " chunk runs past the end"};
    }
    if (type == "IEND") return {};
    at += kFrame + length;
  }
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
  if (header->format == ImageFormat::Png) {
    if (const Result<void> whole = PngChunksComplete(bytes, name); !whole) {
      return Problem{whole.problem()};
    }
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
