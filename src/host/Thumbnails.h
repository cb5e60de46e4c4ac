// The gallery's FX pictures as thumbnails of the FX themselves: `kestrel --write-thumbnails
// DIR` (run by the build) plays each FX headless and keeps the middle of one frame; at start
// the app takes each thumbnail found there in place of the FX's drawn picture. A missing
// or unreadable thumbnail leaves the drawn picture (with one warning for an unreadable one).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace kestrel {

namespace platform {
class AssetStore;
}

// DIR/fx_NAME.png, NAME lower case with '_' for spaces.
std::filesystem::path ThumbnailFile(const std::filesystem::path& dir, std::string_view fxName);

// Puts every thumbnail found in `dir` into the store under the FX's picture name; returns
// the picture names it took.
std::set<std::string, std::less<>> AddFxThumbnails(platform::AssetStore& store,
                                                   const std::filesystem::path& dir);

// Plays every FX of the collection and writes its thumbnail into `dir`. "" when all were
// written, else what went wrong.
std::string WriteFxThumbnails(const std::filesystem::path& dir,
                              const std::filesystem::path& assetsDir);

}  // namespace kestrel
