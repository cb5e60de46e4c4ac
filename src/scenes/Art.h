// The app's generated art, drawn in code at start so that no picture files are committed,
// by name: the UI shapes, the line icons and the app icon (scenes/art/), and each FX's
// picture for the gallery, drawn by the FX's own file (its entry in the FX table).
//
// Shapes and icons are white on transparent so that an image's colour tints them; the app
// icon and the FX pictures are full-colour pictures. Drawing is deterministic (fixed seeds,
// no clock, no files) and quick, because it runs at every start; it never reads or writes
// anything outside the sprites it returns.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/Assets.h"
#include "scenes/art/ArtPieces.h"  // kCardShadowSpread

namespace kestrel {

// Adds every generated sprite to `assets` under its name, but those named in `except`
// (pictures the store has from elsewhere, which are then not drawn).
void AddKestrelArt(platform::AssetStore& assets,
                   const std::set<std::string, std::less<>>& except = {});

// Draws every generated sprite but those named in `except`, as AddKestrelArt does the first
// time (on a few threads at once), and keeps none of them: in drawing order.
std::vector<platform::Sprite> DrawKestrelArt(const std::set<std::string, std::less<>>& except);

// The names of the generated sprites, in drawing order.
std::vector<std::string> KestrelArtNames();

// Draws one named sprite; nullopt for a name that is not generated art.
std::optional<platform::Sprite> MakeKestrelSprite(std::string_view name);

}  // namespace kestrel
