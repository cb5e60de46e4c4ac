/*
 * Describes each icon as a signed distance on the grid, negative inside the ink, which DrawIcon
 * turns into a sprite through WhiteShape. Forms are joined with min and cut with max, and fabs
 * turns a filled form into its outline. Stroke then gives a line its thickness, so it is applied
 * once, after the lines are joined; parts already measured to their own edge join in afterwards.
 * IconArt hands out names and draw functions, so an icon is only drawn when a caller runs its
 * function.
 */
#include "scenes/art/ArtPieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "scenes/art/WhiteShape.h"

namespace kestrel {
namespace {

using platform::Sprite;

// --- Icons --------------------------------------------------------------------------------
// Drawn on a 24-unit grid mapped onto the middle 80 px of a 96 px sprite; strokes are
// 2.1 units (7 px) wide with round caps and joins.

constexpr float kIconScale = 80.0f / 24.0f;
constexpr float kLine = 1.05f;  // half a stroke, in grid units

// Turns the distance to a thin line into the distance to the edge of the stroke along it. A point
// 0.5 units off the line gives 0.5 - 1.05 = -0.55, inside the ink; one 2 units off gives 0.95,
// outside.
float Stroke(float centreLineDistance) {
  return centreLineDistance - kLine;
}

template <class Shape>
Sprite DrawIcon(Shape shapeInUnits) {
  // Pixels become grid units and the result becomes pixels again: x = 48 maps to (48 - 8) * 0.3 =
  // 12, the middle of the grid. The scaling back matters because WhiteShape compares the distance
  // with a reach in pixels when it skips whole blocks, and takes its edge coverage from it.
  return WhiteShape(96, 96, {}, [&](V2 p) {
    return shapeInUnits((p - V2{8, 8}) * (1.0f / kIconScale)) * kIconScale;
  });
}

Sprite DrawIconSettings() {
  return DrawIcon([](V2 p) {
    const V2 q = p - V2{12, 12};
    const float r = Len(q);
    constexpr float kTooth = kTau / 8.0f;
    // Folds the full turn into a single 45-degree sector, so the one box below stands for all
    // eight teeth.
    const V2 folded = Polar(r, Wrap(Angle(q), kTooth));
    const float body = r - 7.4f;
    // The tooth spans radii 7.2 to 10.6, so its root overlaps the body's rim at 7.4 and the two
    // merge into one outline.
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
        // Neighbouring squares lie 3 units apart (10.5 to 13.5); the strokes take 1.05 from each
        // side and leave a gap of 0.9 units, or 3 px.
        d = std::min(d, std::fabs(SdRoundBox(p - V2{cx, cy}, {3.6f, 3.6f}, 1.6f)));
      }
    }
    return Stroke(d);
  });
}

// The cone both sound icons share. The result is already stroked, so callers join it with min
// after stroking their own lines; a second Stroke would thicken it.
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
    // The cross starts at x = 15.8, 4 units right of the cone's edge, which leaves 1.9 units clear
    // between the strokes.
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
  // The rays are worked out once rather than per pixel. Capturing them by reference works because
  // WhiteShape has finished calling the shape by the time it returns.
  return DrawIcon([&](V2 p) {
    const V2 q = p - V2{12, 12};
    float d = std::fabs(Len(q) - 4.2f);
    for (const auto& [from, to] : rays) d = std::min(d, SdSegment(q, from, to));
    return Stroke(d);
  });
}

Sprite DrawIconDark() {
  return DrawIcon([](V2 p) {
    // Cuts the second circle out of the first: max with the negated distance keeps only points
    // inside one and outside the other. At (16, 8) the values are about -2.6 and 6.6, so the point
    // is outside the moon; at (6, 16) they are about -2.1 and -6.2, so it is inside.
    const float moon =
        std::max(Len(p - V2{11.6f, 12.4f}) - 8.8f, -(Len(p - V2{16.4f, 7.6f}) - 7.2f));
    return Stroke(std::fabs(moon));
  });
}

