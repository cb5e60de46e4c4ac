#include "host/Thumbnails.h"

#include <memory>

#include "fx/effects/Collection.h"
#include "host/FxStage.h"
#include "platform/core/Log.h"
#include "platform/services/Assets.h"
#include "platform/services/PngFiles.h"
#include "scenes/parts/ScreenParts.h"

namespace kestrel {

namespace {
// A thumbnail's side: the gallery shows it at about 280 logical pixels.
constexpr int kThumbnailSide = 288;
// Far enough in for every FX to have filled its screen.
constexpr int kFramesBeforeThePicture = 150;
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
