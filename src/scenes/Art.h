// The app's generated art, drawn in code at start so that no picture files are committed:
// the UI shapes (cards, buttons, pills, circles, the card shadow, the settings sheet, the
// slider track), the line icons, the app icon and the FX thumbnails.
//
// Shapes and icons are white on transparent so that an image's colour tints them; the app
// icon and the thumbnails are full-colour pictures. Drawing is deterministic (fixed seeds,
// no clock, no files) and quick, because it runs at every start; it never reads or writes
// anything outside the sprites it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <set>

#include "platform/services/Assets.h"

namespace kestrel {

// How far the "shadow" sprite reaches past the card it sits under, in px on each side: the
// shadow is drawn over the card's rectangle grown by this much, nudged down a few px.
inline constexpr int kCardShadowSpread = 40;

// Adds every generated sprite to `assets` under its name, but those named in `except`
// (pictures the store has from elsewhere, which are then not drawn).
void AddKestrelArt(platform::AssetStore& assets, const std::set<std::string, std::less<>>& except = {});

// The names of the generated sprites, in drawing order.
std::vector<std::string> KestrelArtNames();

// Draws one named sprite; nullopt for a name that is not generated art.
std::optional<platform::Sprite> MakeKestrelSprite(std::string_view name);

}  // namespace kestrel