std::array<V2, 10> StarPoints() {
  std::array<V2, 10> v{};
  for (int i = 0; i < 10; ++i) {
    // Even points are tips, odd ones the notches between them, 36 degrees apart starting straight
    // up (y runs down here). The first tip lands at (12, 3.3) and the lowest at about y = 20.3,
    // which is why the centre sits a little below 12.
    const float radius = (i % 2 == 0) ? 9.4f : 4.3f;
    v[static_cast<size_t>(i)] = V2{12, 12.7f} + Polar(radius, -kPi / 2 + i * kPi / 5);
  }
  return v;
}

Sprite DrawIconStar() {
  // Without fabs the inside stays negative and is filled; Stroke only grows the star by half a
  // stroke, giving it the same outer edge as the outlined star.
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
      // Applied before Stroke, which lets the links run 1.05 units further in, to the inner edge
      // of each dot's ring. At 1 unit from a dot's centre this gives 1.9 - 1.05 = 0.85, so the
      // dot's middle stays clear.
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
    // A quadratic curve from a to b, filling half[2] to half[10]. The control point is straight
    // below a, so the curve leaves the side without a kink; t = 0.5 gives (17.7, 16.85).
    for (int i = 0; i <= 8; ++i) {
      const float t = i / 8.0f;
      half[static_cast<size_t>(2 + i)] =
          a * ((1 - t) * (1 - t)) + ctrl * (2 * t * (1 - t)) + b * (t * t);
    }
    // The mirrored half is stored backwards so that the 22 points run round in one loop. The top
    // centre and the tip lie on the axis and so appear twice, at 0 and 21 and at 10 and 11.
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
  // Above the line x + y = 1 the nearest edge is the lobe, a circle of radius 0.354.
  if (p.y + p.x > 1.0f) return Len(p - V2{0.25f, 0.75f}) - std::sqrt(2.0f) / 4.0f;
  const float m = 0.5f * std::max(p.x + p.y, 0.0f);
  // Elsewhere it is either the notch at (0, 1) or the straight side along x = y, where (m, m) is
  // the closest point; the clamp stops that side at the tip. For (0, 0.5), m is 0.25 and the
  // result is -0.354, inside.
  const float d = std::min(Dot(p - V2{0, 1}, p - V2{0, 1}), Dot(p - V2{m, m}, p - V2{m, m}));
  return std::sqrt(d) * (p.x - p.y > 0 ? 1.0f : -1.0f);
}

Sprite DrawIconRate() {
  return DrawIcon([](V2 p) {
    constexpr float kSize = 15.6f;
    // Puts the heart's tip at (12, 20.6) and flips y. The distance is multiplied by kSize
    // afterwards to return to grid units, or the stroke would come out far too wide.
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
    // The hub is a filled disc of radius 2 and joins after Stroke, which would have grown it to
    // 3.05.
    return std::min(Stroke(std::min(dial, needle)), hub);
  });
}

Sprite DrawIconTimer() {
  return DrawIcon([](V2 p) {
    const V2 centre{12, 13.6f};
    const float face = std::fabs(Len(p - centre) - 8.0f);
    const float hand = SdSegment(p, centre, {12, 9.4f});
    // The stem ends at y = 5.0, close enough to the top of the face at 5.6 for their strokes to
    // join.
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
    // The extra 0.55 makes the beam 3.2 units thick against 2.1 for the stems.
    const float beam = SdSegment(p, {9.6f, 5.6f}, {20.1f, 3.6f}) - 0.55f;
    return std::min({head(left), head(right), Stroke(std::min(stems, beam))});
  });
}

constexpr ArtPiece kPieces[] = {
    {"icon_settings", DrawIconSettings}, {"icon_more", DrawIconMore},
    {"icon_sound_on", DrawIconSoundOn},  {"icon_sound_off", DrawIconSoundOff},
    {"icon_light", DrawIconLight},       {"icon_dark", DrawIconDark},
    {"icon_star", DrawIconStar},         {"icon_star_outline", DrawIconStarOutline},
    {"icon_share", DrawIconShare},       {"icon_privacy", DrawIconPrivacy},
    {"icon_rate", DrawIconRate},         {"icon_close", DrawIconClose},
    {"icon_back", DrawIconBack},         {"icon_play", DrawIconPlay},
    {"icon_speed", DrawIconSpeed},       {"icon_timer", DrawIconTimer},
    {"icon_music", DrawIconMusic},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const ArtPiece> IconArt() {
  return kPieces;
}

}  // namespace kestrel
