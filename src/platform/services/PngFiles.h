// PNG files as pictures: the FX thumbnails written at build time and read at start.
// Pixels are row by row from the top, each the bytes R, G, B, A in memory order (as in
// Sprite). Problems come back as messages naming the file; nothing here logs or throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/core/Result.h"
#include "platform/services/Assets.h"

namespace kestrel::platform {

Result<void> WritePng(const std::filesystem::path& file, int width, int height,
                      std::span<const uint32_t> rgba);

// The picture in `file` as a sprite named `name`.
Result<Sprite> ReadPng(const std::filesystem::path& file, std::string name);

}  // namespace kestrel::platform
