// The pieces of the app's drawn art, each a named sprite drawn in code: the UI shapes
// (cards, buttons, pills, circles, the card shadow, the settings sheet, the slider track),
// the line icons and the app icon, in their drawing order. Shapes and icons are white on
// transparent so that an image's colour tints them; the app icon is a full-colour picture.
// Drawing is deterministic (fixed seeds, no clock, no files); a piece never reads or writes
// anything but the sprite it returns.
#pragma once

#include <span>
#include <string_view>

#include "platform/services/Assets.h"

namespace kestrel {

// How far the "shadow" sprite reaches past the card it sits under, in px on each side: the
// shadow is drawn over the card's rectangle grown by this much, nudged down a few px.
inline constexpr int kCardShadowSpread = 40;

struct ArtPiece {
  std::string_view name;  // the sprite's name
  platform::Sprite (*draw)();
};

// The UI shapes (Shapes.cpp), the line icons (Icons.cpp), the app icon (AppIcon.cpp).
std::span<const ArtPiece> ShapeArt();
std::span<const ArtPiece> IconArt();
std::span<const ArtPiece> AppIconArt();

}  // namespace kestrel
