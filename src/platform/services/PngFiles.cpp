// The header half of reading pictures: the format and size from the first bytes, in plain
// C++, so that a decoder is never handed a picture too large to hold.
#include "platform/services/PngFiles.h"

#include <cstddef>
#include <limits>

namespace kestrel::platform {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

uint32_t BigEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint32_t BigEndian16(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 8) |
         static_cast<uint8_t>(bytes[at + 1]);
}

Problem Refused(std::string_view name, std::string_view cause) {
  return Problem{std::string(name) + ": " + std::string(cause)};
}

Result<ImageHeader> PngHeader(std::string_view bytes, std::string_view name) {
  // The signature, then the IHDR chunk first of all: its length (13), its type, then the
  // width and the height, 4 bytes each.
  if (bytes.size() < 8 + 8 + 8 || bytes.substr(12, 4) != "IHDR" || BigEndian32(bytes, 8) != 13)
    return Refused(name, "the PNG image has no valid header");
  const uint32_t width = BigEndian32(bytes, 16);
  const uint32_t height = BigEndian32(bytes, 20);
  constexpr auto kMax = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (width == 0 || height == 0 || width > kMax || height > kMax)
    return Refused(name, "the PNG image's header gives no valid size");
  return ImageHeader{.format = ImageFormat::Png,
                     .width = static_cast<int>(width),
                     .height = static_cast<int>(height)};
}

// The start-of-frame markers of every JPEG coding (baseline, progressive, lossless,
// arithmetic); C4, C8 and CC share the range but are tables and extensions.
bool IsStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Result<ImageHeader> JpegHeader(std::string_view bytes, std::string_view name) {
  size_t at = 2;  // after the start-of-image marker
  for (;;) {
    if (at >= bytes.size() || static_cast<uint8_t>(bytes[at]) != 0xFF) break;
    while (at < bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) break;
    const auto marker = static_cast<uint8_t>(bytes[at++]);
    if (marker == 0x00) break;
    // Markers that stand alone, without a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) break;  // end of image or start of scan: no frame
    if (at + 2 > bytes.size()) break;
    const uint32_t length = BigEndian16(bytes, at);
    if (length < 2 || at + length > bytes.size()) break;
    if (IsStartOfFrame(marker)) {
      // Length, precision, then the height and the width, 2 bytes each.
      if (length < 7) break;
      const uint32_t height = BigEndian16(bytes, at + 3);
      const uint32_t width = BigEndian16(bytes, at + 5);
      if (width == 0 || height == 0)
        return Refused(name, "the JPEG image's header gives no valid size");
      return ImageHeader{.format = ImageFormat::Jpeg,
                         .width = static_cast<int>(width),
                         .height = static_cast<int>(height)};
    }
    at += length;
  }
  return Refused(name, "the JPEG image has no valid frame header");
}

}  // namespace

Result<ImageHeader> ReadImageHeader(std::string_view bytes, std::string_view name) {
  if (bytes.substr(0, kPngSignature.size()) == kPngSignature) return PngHeader(bytes, name);
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xD8 && static_cast<uint8_t>(bytes[2]) == 0xFF)
    return JpegHeader(bytes, name);
  return Refused(name, "not a PNG or JPEG image");
}

}  // namespace kestrel::platform
