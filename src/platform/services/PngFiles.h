// PNG files as pictures: the FX thumbnails written at build time and read at start.
// Pixels are row by row from the top, each the bytes R, G, B, A in memory order (as in
// Sprite). Errors come back as messages naming the file; nothing here logs or throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/services/Assets.h"

namespace kestrel::platform {

// "" when written, else what went wrong.
std::string WritePng(const std::filesystem::path& file, int width, int height, std::span<const uint32_t> rgba);

struct PngRead {
  std::optional<Sprite> sprite;
  std::string error;  // when there is no sprite
};
// The picture in `file` as a sprite named `name`.
PngRead ReadPng(const std::filesystem::path& file, std::string name);

}  // namespace kestrel::platform
