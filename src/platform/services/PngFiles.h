// PNG files as pictures: the FX thumbnails written at build time and read at start, and
// pictures that arrive as bytes (downloaded icons). Pixels are row by row from the top,
// each the bytes R, G, B, A in memory order (as in Sprite). Problems come back as messages
// naming the file or the picture; nothing here logs or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "platform/services/Assets.h"

namespace kestrel::platform {

// Written opaque (alpha dropped), through a temporary file, so that a failed write leaves
// no truncated picture.
Result<void> WritePng(const std::filesystem::path& file, int width, int height,
                      std::span<const uint32_t> rgba);

enum class PngColour { Rgb, Rgba };

// Rows of pixels, each pixel the bytes R, G, B (and A).
struct PngRows {
  int width = 0;
  int height = 0;
  PngColour colour = PngColour::Rgb;
  const uint8_t* pixels = nullptr;
  size_t pitch = 0;  // bytes from one row to the next
};

// The bytes of a PNG file of `image`, compressed for speed rather than size.
Result<std::string> EncodePng(const PngRows& image);
// Encodes and writes through a temporary file.
Result<void> WritePngFile(const std::filesystem::path& file, const PngRows& image);

// The picture in `file` (PNG or JPEG, told by its bytes) as a sprite named `name`. Only a
// regular file is read, a piece at a time; a picture wider or taller than kMaxSpriteSide
// (FileLimits.h) is refused from its header before any pixel is decoded. Problems begin
// "the picture <file>: ". Safe to call from any thread.
Result<Sprite> ReadPng(const std::filesystem::path& file, std::string name);

enum class ImageFormat { Png, Jpeg };

struct ImageHeader {
  ImageFormat format = ImageFormat::Png;
  int width = 0;
  int height = 0;
};

// The format and pixel size of a PNG (from its IHDR chunk) or a JPEG (from its first
// start-of-frame marker), read without decoding anything. Problems begin with `name`.
Result<ImageHeader> ReadImageHeader(std::string_view bytes, std::string_view name);

// A PNG or JPEG in memory as a sprite named `name`. A picture wider or taller than
// `maxSide` is refused from its header, before any pixel is decoded, so that a small file
// cannot claim gigabytes. Problems begin with `name` ("<name>: the image is ..."). Safe to
// call from any thread.
Result<Sprite> DecodeImage(std::string_view bytes, std::string name, int maxSide);

}  // namespace kestrel::platform
