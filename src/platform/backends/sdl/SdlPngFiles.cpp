// Pictures in and out of PNG files and memory, on SDL2_image.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/services/FileLimits.h"
#include "platform/services/PngFiles.h"
#include "platform/services/RegularFile.h"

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

// "<what>: the image is W x H pixels, over the limit of S x S" when it is.
std::optional<Problem> Oversized(const ImageHeader& header, int maxSide, const std::string& what) {
  if (header.width <= maxSide && header.height <= maxSide) return std::nullopt;
  return Problem{what + ": the image is " + std::to_string(header.width) + " x " +
                 std::to_string(header.height) + " pixels, over the limit of " +
                 std::to_string(maxSide) + " x " + std::to_string(maxSide)};
}

// SDL_image starts its decoders lazily on every load; starting them once keeps loads on
// several threads from starting them together.
void StartDecoders() {
  static std::once_flag started;
  std::call_once(started, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
}

// Decodes the picture `source` holds (closing it) with the decoder of the format the header
// gave, so that no other decoder reads the bytes, and checks it came out at that size.
Result<Sprite> DecodeFrom(SDL_RWops* source, const ImageHeader& header, std::string name,
                          const std::string& what) {
  StartDecoders();
  SurfacePtr loaded(
      source ? IMG_LoadTyped_RW(source, 1, header.format == ImageFormat::Png ? "PNG" : "JPG")
             : nullptr);
  Result<Sprite> sprite =
      SpriteFrom(std::move(loaded), std::move(name), what + ": the image could not be decoded: ");
  if (sprite && (sprite->width != header.width || sprite->height != header.height)) {
    return Problem{what + ": the image decoded to another size than its header gives"};
  }
  return sprite;
}

// SDL reads a picture file through these, a piece at a time, from a file already checked
// to be regular.
struct FileReader {
  const RegularFile* file;
  uint64_t at = 0;
};

FileReader& ReaderOf(SDL_RWops* context) {
  return *static_cast<FileReader*>(context->hidden.unknown.data1);
}

SDL_RWops* ReadThrough(FileReader& reader) {
  SDL_RWops* ops = SDL_AllocRW();
  if (!ops) return nullptr;
  ops->type = SDL_RWOPS_UNKNOWN;
  ops->hidden.unknown.data1 = &reader;
  ops->size = [](SDL_RWops* context) -> Sint64 {
    return static_cast<Sint64>(ReaderOf(context).file->size());
  };
  ops->seek = [](SDL_RWops* context, Sint64 offset, int whence) -> Sint64 {
    FileReader& r = ReaderOf(context);
    Sint64 to = offset;
    if (whence == RW_SEEK_CUR) to += static_cast<Sint64>(r.at);
    if (whence == RW_SEEK_END) to += static_cast<Sint64>(r.file->size());
    if (to < 0) return SDL_SetError("seek before the start of the file");
    r.at = static_cast<uint64_t>(to);
    return to;
  };
  ops->read = [](SDL_RWops* context, void* to, size_t size, size_t count) -> size_t {
    FileReader& r = ReaderOf(context);
    if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    const Result<size_t> got =
        r.file->ReadAt(r.at, std::span(static_cast<std::byte*>(to), size * count));
    if (!got) {
      SDL_SetError("%s", got.problem().c_str());
      return 0;
    }
    r.at += *got;
    return *got / size;
  };
  ops->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t { return 0; };
  ops->close = [](SDL_RWops* context) -> int {
    SDL_FreeRW(context);
    return 0;
  };
  return ops;
}

// Enough of a file's start to hold its header: a PNG's is in its first 33 bytes, a JPEG's
// frame header follows its metadata.
constexpr size_t kHeaderBytes = 1 << 20;

// SDL_image's reader ignores short reads, and libpng then reads its last bytes again and
// again: a PNG whose chunks run past the end of its bytes would never finish decoding. So
// every chunk must be whole, up to the IEND chunk that ends the picture. `readAt(at, out)`
// fills the 8 bytes of a chunk's length and type from offset `at` of the `size` bytes.
template <class ReadAt>
Result<void> PngChunksComplete(uint64_t size, ReadAt readAt, const std::string& what) {
  const std::string cutShort = what + ": the image could not be decoded: the PNG data is cut short";
  constexpr uint64_t kSignature = 8, kLengthAndType = 8, kFrame = 12;  // kFrame adds the CRC
  for (uint64_t at = kSignature;;) {
    std::array<uint8_t, kLengthAndType> head{};
    if (size - at < kLengthAndType || !readAt(at, head))
      return Problem{cutShort + ": it has no IEND chunk"};
    const uint32_t length = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 |
                            uint32_t{head[2]} << 8 | uint32_t{head[3]};
    const std::string type(head.begin() + 4, head.end());
    if (size - at < kFrame || length > size - at - kFrame) {
      // A chunk type is four ASCII letters; anything else is not shown in the problem.
      const bool named = std::ranges::all_of(
          type, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
      return Problem{cutShort + ": " + (named ? "its " + type : std::string("a")) +
                     " chunk runs past the end"};
    }
    if (type == "IEND") return {};
    at += kFrame + length;
  }
}

}  // namespace

Result<Sprite> ReadPng(const std::filesystem::path& file, std::string name) {
  const std::string what = "the picture " + file.string();
  const Result<RegularFile> opened = RegularFile::Open(file);
  if (!opened) return Problem{what + ": " + opened.problem()};
  std::string start(static_cast<size_t>(std::min<uint64_t>(opened->size(), kHeaderBytes)), '\0');
  const Result<size_t> got = opened->ReadAt(0, std::as_writable_bytes(std::span(start)));
  if (!got) return Problem{what + ": " + got.problem()};
  start.resize(*got);
  const Result<ImageHeader> header = ReadImageHeader(start, what);
  if (!header) return Problem{header.problem()};
  if (std::optional<Problem> over = Oversized(*header, kMaxSpriteSide, what)) return *over;
  if (header->format == ImageFormat::Png) {
    const auto readAt = [&](uint64_t at, std::array<uint8_t, 8>& out) {
      const Result<size_t> read = opened->ReadAt(at, std::as_writable_bytes(std::span(out)));
      return read && *read == out.size();
    };
    if (Result<void> whole = PngChunksComplete(opened->size(), readAt, what); !whole)
      return Problem{whole.problem()};
  }
  FileReader reader{&*opened};
  return DecodeFrom(ReadThrough(reader), *header, std::move(name), what);
}

Result<Sprite> DecodeImage(std::string_view bytes, std::string name, int maxSide) {
  const Result<ImageHeader> header = ReadImageHeader(bytes, name);
  if (!header) return Problem{header.problem()};
  if (std::optional<Problem> over = Oversized(*header, maxSide, name)) return *over;
  if (bytes.size() > INT_MAX) return Problem{name + ": the image is larger than 2 GB"};
  if (header->format == ImageFormat::Png) {
    const auto readAt = [&](uint64_t at, std::array<uint8_t, 8>& out) {
      std::memcpy(out.data(), bytes.data() + at, out.size());
      return true;
    };
    if (Result<void> whole = PngChunksComplete(bytes.size(), readAt, name); !whole)
      return Problem{whole.problem()};
  }
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  const std::string what = name;
  return DecodeFrom(source, *header, std::move(name), what);
}

}  // namespace kestrel::platform
