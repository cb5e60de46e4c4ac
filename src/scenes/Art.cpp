#include "scenes/Art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Palette.h"
#include "fx/effects/kit/Picture.h"
#include "fx/effects/kit/Shapes.h"

namespace kestrel {
namespace {

using platform::Sprite;

// A white sprite whose alpha is the coverage of `shape` (a distance in px). Clear pixels are
// white too, so that filtering at the edges never darkens them.
template <class Shape>
Sprite WhiteShape(int width, int height, Sprite::Border border, Shape shape) {
  Sprite sprite = Blank(width, height, border);
  auto put = [&](int x, int y, float alpha) {
    sprite.pixels[static_cast<size_t>(y * width + x)] = 0x00FFFFFFu | ByteOf(alpha) << 24;
  };
  // A distance changes by at most one pixel per pixel, so a block whose centre lies well
  // outside the shape is clear throughout and one well inside is solid: only the blocks on
  // an edge need each pixel worked out.
  constexpr int kBlock = 8;
  constexpr float kReach = kBlock * 0.7072f + 1.5f;  // half the diagonal, the edge ramp, a margin
  for (int by = 0; by < height; by += kBlock) {
    for (int bx = 0; bx < width; bx += kBlock) {
      const int x1 = std::min(bx + kBlock, width), y1 = std::min(by + kBlock, height);
      const float d = shape(V2{(bx + x1) * 0.5f, (by + y1) * 0.5f});
      for (int y = by; y < y1; ++y) {
        for (int x = bx; x < x1; ++x) {
          if (d > kReach)
            put(x, y, 0.0f);
          else if (d < -kReach)
            put(x, y, 1.0f);
          else
            put(x, y, Coverage(shape(V2{x + 0.5f, y + 0.5f})));
        }
      }
    }
  }
  return sprite;
}

// --- UI shapes ----------------------------------------------------------------------------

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

// --- Icons --------------------------------------------------------------------------------
// Drawn on a 24-unit grid mapped onto the middle 80 px of a 96 px sprite; strokes are
// 2.1 units (7 px) wide with round caps and joins.

constexpr float kIconScale = 80.0f / 24.0f;
constexpr float kLine = 1.05f;  // half a stroke, in grid units

float Stroke(float centreLineDistance) {
  return centreLineDistance - kLine;
}

template <class Shape>
Sprite DrawIcon(Shape shapeInUnits) {
  return WhiteShape(96, 96, {}, [&](V2 p) {
    return shapeInUnits((p - V2{8, 8}) * (1.0f / kIconScale)) * kIconScale;
  });
}

Sprite DrawIconSettings() {
  return DrawIcon([](V2 p) {
    const V2 q = p - V2{12, 12};
    const float r = Len(q);
    constexpr float kTooth = kTau / 8.0f;
    const V2 folded = Polar(r, Wrap(Angle(q), kTooth));
    const float body = r - 7.4f;
    const float tooth = SdRoundBox(folded - V2{8.9f, 0}, {1.7f, 1.45f}, 0.7f);
    const float gear = SmoothUnion(body, tooth, 0.9f);
    return std::min(Stroke(std::fabs(gear)), Stroke(std::fabs(r - 3.1f)));
  });
}

Sprite DrawIconMore() {
  return DrawIcon([](V2 p) {
    float d = 1e9f;
    for (float cx : {6.9f, 17.1f}) {
      for (float cy : {6.9f, 17.1f}) {
        d = std::min(d, std::fabs(SdRoundBox(p - V2{cx, cy}, {3.6f, 3.6f}, 1.6f)));
      }
    }
    return Stroke(d);
  });
}

float Speaker(V2 p) {
  static constexpr std::array<V2, 6> kCone{
      {{2.8f, 9.0f}, {6.8f, 9.0f}, {11.8f, 4.6f}, {11.8f, 19.4f}, {6.8f, 15.0f}, {2.8f, 15.0f}}};
  return Stroke(std::fabs(SdPolygon(p, kCone)));
}

Sprite DrawIconSoundOn() {
  return DrawIcon([](V2 p) {
    const float waves =
        std::min(SdArc(p, {12.4f, 12}, 4.4f, 0, 0.85f), SdArc(p, {12.4f, 12}, 8.4f, 0, 0.85f));
    return std::min(Speaker(p), Stroke(waves));
  });
}

Sprite DrawIconSoundOff() {
  return DrawIcon([](V2 p) {
    const float cross = std::min(SdSegment(p, {15.8f, 9.2f}, {21.4f, 14.8f}),
                                 SdSegment(p, {21.4f, 9.2f}, {15.8f, 14.8f}));
    return std::min(Speaker(p), Stroke(cross));
  });
}

Sprite DrawIconLight() {
  std::array<std::pair<V2, V2>, 8> rays{};
  for (size_t i = 0; i < rays.size(); ++i) {
    const float a = static_cast<float>(i) * kTau / 8.0f;
    rays[i] = {Polar(7.4f, a), Polar(9.9f, a)};
  }
  return DrawIcon([&](V2 p) {
    const V2 q = p - V2{12, 12};
    float d = std::fabs(Len(q) - 4.2f);
    for (const auto& [from, to] : rays) d = std::min(d, SdSegment(q, from, to));
    return Stroke(d);
  });
}

Sprite DrawIconDark() {
  return DrawIcon([](V2 p) {
    const float moon =
        std::max(Len(p - V2{11.6f, 12.4f}) - 8.8f, -(Len(p - V2{16.4f, 7.6f}) - 7.2f));
    return Stroke(std::fabs(moon));
  });
}

std::array<V2, 10> StarPoints() {
  std::array<V2, 10> v{};
  for (int i = 0; i < 10; ++i) {
    const float radius = (i % 2 == 0) ? 9.4f : 4.3f;
    v[static_cast<size_t>(i)] = V2{12, 12.7f} + Polar(radius, -kPi / 2 + i * kPi / 5);
  }
  return v;
}

Sprite DrawIconStar() {
  return DrawIcon([star = StarPoints()](V2 p) { return Stroke(SdPolygon(p, star)); });
}

Sprite DrawIconStarOutline() {
  return DrawIcon([star = StarPoints()](V2 p) { return Stroke(std::fabs(SdPolygon(p, star))); });
}

Sprite DrawIconShare() {
  return DrawIcon([](V2 p) {
    constexpr V2 kTop{17.6f, 5.6f}, kLeft{6.4f, 12.0f}, kBottom{17.6f, 18.4f};
    constexpr float kDot = 2.9f;
    float lines = std::min(SdSegment(p, kLeft, kTop), SdSegment(p, kLeft, kBottom));
    float dots = 1e9f;
    for (V2 c : {kTop, kLeft, kBottom}) {
      const float r = Len(p - c);
      lines = std::max(lines, kDot - r);  // the links stop at the dots' rims
      dots = std::min(dots, std::fabs(r - kDot));
    }
    return Stroke(std::min(lines, dots));
  });
}

Sprite DrawIconPrivacy() {
  static const std::array<V2, 22> kShield = [] {
    std::array<V2, 22> v{};
    // Right half from the top centre down to the tip: a gently sloped top, a straight side
    // and a curve into the point; the left half mirrors it.
    std::array<V2, 11> half{};
    half[0] = {12.0f, 2.4f};
    half[1] = {19.6f, 5.0f};
    const V2 a{19.6f, 10.6f}, ctrl{19.6f, 17.6f}, b{12.0f, 21.6f};
    for (int i = 0; i <= 8; ++i) {
      const float t = i / 8.0f;
      half[static_cast<size_t>(2 + i)] =
          a * ((1 - t) * (1 - t)) + ctrl * (2 * t * (1 - t)) + b * (t * t);
    }
    for (size_t i = 0; i < 11; ++i) {
      v[i] = half[i];
      v[21 - i] = {24.0f - half[i].x, half[i].y};
    }
    return v;
  }();
  return DrawIcon([](V2 p) {
    const float check = std::min(SdSegment(p, {8.6f, 12.2f}, {11.0f, 14.6f}),
                                 SdSegment(p, {11.0f, 14.6f}, {15.6f, 9.8f}));
    return Stroke(std::min(std::fabs(SdPolygon(p, kShield)), check));
  });
}

// A heart with its point at the origin and its lobes up (y up), about 1.2 wide and 1.1 tall.
float SdHeart(V2 p) {
  p.x = std::fabs(p.x);
  if (p.y + p.x > 1.0f) return Len(p - V2{0.25f, 0.75f}) - std::sqrt(2.0f) / 4.0f;
  const float m = 0.5f * std::max(p.x + p.y, 0.0f);
  const float d = std::min(Dot(p - V2{0, 1}, p - V2{0, 1}), Dot(p - V2{m, m}, p - V2{m, m}));
  return std::sqrt(d) * (p.x - p.y > 0 ? 1.0f : -1.0f);
}

Sprite DrawIconRate() {
  return DrawIcon([](V2 p) {
    constexpr float kSize = 15.6f;
    const V2 h{(p.x - 12.0f) / kSize, (20.6f - p.y) / kSize};
    return Stroke(std::fabs(SdHeart(h) * kSize));
  });
}

Sprite DrawIconClose() {
  return DrawIcon([](V2 p) {
    return Stroke(std::min(SdSegment(p, {6, 6}, {18, 18}), SdSegment(p, {18, 6}, {6, 18})));
  });
}

Sprite DrawIconBack() {
  return DrawIcon([](V2 p) {
    const V2 tip{4.8f, 12};
    const float d = std::min({SdSegment(p, tip, {19.2f, 12}), SdSegment(p, tip, {11.4f, 5.4f}),
                              SdSegment(p, tip, {11.4f, 18.6f})});
    return Stroke(d);
  });
}

Sprite DrawIconPlay() {
  return DrawIcon([](V2 p) {
    static constexpr std::array<V2, 3> kTriangle{{{8.0f, 5.4f}, {19.0f, 12.0f}, {8.0f, 18.6f}}};
    return SdPolygon(p, kTriangle) - 1.6f;  // the offset rounds the corners
  });
}

Sprite DrawIconSpeed() {
  return DrawIcon([](V2 p) {
    const V2 centre{12, 13.6f};
    const float dial = SdArc(p, centre, 9.0f, -kPi / 2, 2.25f);
    const float needle = SdSegment(p, centre, centre + Polar(5.8f, -kPi / 4));
    const float hub = Len(p - centre) - 2.0f;
    return std::min(Stroke(std::min(dial, needle)), hub);
  });
}

Sprite DrawIconTimer() {
  return DrawIcon([](V2 p) {
    const V2 centre{12, 13.6f};
    const float face = std::fabs(Len(p - centre) - 8.0f);
    const float hand = SdSegment(p, centre, {12, 9.4f});
    const float crown =
        std::min(SdSegment(p, {9.6f, 2.4f}, {14.4f, 2.4f}), SdSegment(p, {12, 2.4f}, {12, 5.0f}));
    const float lever =
        SdSegment(p, centre + Polar(9.0f, -kPi / 4), centre + Polar(10.6f, -kPi / 4));
    return Stroke(std::min({face, hand, crown, lever}));
  });
}

Sprite DrawIconMusic() {
  return DrawIcon([](V2 p) {
    static const V2 kTilt = Polar(1.0f, 0.35f);
    auto head = [&](V2 c) { return SdEllipse(Rotate(p - c, kTilt), 3.1f, 2.35f); };
    const V2 left{6.9f, 18.0f}, right{17.4f, 16.0f};
    const float stems = std::min(SdSegment(p, {9.6f, 17.2f}, {9.6f, 5.8f}),
                                 SdSegment(p, {20.1f, 15.2f}, {20.1f, 3.8f}));
    const float beam = SdSegment(p, {9.6f, 5.6f}, {20.1f, 3.6f}) - 0.55f;
    return std::min({head(left), head(right), Stroke(std::min(stems, beam))});
  });
}

// --- Full-colour pictures -----------------------------------------------------------------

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

// --- FX thumbnails ------------------------------------------------------------------------

Sprite DrawPlasma() {
  Picture pic;
  static const ColourLoop kLoop(std::array{Hex(0x2D1B69), Hex(0x8E2DA8), Hex(0xE8457C), Hex(0xFF9E5E), Hex(0xFFD97A), Hex(0x3BB8C9)});
  std::array<float, Picture::kSize> across{}, down{};
  for (size_t i = 0; i < across.size(); ++i) {
    const float v = static_cast<float>(i) + 0.5f;
    across[i] = std::sin(v * 0.034f + 0.6f);
    down[i] = std::sin(v * 0.041f - 1.2f);
  }
  pic.Fill([&](V2 p, Colour& c) {
    const float t = across[static_cast<size_t>(p.x)] + down[static_cast<size_t>(p.y)] +
                    std::sin((p.x + p.y) * 0.026f + 2.4f) + std::sin(Len(p - V2{170, 88}) * 0.05f);
    c = kLoop(t * 0.19f + 0.1f);
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawStarfield() {
  Picture pic;
  const V2 centre{128, 128};
  pic.Fill([&](V2 p, Colour& c) {
    const float r = Len(p - centre) / 181.0f;
    c = Mix(Hex(0x1A2052), Hex(0x04050D), Smoothstep(0.0f, 1.0f, r));
    Glow(c, Hex(0x7C95FF), 0.35f * std::exp(-r * r * 40.0f));
  });
  Dice dice(7);
  for (int i = 0; i < 150; ++i) {
    const float angle = dice.Range(0, kTau);
    const float dist = 10.0f + 175.0f * std::sqrt(dice.Next());
    const float light = dice.Range(0.35f, 1.0f);
    const Colour tint =
        Mix(Hex(0xFFFFFF), dice.Next() < 0.6f ? Hex(0x9FB8FF) : Hex(0xFFD9A0), dice.Next() * 0.7f);
    const V2 dir = Polar(1, angle);
    const V2 head = centre + dir * dist;
    const V2 tail = centre + dir * (dist * (1.0f - 0.28f * light));
    const float width = 0.35f + dist * 0.0085f;
    const float pad = width + 2.0f;
    pic.Region(std::min(head.x, tail.x) - pad, std::min(head.y, tail.y) - pad,
               std::max(head.x, tail.x) + pad, std::max(head.y, tail.y) + pad, [&](V2 p, Colour& c) {
                 const V2 pa = p - tail, ba = head - tail;
                 const float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
                 const float d = Len(pa - ba * h) - width * (0.3f + 0.7f * h);
                 Glow(c, tint, light * Coverage(d) * (0.15f + 0.85f * h * h));
               });
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawTunnel() {
  Picture pic;
  const V2 centre{138, 116};
  constexpr float kNear = 300.0f, kStep = 0.42f;
  auto fog = [](float r) { return std::exp(-(kNear / std::max(r, 0.5f) - 1.0f) * 0.32f); };
  // The rings, the fog down the tunnel and the light at its end all depend on the radius.
  const Radial<Colour> walls(200.0f, [&](float r) {
    r = std::max(r, 0.5f);
    const float z = kNear / r;  // how deep down the tunnel this radius lies
    Colour c = Mix(Hex(0x07061A), Hex(0x1A1242), fog(r));
    const float ring = std::max(0.0f, std::round((z - 1.0f) / kStep));
    const float ringR = kNear / (1.0f + ring * kStep);
    const float half = ringR * 0.045f + 0.3f;
    const float d = std::fabs(r - ringR) - half;
    const Colour tint = Ramp(Hex(0x4DE3FF), Hex(0x6F7BFF), Hex(0xE15BFF), Clamp01(ring / 9.0f));
    Glow(c, tint,
         fog(r) * (0.95f * Coverage(d) + 0.45f * std::exp(-std::max(d, 0.0f) / (half + 3.0f))));
    Glow(c, Hex(0xFFD6F5), 0.8f * std::exp(-r / 9.0f));
    return c;
  });
  const Radial<float> panelLight(200.0f, [&](float r) { return 0.18f * fog(r); });
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - centre;
    const float r = Len(q);
    c = walls(r);
    // Panels between the rings, alternating by angle and depth.
    const float a = Angle(q) * 12.0f / kTau;
    const int panel =
        static_cast<int>(std::floor(a) + std::floor(kNear / std::max(r, 0.5f) * 1.2f)) & 1;
    if (panel) Glow(c, Hex(0x3B2C8C), panelLight(r));
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawKaleidoscope() {
  Picture pic;
  constexpr float kWedge = kTau / 8.0f;
  const V2 jewel = Polar(100.0f, kWedge / 2), pearl = Polar(44.0f, kWedge / 2);
  std::array<V2, 9> turns{};  // cos and sin of minus each wedge's angle, wedges -4..4
  for (size_t k = 0; k < turns.size(); ++k)
    turns[k] = Polar(1.0f, -(static_cast<float>(k) - 4.0f) * kWedge);
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - V2{128, 128};
    const float r = Len(q);
    // Fold every direction into half a wedge so each shape repeats mirrored all round.
    const V2 turn = turns[static_cast<size_t>(std::round(Angle(q) / kWedge) + 4.0f)];
    const V2 f{q.x * turn.x - q.y * turn.y, std::fabs(q.x * turn.y + q.y * turn.x)};
    c = Mix(Hex(0x2E1460), Hex(0x0C0A24), Smoothstep(20.0f, 190.0f, r));
    Over(c, Hex(0x3C1E7A), 0.6f * Coverage(std::fabs(r - 118.0f) - 16.0f));
    if (r > 96.0f) Over(c, Hex(0x2EC4B6), Coverage(SdEllipse(f - V2{128, 0}, 22.0f, 12.0f)));
    if (r > 30.0f && r < 114.0f)
      Over(c, Hex(0xFF6B6B), Coverage(SdEllipse(f - V2{72, 0}, 34.0f, 11.0f)));
    if (std::fabs(r - 100.0f) < 14.0f) {
      const float toJewel = Len(f - jewel);
      Over(c, Hex(0xFFC857), Coverage(toJewel - 13.0f));
      Over(c, Hex(0xFFF3D6), Coverage(toJewel - 5.0f));
    }
    if (std::fabs(r - 44.0f) < 8.0f) Over(c, Hex(0xF7F3E3), Coverage(Len(f - pearl) - 6.5f));
    if (std::fabs(r - 168.0f) < 10.0f) Over(c, Hex(0x9B5DE5), Coverage(Len(f - V2{168, 0}) - 9.0f));
    if (r < 28.0f) {
      Over(c, Hex(0xFFC857), Coverage(std::fabs(r - 24.0f) - 3.0f));
      Over(c, Hex(0xFFF3D6), Coverage(r - 11.0f));
    }
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawLavaLamp() {
  Picture pic;
  struct Blob {
    V2 c;
    float rx, ry;
  };
  static constexpr std::array<Blob, 9> kBlobs{{{{88, 64}, 27, 34},
                                               {{176, 104}, 22, 28},
                                               {{122, 148}, 32, 27},
                                               {{196, 34}, 14, 18},
                                               {{52, 150}, 13, 15},
                                               {{150, 196}, 18, 20},
                                               {{64, 238}, 62, 32},
                                               {{190, 242}, 70, 30},
                                               {{118, 250}, 40, 20}}};
  // Each blob's distance lies between its centre distance less its longer radius and less
  // its shorter one. Block by block, the blobs that may come within the blend width of the
  // nearest are listed, and only those are worked out at the block's pixels.
  constexpr int kBlock = 16;
  constexpr float kBlend = 20.0f, kHalfDiagonal = kBlock * 0.7072f;
  for (int by = 0; by < Picture::kSize; by += kBlock) {
    for (int bx = 0; bx < Picture::kSize; bx += kBlock) {
      const V2 middle{bx + kBlock * 0.5f, by + kBlock * 0.5f};
      std::array<float, kBlobs.size()> centre{};
      float nearest = 1e9f;
      for (size_t i = 0; i < kBlobs.size(); ++i) {
        centre[i] = Len(middle - kBlobs[i].c);
        nearest =
            std::min(nearest, centre[i] - std::min(kBlobs[i].rx, kBlobs[i].ry) + kHalfDiagonal);
      }
      std::array<const Blob*, kBlobs.size()> near{};
      size_t count = 0;
      for (size_t i = 0; i < kBlobs.size(); ++i) {
        if (centre[i] - std::max(kBlobs[i].rx, kBlobs[i].ry) - kHalfDiagonal < nearest + kBlend)
          near[count++] = &kBlobs[i];
      }
      pic.Region(bx, by, bx + kBlock, by + kBlock, [&](V2 p, Colour& c) {
        float d = 1e9f;
        for (size_t i = 0; i < count; ++i)
          d = SmoothUnion(d, SdEllipse(p - near[i]->c, near[i]->rx, near[i]->ry), kBlend);
        c = Mix(Hex(0x2A0B3D), Hex(0x6E1446), Smoothstep(0.0f, 256.0f, p.y));
        const float glow = 1.0f / (1.0f + std::max(d, 0.0f) / 12.0f);
        Glow(c, Hex(0xFF4E50), 0.42f * glow * glow);
        const Colour inside = Mix(Hex(0xFF5A36), Hex(0xFFD166), Smoothstep(0.0f, 30.0f, -d));
        Over(c, inside, Coverage(d));
      });
    }
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawRainOnGlass() {
  Picture behind;  // the blurred city lights behind the glass
  behind.Fill(
      [](V2 p, Colour& c) { c = Mix(Hex(0x26334F), Hex(0x0C111C), Smoothstep(0.0f, 256.0f, p.y)); });
  Dice dice(21);
  static constexpr std::array<uint32_t, 4> kLights{0xFFA53D, 0xFF5C8A, 0x3FD0C9, 0xFFD58A};
  for (int i = 0; i < 22; ++i) {
    const V2 c{dice.Range(-10, 266), dice.Range(60, 260)};
    const float r = dice.Range(10.0f, 28.0f);
    const Colour tint = Hex(kLights[static_cast<size_t>(dice.Below(4))]);
    const float light = dice.Range(0.22f, 0.5f);
    behind.Around(c, r + 3, [&](V2 p, Colour& px) {
      const float d = Len(p - c);
      Glow(px, tint, light * Clamp01((r - d) / 3.0f) * (0.75f + 0.25f * std::pow(d / r, 4.0f)));
    });
  }
  Picture pic = behind;
  pic.Fill([](V2, Colour& c) { Over(c, Hex(0x33405C), 0.08f); });  // the mist on the glass
  auto drop = [&](V2 centre, float rx, float ry) {
    pic.Region(
        centre.x - rx - 2, centre.y - ry - 2, centre.x + rx + 2, centre.y + ry + 2,
        [&](V2 p, Colour& c) {
          const V2 q = p - centre;
          const float a = Coverage(SdEllipse(q, rx, ry));
          if (a <= 0.0f) return;
          const float k = Len({q.x / rx, q.y / ry});
          // A drop is a little lens: it shows the lights behind it upside down and sharper.
          Colour colour = behind.Sample(centre - q * 2.2f) * 1.25f + Hex(0x0A0E18);
          Over(colour, Hex(0x070A12),
               0.6f * Smoothstep(0.55f, 1.0f, k) * Smoothstep(-0.2f, 1.0f, -q.y / ry + 0.4f));
          Glow(colour, Hex(0xFFFFFF), 0.18f * Smoothstep(0.5f, 1.0f, k) * Clamp01(q.y / ry));
          const float spot = SdEllipse(q - V2{-0.35f * rx, -0.45f * ry}, 0.26f * rx, 0.18f * ry);
          Glow(colour, Hex(0xFFFFFF), 0.85f * Clamp01(0.5f - spot * 1.5f));
          Over(c, colour, a);
        });
  };
  for (int i = 0; i < 4; ++i) {  // trails left by drops that ran down
    const float x = dice.Range(30, 226), top = dice.Range(0, 80),
                bottom = top + dice.Range(70, 130);
    pic.Region(x - 6, top, x + 6, bottom + 4, [&](V2 p, Colour& c) {
      const float wiggle = 1.5f * std::sin(p.y * 0.09f + x);
      const float d = std::fabs(p.x - x - wiggle) - 1.4f;
      Over(c, behind.Sample(p) * 1.35f + Hex(0x0A0E18), 0.75f * Coverage(d));
    });
    for (float y = top + 6; y < bottom - 4; y += dice.Range(9, 20)) {
      const float r = dice.Range(1.6f, 2.6f);
      drop({x + 1.5f * std::sin(y * 0.09f + x), y}, r, r * 1.1f);
    }
    const float r = dice.Range(7.0f, 10.0f);
    drop({x, bottom}, r, r * 1.15f);
  }
  for (int i = 0; i < 58; ++i) {
    const float r = 2.2f + 8.0f * dice.Next() * dice.Next();
    drop({dice.Range(0, 256), dice.Range(0, 256)}, r, r * 1.12f);
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawFireworks() {
  Picture pic;
  pic.Fill(
      [](V2 p, Colour& c) { c = Mix(Hex(0x080B26), Hex(0x2B1750), Smoothstep(0.0f, 256.0f, p.y)); });
  Stars(pic, 3, 40, 256, 0.5f);
  struct Burst {
    V2 centre;
    float radius;
    uint32_t colour;
    int rays;
  };
  static constexpr std::array<Burst, 4> kBursts{{{{84, 86}, 62, 0xFFC65C, 40},
                                                 {{186, 70}, 48, 0xFF5FA2, 32},
                                                 {{156, 172}, 66, 0x5CE1FF, 44},
                                                 {{56, 196}, 30, 0xB8F26A, 22}}};
  Dice dice(11);
  for (const Burst& b : kBursts) {
    const Colour tint = Hex(b.colour);
    pic.Around(b.centre, b.radius * 1.3f, [&](V2 p, Colour& c) {
      const float d = Len(p - b.centre) / b.radius;
      Glow(c, tint, 0.22f * std::exp(-d * d * 2.5f));
    });
    for (int i = 0; i < b.rays; ++i) {
      const float angle = i * kTau / b.rays + dice.Range(-0.05f, 0.05f);
      const float length = b.radius * dice.Range(0.78f, 1.0f);
      const V2 from = b.centre + Polar(b.radius * 0.22f, angle);
      V2 to = b.centre + Polar(length, angle);
      to.y += length * 0.08f;  // sparks begin to fall
      const float pad = 4.0f;
      pic.Region(std::min(from.x, to.x) - pad, std::min(from.y, to.y) - pad,
                 std::max(from.x, to.x) + pad, std::max(from.y, to.y) + pad, [&](V2 p, Colour& c) {
                   const V2 pa = p - from, ba = to - from;
                   const float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
                   const float d = Len(pa - ba * h) - (0.25f + 0.85f * h);
                   Glow(c, Mix(tint, Hex(0xFFFFFF), h * h * 0.5f), Coverage(d) * h * h * 1.1f);
                   Glow(c, Hex(0xFFFFFF), 0.8f * Coverage(Len(p - to) - 1.5f));
                 });
    }
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawAurora() {
  Picture pic;
  pic.Fill(
      [](V2 p, Colour& c) { c = Mix(Hex(0x040716), Hex(0x0E3346), Smoothstep(20.0f, 240.0f, p.y)); });
  Stars(pic, 5, 80, 200, 0.8f);
  // Everything but the light's fall-off depends on the column alone.
  struct Column {
    float rays, low, high, far, near;
  };
  std::array<Column, Picture::kSize> columns{};
  for (size_t i = 0; i < columns.size(); ++i) {
    const float x = static_cast<float>(i) + 0.5f;
    columns[i] = {0.55f + 0.45f * (0.5f + 0.5f * std::sin(x * 0.28f + 2.0f * std::sin(x * 0.045f))),
                  124.0f + 24.0f * std::sin(x * 0.022f + 0.4f) + 9.0f * std::sin(x * 0.061f + 2.1f),
                  78.0f + 16.0f * std::sin(x * 0.03f + 2.5f),
                  198.0f + 14.0f * std::sin(x * 0.035f + 1.2f) + 7.0f * std::sin(x * 0.09f + 0.3f),
                  216.0f + 16.0f * std::sin(x * 0.026f + 3.1f) + 6.0f * std::sin(x * 0.11f + 1.0f)};
  }
  pic.Fill([&](V2 p, Colour& c) {
    const Column& col = columns[static_cast<size_t>(p.x)];
    float dy = p.y - col.low;
    float curtain = dy > 0 ? std::exp(-dy / 5.0f) : std::exp(dy / 58.0f);
    Glow(c, Ramp(Hex(0x4BFFB0), Hex(0x2BD9C8), Hex(0x7A5CFF), Smoothstep(0.0f, 90.0f, -dy)),
         0.9f * curtain * col.rays);
    dy = p.y - col.high;
    curtain = dy > 0 ? std::exp(-dy / 6.0f) : std::exp(dy / 40.0f);
    Glow(c, Mix(Hex(0x2BD9FE), Hex(0xFF5CCB), Smoothstep(0.0f, 60.0f, -dy)),
         0.4f * curtain * (1.3f - col.rays));
    Over(c, Hex(0x0B1828), Clamp01(p.y - col.far + 0.5f));
    Over(c, Hex(0x03070E), Clamp01(p.y - col.near + 0.5f));
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawSpiral() {
  Picture pic;
  static constexpr std::array<uint32_t, 5> kArms{0xFF6B6B, 0xFFB84D, 0x2EC4B6, 0x4D7CFE, 0x9B5DE5};
  constexpr float kArmsCount = 5.0f, kTwist = 2.3f;
  const float slope = std::sqrt(kArmsCount * kArmsCount / (kTau * kTau) + kTwist * kTwist);
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - V2{128, 128};
    const float r = std::max(Len(q), 0.5f);
    c = Mix(Hex(0x1C1538), Hex(0x0D0A1E), Smoothstep(0.0f, 180.0f, r));
    const float s = Angle(q) / kTau * kArmsCount + kTwist * std::log(r);
    const float band = std::floor(s);
    const float edge = 0.36f - std::fabs(s - band - 0.5f);  // inside a band when positive
    int arm = static_cast<int>(band) % 5;
    if (arm < 0) arm += 5;
    const Colour tint = Mix(Hex(kArms[static_cast<size_t>(arm)]) * 0.75f,
                         Hex(kArms[static_cast<size_t>(arm)]), Smoothstep(10.0f, 150.0f, r));
    Over(c, tint, Coverage(-edge * r / slope));
    Over(c, Hex(0xFFF3E0), Coverage(r - 12.0f));
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawRipples() {
  Picture pic;
  struct Source {
    V2 c;
    int rings;
    float spacing;
  };
  static constexpr std::array<Source, 3> kSources{
      {{{108, 112}, 7, 22.0f}, {{204, 200}, 5, 18.0f}, {{44, 214}, 3, 14.0f}}};
  // Each source's rings as light and shade by distance: a thin bright crest with a soft
  // trough just inside it, fading as the rings spread.
  struct Light {
    float crest, trough;
  };
  std::vector<Radial<float>> crests, troughs;
  for (const Source& s : kSources) {
    auto ring = [s](float d) {
      const float k = std::clamp(std::round((d - 8.0f) / s.spacing), 0.0f, s.rings - 1.0f);
      const float off = d - 8.0f - k * s.spacing;
      const float fade = std::pow(1.0f - k / s.rings, 1.3f) * Smoothstep(2.0f, 10.0f, d);
      const float width = 1.0f + d * 0.01f;
      return Light{
          fade * (0.6f * Coverage(std::fabs(off) - width) + 0.22f * std::exp(-off * off / 16.0f)),
          fade * 0.35f * std::exp(-(off + 5.0f) * (off + 5.0f) / 14.0f)};
    };
    crests.emplace_back(370.0f, [&](float d) { return ring(d).crest; });
    troughs.emplace_back(370.0f, [&](float d) { return ring(d).trough; });
  }
  pic.Fill([&](V2 p, Colour& c) {
    c = Mix(Hex(0x0A5C78), Hex(0x1E9FB4), Smoothstep(0.0f, 256.0f, p.x * 0.3f + p.y * 0.7f));
    for (size_t i = 0; i < kSources.size(); ++i) {
      const float d = Len(p - kSources[i].c);
      Over(c, Hex(0x063A4E), troughs[i](d));
      Glow(c, Hex(0xCFFAFF), crests[i](d));
    }
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawBubbles() {
  Picture pic;
  pic.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0x3AB7C9), Hex(0x163E7A), Smoothstep(0.0f, 256.0f, p.y));
    const float shaft = 0.5f + 0.5f * std::sin(p.x * 0.045f + p.y * 0.018f);
    Glow(c, Hex(0xFFFFFF), 0.07f * shaft * shaft * (1.0f - p.y / 256.0f));
  });
  const V2 tilt = Polar(1.0f, kPi / 4);
  static const ColourLoop kFilm(std::array{Hex(0xFFC2E2), Hex(0xFFF0B3), Hex(0xB8F2FF), Hex(0xD4C2FF)});
  Dice dice(5);
  for (int i = 0; i < 17; ++i) {
    const float r = 6.0f + 36.0f * std::pow(dice.Next(), 1.7f);
    const V2 centre{dice.Range(10, 246), dice.Range(10, 246)};
    const float hue = dice.Next();
    pic.Around(centre, r + 2, [&](V2 p, Colour& c) {
      const V2 q = p - centre;
      const float dist = Len(q);
      const float a = Coverage(dist - r);
      if (a <= 0.0f) return;
      const float t = dist / r;
      Over(c, Hex(0xE6F8FF), a * (0.05f + 0.4f * std::pow(t, 5.0f)));
      // A thin film: the rim's colour turns with the angle around the bubble.
      const Colour film = kFilm(Angle(q) / kTau + hue + t * 0.2f);
      Glow(c, film, 0.5f * Coverage(std::fabs(dist - r + 0.9f) - (0.6f + r * 0.025f)));
      const float spot =
          SdEllipse(Rotate(q - V2{-0.42f * r, -0.42f * r}, tilt), 0.12f * r, 0.24f * r);
      Glow(c, Hex(0xFFFFFF), 0.85f * Coverage(spot));
      Glow(c, Hex(0xFFFFFF),
           0.35f * Coverage(SdArc(p, centre, r * 0.78f, kPi / 4, 0.35f) - 0.08f * r));
    });
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawWaveStrip() {
  Picture pic;
  pic.Fill(
      [](V2 p, Colour& c) { c = Mix(Hex(0x14112A), Hex(0x0A0914), Smoothstep(0.0f, 256.0f, p.y)); });
  constexpr int kLines = 28;
  constexpr float kReach = 12.0f;  // how far a line's glow goes, px
  for (int i = 0; i < kLines; ++i) {
    const float t = i / (kLines - 1.0f);
    const Colour tint = Ramp(Hex(0xFF5E8A), Hex(0x8B5CF6), Hex(0x38BDF8), t);
    auto lineY = [t](float x) {
      const float spread =
          36.0f * std::sin(x * 0.017f + 0.9f);  // below zero the ribbon has turned over
      return 128.0f + 40.0f * std::sin(x * 0.021f + 0.6f + t * 0.9f) + (t - 0.5f) * 2.0f * spread +
             5.0f * std::sin(x * 0.07f + t * 5.0f);
    };
    for (int x = 0; x < Picture::kSize; ++x) {
      const float fx = x + 0.5f;
      const float y = lineY(fx);
      const float slope = lineY(fx + 0.5f) - lineY(fx - 0.5f);
      const float across = 1.0f / std::sqrt(1.0f + slope * slope);  // vertical to true distance
      pic.Region(fx - 0.5f, y - kReach, fx + 0.5f, y + kReach, [&](V2 p, Colour& c) {
        const float d = std::fabs(p.y - y) * across - 0.6f;
        Glow(c, tint, 0.8f * Coverage(d) + 0.06f * std::exp(-std::max(d, 0.0f) / 3.0f));
      });
    }
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawMetaballs() {
  Picture pic;
  struct Ball {
    V2 c;
    float r;
  };
  static constexpr std::array<Ball, 6> kBalls{{{{78, 88}, 30},
                                               {{150, 70}, 20},
                                               {{172, 150}, 33},
                                               {{96, 172}, 23},
                                               {{206, 212}, 15},
                                               {{52, 214}, 12}}};
  pic.Fill([](V2 p, Colour& c) {
    float field = 0, gx = 0, gy = 0;
    for (const Ball& b : kBalls) {
      const V2 q = p - b.c;
      const float d2 = std::max(Dot(q, q), 1.0f);
      const float f = b.r * b.r / d2;
      field += f;
      gx += -2.0f * f * q.x / d2;
      gy += -2.0f * f * q.y / d2;
    }
    // h = 1/sqrt(field) - 1 grows like distance / radius near each ball, so h / |grad h| is
    // a good distance to the surface where the field is 1, even near the centres.
    const float h = 1.0f / std::sqrt(field) - 1.0f;
    const float slope = 0.5f * std::sqrt(gx * gx + gy * gy) / (field * std::sqrt(field));
    const float d = h / std::max(slope, 1e-5f);
    c = Mix(Hex(0x0B1030), Hex(0x161B4A), Smoothstep(0.0f, 256.0f, p.x * 0.5f + p.y * 0.5f));
    const Colour tint =
        Mix(Hex(0x1DE9B6), Hex(0x3D7BFF), Smoothstep(40.0f, 230.0f, p.x * 0.4f + p.y * 0.6f));
    const float glow = 1.0f / (1.0f + std::max(d, 0.0f) / 9.0f);
    Glow(c, tint, 0.4f * glow * glow);
    const float core = Smoothstep(0.0f, 0.75f, -h);
    Over(c, Mix(tint * 0.7f, tint * 1.1f + Hex(0x203030), core), Coverage(d));
    Glow(c, Hex(0xE9FFFB), 0.5f * Coverage(std::fabs(d + 2.5f) - 1.0f));
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawVortex() {
  Picture pic;
  // Everything but the swirl's pattern depends on the radius alone.
  auto eye = [](float r) { return Smoothstep(14.0f, 21.0f, r); };
  const Radial<float> twist(182.0f,
                            [](float r) { return 2.6f * std::log(std::max(r, 0.5f) / 128.0f); });
  const Radial<Colour> base(182.0f, [&](float r) {
    const float rn = r / 128.0f, rim = (rn - 0.17f) / 0.05f;
    const Colour tint = Ramp(Hex(0xCFF4FF), Hex(0x3D7BFF), Hex(0x6A2FD6), Smoothstep(0.12f, 0.9f, rn));
    Colour c = Mix(Hex(0x120A2E), Hex(0x05030E), Smoothstep(0.3f, 1.2f, rn));
    Glow(c, tint, 0.6f * std::exp(-rim * rim));
    return c * eye(r);
  });
  const Radial<Colour> arms(182.0f, [&](float r) {
    const float rn = r / 128.0f;
    const float glow = Smoothstep(0.1f, 0.26f, rn) * std::exp(-(rn - 0.3f) * (rn - 0.3f) / 0.16f);
    return Ramp(Hex(0xCFF4FF), Hex(0x3D7BFF), Hex(0x6A2FD6), Smoothstep(0.12f, 0.9f, rn)) *
           (1.1f * glow * eye(r));
  });
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - V2{128, 128};
    const float r = Len(q);
    const float swirl = Angle(q) + twist(r);
    const float arm = Smoothstep(-0.2f, 1.0f, std::sin(4.0f * swirl));
    const float streaks = 0.6f + 0.4f * std::sin(13.0f * swirl + 6.0f * r / 128.0f);
    c = base(r) + arms(r) * (arm * streaks);
  });
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawConfetti() {
  Picture pic;
  pic.Fill(
      [](V2 p, Colour& c) { c = Mix(Hex(0xFFF7EE), Hex(0xFFE6E1), Smoothstep(0.0f, 256.0f, p.y)); });
  static constexpr std::array<uint32_t, 7> kColours{0xFF5E7E, 0xFFB627, 0x2EC4B6, 0x5B8CFF,
                                                    0x9B5DE5, 0xF15BB5, 0x00BBF9};
  Dice dice(13);
  for (int cell = 0; cell < 64; ++cell) {
    if (dice.Next() < 0.15f) continue;
    const V2 centre{(cell % 8) * 32.0f + dice.Range(4, 28), (cell / 8) * 32.0f + dice.Range(4, 28)};
    const int kind = dice.Below(5);
    const V2 turn = Polar(1.0f, -dice.Range(0, kPi));
    const float w = dice.Range(5.0f, 8.0f), h = dice.Range(2.0f, 3.4f);
    const float arc = dice.Range(5.0f, 8.0f);
    const Colour tint = Hex(kColours[static_cast<size_t>(dice.Below(7))]) * dice.Range(0.85f, 1.0f);
    auto piece = [&](V2 p) {
      const V2 q = Rotate(p - centre, turn);
      if (kind == 3) return Len(q) - 3.6f;
      if (kind == 4)
        return SdArc(q, {0, arc * 0.6f}, arc, -kPi / 2, 1.0f) - 1.6f;  // a curl of ribbon
      return SdRoundBox(q, {w, h}, 1.0f);
    };
    pic.Around(centre, 14, [&](V2 p, Colour& c) {
      Over(c, Hex(0x7A3B2E), 0.14f * Coverage(piece(p - V2{1.5f, 2.5f}) - 0.5f));
      Over(c, tint, Coverage(piece(p)));
    });
  }
  return pic.Finish(kFxPictureCorner);
}

Sprite DrawNebula() {
  // The clouds are soft, so their noise is worked out every fourth pixel and blended.
  constexpr int kStep = 4, kGrid = Picture::kSize / kStep + 1;
  std::vector<float> density(kGrid * kGrid), hue(kGrid * kGrid);
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      const V2 p{static_cast<float>(i * kStep), static_cast<float>(j * kStep)};
      const V2 warp{Fbm(p * 0.011f, 2, 101), Fbm(p * 0.011f + V2{5.2f, 1.3f}, 2, 211)};
      const size_t k = static_cast<size_t>(j * kGrid + i);
      density[k] = Fbm(p * 0.015f + warp * 2.2f, 4, 307);
      hue[k] = Fbm(p * 0.008f + V2{3.1f, 7.7f}, 2, 401);
    }
  }
  auto at = [&](const std::vector<float>& grid, V2 p) {
    const float fx = std::clamp(p.x / kStep, 0.0f, kGrid - 1.001f),
                fy = std::clamp(p.y / kStep, 0.0f, kGrid - 1.001f);
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    const float tx = fx - x, ty = fy - y;
    auto g = [&](int gx, int gy) { return grid[static_cast<size_t>(gy * kGrid + gx)]; };
    return Mix(Mix(g(x, y), g(x + 1, y), tx), Mix(g(x, y + 1), g(x + 1, y + 1), tx), ty);
  };
  Picture pic;
  const V2 tilt = Polar(1.0f, -0.6f);
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = Rotate(p - V2{128, 128}, tilt);
    const float shape = std::exp(-(q.x * q.x / 16000.0f + q.y * q.y / 7000.0f));
    const float cloud = Smoothstep(0.28f, 0.72f, at(density, p)) * shape;
    const Colour tint =
        Ramp(Hex(0x2C6FD1), Hex(0x7A3FC0), Hex(0xE0567A), Smoothstep(0.3f, 0.7f, at(hue, p)));
    c = Hex(0x05040F);
    Glow(c, Hex(0x1C2A6E), 0.7f * shape);
    Glow(c, tint, 1.9f * cloud);
    Glow(c, Hex(0xFFC38A), 2.2f * cloud * cloud * cloud);
  });
  Stars(pic, 9, 90, 256, 0.9f);
  for (V2 glint : {V2{58, 70}, V2{196, 186}, V2{184, 52}}) {
    pic.Around(glint, 12, [&](V2 p, Colour& c) {
      const V2 q = p - glint;
      const float cross = std::min(std::fabs(q.x), std::fabs(q.y));
      Glow(c, Hex(0xDDE6FF),
           0.7f * std::exp(-cross * 1.6f) * std::exp(-Len(q) / 4.0f) +
               0.9f * Coverage(Len(q) - 1.4f));
    });
  }
  return pic.Finish(kFxPictureCorner);
}

// --- The catalogue of generated art -------------------------------------------------------

struct ArtEntry {
  std::string_view name;
  Sprite (*draw)();
};

constexpr ArtEntry kArt[] = {
    {"card", DrawCard},
    {"button", DrawButton},
    {"pill", DrawPill},
    {"circle", DrawCircle},
    {"ring", DrawRing},
    {"shadow", DrawShadow},
    {"sheet", DrawSheet},
    {"slider_track", DrawSliderTrack},
    {"icon_settings", DrawIconSettings},
    {"icon_more", DrawIconMore},
    {"icon_sound_on", DrawIconSoundOn},
    {"icon_sound_off", DrawIconSoundOff},
    {"icon_light", DrawIconLight},
    {"icon_dark", DrawIconDark},
    {"icon_star", DrawIconStar},
    {"icon_star_outline", DrawIconStarOutline},
    {"icon_share", DrawIconShare},
    {"icon_privacy", DrawIconPrivacy},
    {"icon_rate", DrawIconRate},
    {"icon_close", DrawIconClose},
    {"icon_back", DrawIconBack},
    {"icon_play", DrawIconPlay},
    {"icon_speed", DrawIconSpeed},
    {"icon_timer", DrawIconTimer},
    {"icon_music", DrawIconMusic},
    {"kestrel_icon", DrawKestrelIcon},
    {"fx/plasma", DrawPlasma},
    {"fx/starfield", DrawStarfield},
    {"fx/tunnel", DrawTunnel},
    {"fx/kaleidoscope", DrawKaleidoscope},
    {"fx/lava_lamp", DrawLavaLamp},
    {"fx/rain_on_glass", DrawRainOnGlass},
    {"fx/fireworks", DrawFireworks},
    {"fx/aurora", DrawAurora},
    {"fx/spiral", DrawSpiral},
    {"fx/ripples", DrawRipples},
    {"fx/bubbles", DrawBubbles},
    {"fx/wave_strip", DrawWaveStrip},
    {"fx/metaballs", DrawMetaballs},
    {"fx/vortex", DrawVortex},
    {"fx/confetti", DrawConfetti},
    {"fx/nebula", DrawNebula},
};

Sprite Draw(const ArtEntry& entry) {
  Sprite sprite = entry.draw();
  sprite.name = std::string(entry.name);
  return sprite;
}

}  // namespace

void AddKestrelArt(platform::AssetStore& assets, const std::set<std::string, std::less<>>& except) {
  // Each drawn once per process, when first wanted: sprites are read-only, so every store can
  // share them.
  static std::mutex mutex;
  static std::array<platform::SpriteRef, std::size(kArt)> drawn;
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < std::size(kArt); ++i) {
    if (except.contains(kArt[i].name)) continue;
    if (!drawn[i]) drawn[i] = std::make_shared<const platform::Sprite>(Draw(kArt[i]));
    assets.AddSprite(drawn[i]);
  }
}

std::vector<std::string> KestrelArtNames() {
  std::vector<std::string> names;
  names.reserve(std::size(kArt));
  for (const ArtEntry& entry : kArt) names.emplace_back(entry.name);
  return names;
}

std::optional<platform::Sprite> MakeKestrelSprite(std::string_view name) {
  for (const ArtEntry& entry : kArt) {
    if (entry.name == name) return Draw(entry);
  }
  return std::nullopt;
}

}  // namespace kestrel
