#include "scenes/art/ArtPieces.h"

#include <algorithm>
#include <cmath>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Picture.h"
#include "scenes/art/WhiteShape.h"

namespace kestrel {
namespace {

using platform::Sprite;

constexpr float kCardRadius = 36.0f;

Sprite DrawRoundedBox(int width, int height, float radius) {
  const int r = static_cast<int>(radius);
  return WhiteShape(width, height, {r, r, r, r}, [&](V2 p) {
    const V2 half{width * 0.5f, height * 0.5f};
    return SdRoundBox(p - half, half, radius);
  });
}

Sprite DrawCard() {
  return DrawRoundedBox(96, 96, kCardRadius);
}
Sprite DrawButton() {
  return DrawRoundedBox(64, 64, 24.0f);
}
Sprite DrawPill() {
  return DrawRoundedBox(96, 64, 32.0f);
}
Sprite DrawSliderTrack() {
  return DrawRoundedBox(32, 8, 4.0f);
}

Sprite DrawCircle() {
  return WhiteShape(140, 140, {}, [](V2 p) { return Len(p - V2{70, 70}) - 70.0f; });
}

Sprite DrawRing() {
  return WhiteShape(140, 140, {}, [](V2 p) {
    return std::fabs(Len(p - V2{70, 70}) - 67.0f) - 3.0f;
  });
}

// Rounded at the top only: the box runs on far below the sprite so its lower corners never
// show.
Sprite DrawSheet() {
  const int r = static_cast<int>(kCardRadius);
  return WhiteShape(96, 96, {r, 0, r, r}, [](V2 p) {
    return SdRoundBox(p - V2{48, 96}, {48, 96}, kCardRadius);
  });
}

// A card-shaped shadow: black, its alpha falling off softly over the spread around the card.
// It reaches full strength well inside the card, so the stretched middle stays even.
Sprite DrawShadow() {
  constexpr int kSpread = kCardShadowSpread;
  constexpr int kBorder = kSpread + static_cast<int>(kCardRadius);
  constexpr int kSize = 2 * kBorder + 16;
  constexpr float kPeak = 0.3f;
  Sprite sprite = Blank(kSize, kSize, {kBorder, kBorder, kBorder, kBorder});
  const V2 centre{kSize * 0.5f, kSize * 0.5f};
  const V2 half{kSize * 0.5f - kSpread, kSize * 0.5f - kSpread};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float d = SdRoundBox(V2{x + 0.5f, y + 0.5f} - centre, half, kCardRadius);
      const float f = 1.0f - Smoothstep(-20.0f, float(kSpread), d);
      sprite.pixels[static_cast<size_t>(y * kSize + x)] = PackRgba(0, 0, 0, kPeak * f * f);
    }
  }
  return sprite;
}

constexpr ArtPiece kPieces[] = {
    {"card", DrawCard},   {"button", DrawButton},
    {"pill", DrawPill},   {"circle", DrawCircle},
    {"ring", DrawRing},   {"shadow", DrawShadow},
    {"sheet", DrawSheet}, {"slider_track", DrawSliderTrack},
};

}  // namespace

std::span<const ArtPiece> ShapeArt() {
  return kPieces;
}

}  // namespace kestrel
