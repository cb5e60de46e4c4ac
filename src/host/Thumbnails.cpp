#include "host/Thumbnails.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fx/effects/Collection.h"
#include "fx/effects/kit/Geometry.h"
#include "host/FxStage.h"
#include "platform/core/Log.h"
#include "platform/services/Assets.h"
#include "platform/services/PngFiles.h"
#include "scenes/parts/ScreenParts.h"
#include "scenes/parts/Style.h"

namespace kestrel {

namespace {
// A thumbnail's side: the gallery shows it at about 280 logical pixels.
constexpr int kThumbnailSide = 288;
// Far enough in for every FX to have filled its screen.
constexpr int kFramesBeforeThePicture = 150;
// The gallery shows a thumbnail across the top of a card, the tutorial on its own: its
// corners are rounded off like the card's (and like the drawn pictures'), in the thumbnail's
// own pixels, with an anti-aliased edge.
void RoundCorners(platform::Sprite& picture) {
  const float radius =
      scenes::kCardCorner * static_cast<float>(picture.width) / scenes::kGalleryPictureSide;
  const int corner = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < picture.height; ++y) {
    if (y >= corner && y < picture.height - corner) continue;
    for (int x = 0; x < picture.width; ++x) {
      if (x >= corner && x < picture.width - corner) continue;
      const float coverage = RoundedRectCoverage(x, y, picture.width, picture.height, radius);
      uint32_t& p = picture.pixels[static_cast<size_t>(y * picture.width + x)];
      const auto alpha = static_cast<uint32_t>(std::lround(static_cast<float>(p >> 24) * coverage));
      p = (p & 0x00FFFFFFu) | alpha << 24;
    }
  }
}

}  // namespace

std::filesystem::path ThumbnailFile(const std::filesystem::path& dir, std::string_view fxName) {
  std::string file = FxPictureName(fxName);  // "fx/lava_lamp"
  file.replace(0, 3, "fx_");
  return dir / (file + ".png");
}

std::set<std::string, std::less<>> AddFxThumbnails(platform::AssetStore& store,
                                                   const std::filesystem::path& dir) {
  std::set<std::string, std::less<>> added;
  std::error_code ec;
  for (const FxEntry& fx : FxCollection()) {
    const std::string_view name = fx.name;
    const std::filesystem::path file = ThumbnailFile(dir, name);
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    platform::Result<platform::Sprite> read = platform::ReadPng(file, FxPictureName(name));
    if (!read) {
      platform::Log::Warning("The thumbnail of " + std::string(name) +
                             " is not used: " + read.problem());
      continue;
    }
    added.insert(read->name);
    RoundCorners(*read);
    store.AddSprite(std::move(read).value());
  }
  return added;
}

std::string WriteFxThumbnails(const std::filesystem::path& dir,
                              const std::filesystem::path& assetsDir) {
  host::StageSetup setup;
  setup.assetsDir = assetsDir;
  setup.surfaceWidth = kThumbnailSide;
  for (const FxEntry& fx : FxCollection()) {
    platform::Result<std::unique_ptr<host::FxStage>> stage = host::FxStage::Open(fx, setup);
    if (!stage) return std::string(fx.name) + ": " + stage.problem();
    for (int i = 0; i < kFramesBeforeThePicture; ++i) (*stage)->Step();
    if (const platform::Result<void> written =
            (*stage)->WriteCentreSquare(ThumbnailFile(dir, fx.name));
        !written) {
      return written.problem();
    }
  }
  return "";
}

}  // namespace kestrel
