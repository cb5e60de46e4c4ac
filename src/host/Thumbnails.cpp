#include "host/Thumbnails.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "fx/effects/Collection.h"
#include "fx/effects/kit/Geometry.h"
#include "host/FxStage.h"
#include "platform/core/Log.h"
#include "platform/services/Assets.h"
#include "platform/services/PngFiles.h"
#include "platform/services/RegularFile.h"
#include "scenes/parts/ScreenParts.h"
#include "scenes/parts/Style.h"

namespace kestrel {

namespace {
// A thumbnail's side: the gallery shows it at about 280 logical pixels.
constexpr int kThumbnailSide = 288;
// Enough of a file's start to hold a PNG's header.
constexpr size_t kHeaderBytes = 64;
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
  for (const FxEntry& fx : FxCollection()) {
    const std::string_view name = fx.name;
    const std::filesystem::path file = ThumbnailFile(dir, name);
    // Only the header is read now: the renderer reads the pixels when the gallery first
    // shows the picture, so that start-up does not wait for sixteen pictures.
    std::string header(kHeaderBytes, '\0');
    {
      const platform::Result<platform::RegularFile> opened = platform::RegularFile::Open(file);
      if (!opened) continue;  // not written (yet): the drawn picture stands in
      const platform::Result<size_t> got =
          opened->ReadAt(0, std::as_writable_bytes(std::span(header)));
      header.resize(got ? *got : 0);
    }
    const platform::Result<platform::ImageHeader> size = platform::ReadImageHeader(header, name);
    if (!size || size->width != kThumbnailSide || size->height != kThumbnailSide) {
      platform::Log::Warning("The thumbnail of " + std::string(name) + " is not used: " +
                             (size
                                  ? "it is not " + std::to_string(kThumbnailSide) + " pixels square"
                                  : size.problem()));
      continue;
    }
    platform::Sprite thumbnail;
    thumbnail.name = FxPictureName(name);
    thumbnail.width = size->width;
    thumbnail.height = size->height;
    thumbnail.file = file;
    added.insert(thumbnail.name);
    store.AddSprite(std::move(thumbnail));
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
    platform::Sprite picture;
    picture.width = picture.height = kThumbnailSide;
    picture.pixels = (*stage)->CentreSquare();
    RoundCorners(picture);
    // With its alpha: the rounded corners are see-through.
    const platform::PngRows rows{.width = picture.width,
                                 .height = picture.height,
                                 .colour = platform::PngColour::Rgba,
                                 .pixels = reinterpret_cast<const uint8_t*>(picture.pixels.data()),
                                 .pitch = static_cast<size_t>(picture.width) * 4};
    if (const platform::Result<void> written =
            platform::WritePngFile(ThumbnailFile(dir, fx.name), rows);
        !written) {
      return written.problem();
    }
  }
  return "";
}

}  // namespace kestrel
