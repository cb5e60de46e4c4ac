// The FX thumbnails the build writes: taken at start from their headers alone, the pixels
// left for the renderer to read when the picture is first shown; a file that is not a
// thumbnail leaves the FX's drawn picture, with a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/Thumbnails.h"
#include "platform/core/Log.h"
#include "platform/services/Assets.h"
#include "platform/services/PngFiles.h"
#include "scenes/parts/ScreenParts.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

TEST(FxThumbnails, AreTakenFromTheirHeadersAndAFileThatIsNoThumbnailIsPassedOver) {
  const fs::path dir = fs::temp_directory_path() / ("kestrel-thumbs-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::vector<uint32_t> square(288 * 288, 0xFF336699u);
  ASSERT_TRUE(platform::WritePng(ThumbnailFile(dir, "Plasma"), 288, 288, square).ok());
  const std::vector<uint32_t> small(16 * 16, 0xFF336699u);
  ASSERT_TRUE(platform::WritePng(ThumbnailFile(dir, "Starfield"), 16, 16, small).ok());
  std::ofstream(ThumbnailFile(dir, "Tunnel")) << "not a picture";

  platform::ScopedLogCapture log;
  platform::AssetStore store;
  const auto taken = AddFxThumbnails(store, dir);
  fs::remove_all(dir);

  EXPECT_EQ(taken, (std::set<std::string, std::less<>>{FxPictureName("Plasma")}));
  const platform::SpriteRef plasma = store.GetSprite(FxPictureName("Plasma"));
  EXPECT_EQ(plasma->width, 288);
  EXPECT_EQ(plasma->height, 288);
  EXPECT_FALSE(plasma->hasPixels()) << "read when first shown, not at start";
  EXPECT_EQ(plasma->file, ThumbnailFile(dir, "Plasma"));
  size_t warnings = 0;
  for (const platform::LogLine& line : log.sink().Lines()) {
    const bool aboutOne = line.text.find("Starfield") != std::string::npos ||
                          line.text.find("Tunnel") != std::string::npos;
    warnings += line.level == platform::LogLevel::Warning && aboutOne ? 1 : 0;
  }
  EXPECT_EQ(warnings, 2u) << "one warning for each file that is not a thumbnail";
}

}  // namespace
}  // namespace kestrel
