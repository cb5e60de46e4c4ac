#include "scenes/art/ArtPieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Picture.h"

namespace kestrel {
namespace {

using platform::Sprite;

// --- The app icon -------------------------------------------------------------------------
// A kestrel's head in profile, facing left, in cream: a round crown, a short hooked beak and
// the breast below; the dark eye and the "moustache" stripe under it make it a kestrel.

// The beak: the hooked upper bill, the notch behind its tip and the lower bill.
constexpr std::array<V2, 11> kKestrelBeak{{{100, 95},
                                           {84, 93},
                                           {72, 97},
                                           {63, 105},
                                           {58, 115},
                                           {57, 128},
                                           {63, 123},
                                           {70, 119},
                                           {76, 124},
                                           {88, 128},
                                           {100, 128}}};

float KestrelHead(V2 p) {
  const float crown = SdEllipse(p - V2{140, 106}, 54.0f, 50.0f);
  // Away from the beak its box is near enough: the union below only needs it close by.
  const float box = SdRoundBox(p - V2{78, 110}, {23, 19}, 0.0f);
  const float beak = box > 10.0f ? box : SdPolygon(p, kKestrelBeak) - 1.5f;
  const float neck = SdTaper(p, {150, 150}, 44.0f, {170, 296}, 66.0f);
  return SmoothUnion(SmoothUnion(crown, beak, 8.0f), neck, 26.0f);
}

Sprite DrawKestrelIcon() {
  constexpr int kSize = Picture::kSize;
  constexpr int kShadowX = -3, kShadowY = 7;
  // The head's distance at every pixel, for its fill, its shadow and the beak's tip. Past
  // 12 px outside and 6 px inside nothing reads it closer, and it changes by at most a pixel
  // per pixel, so blocks whose centre lies farther off keep the centre's value.
  std::vector<float> head(static_cast<size_t>(kSize * kSize));
  constexpr int kBlock = 8;
  constexpr float kReach = kBlock * 0.7072f + 1.0f;
  for (int by = 0; by < kSize; by += kBlock) {
    for (int bx = 0; bx < kSize; bx += kBlock) {
      const float centre = KestrelHead({bx + kBlock * 0.5f, by + kBlock * 0.5f});
      const bool far = centre > 12.0f + kReach || centre < -6.0f - kReach;
      for (int y = by; y < by + kBlock; ++y)
        for (int x = bx; x < bx + kBlock; ++x)
          head[static_cast<size_t>(y * kSize + x)] =
              far ? centre : KestrelHead({x + 0.5f, y + 0.5f});
    }
  }
  auto headAt = [&](int x, int y) {
    x = std::clamp(x, 0, kSize - 1), y = std::clamp(y, 0, kSize - 1);
    return head[static_cast<size_t>(y * kSize + x)];
  };
  Picture pic;
  const Colour markings = Hex(0x5A2410), cream = Hex(0xFFF8F0);
  pic.Fill([&](V2 p, Colour& c) {
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    const float t = Clamp01((p.x * 0.35f + p.y) / (kSize * 1.35f));
    c = Mix(Hex(0xFFA35E), Hex(0xE4541E), t);
    Glow(c, Hex(0xFFFFFF), 0.10f * std::exp(-Dot(p - V2{60, 40}, p - V2{60, 40}) / 9000.0f));
    const float shadow = headAt(x - kShadowX, y - kShadowY);
    Over(c, Hex(0x9E3410), 0.22f * (1.0f - Smoothstep(-6.0f, 12.0f, shadow)));
    const float d = headAt(x, y);
    Over(c, Mix(cream, Hex(0xF8E4CF), Smoothstep(60.0f, 256.0f, p.y)), Coverage(d));
    // The hooked tip of the beak is dark, the part by the face stays light.
    if (p.x < 94.0f) Over(c, Hex(0x3B3F4C), Coverage(std::max(d, 25.0f - Len(p - V2{101, 112}))));
  });
  // The markings: the gape, the "tear" below the eye, and the eye.
  pic.Region(60, 84, 140, 170, [&](V2 p, Colour& c) {
    Over(c, markings, Coverage(SdSegment(p, {66, 121}, {94, 121}) - 1.3f));
    Over(c, markings, Coverage(SdTaper(p, {119, 118}, 3.0f, {115, 157}, 7.5f)));
    // The brow flattens the top of the eye, which gives the falcon its stare.
    const float brow =
        Dot(p - V2{106, 91.5f}, V2{-0.16f, -0.987f});  // above the line down to the beak
    Over(c, markings, Coverage(std::max(Len(p - V2{120, 100}) - 12.5f, brow)));
    Over(c, cream, Coverage(Len(p - V2{115.5f, 98}) - 3.3f));
  });
  return pic.Finish(56.0f);
}

constexpr ArtPiece kPieces[] = {
    {"kestrel_icon", DrawKestrelIcon},
};

}  // namespace

std::span<const ArtPiece> AppIconArt() {
  return kPieces;
}

}  // namespace kestrel
