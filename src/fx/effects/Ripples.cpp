// Ripples: rain on a still pond at blue hour. The water mirrors the evening sky, from a warm
// amber glow under the soft, blurred reflection of the far bank down through rose and violet
// to deep blue close by, with the afterglow of the set sun as a faint warm path. Drops of
// different sizes fall at random places; each sends out a few rings that spread, weaken and
// cross the rings of other drops. The rings bend the reflection (refraction), catch a warm
// sheen and small glints on the slopes that face the glow, and rock a few lily pads and drifting
// petals. Far away (up the screen) the rings are smaller and flattened by the view's
// perspective. The speed sets how fast the rings spread and how often drops fall (a few calm
// drops at 1, a brisk shower at 10). The glints stay small and the shading local, so the pond
// never flashes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"

namespace kestrel {

namespace {

class RipplesFX : public platform::ComponentOf<RipplesFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "RipplesFX";

  // A drop that has fallen: where (texture pixels) and when (FX seconds), how hard it hit,
  // and how big it was (its rings' wavelength scales with it).
  struct Drop {
    float x = 0;
    float y = 0;
    double bornAt = 0;
    float strength = 1;
    float size = 1;
  };
  // The drops that have fallen since it was made.
  std::vector<FxCount> Counts() const override { return {{"drops fallen", fallen_}}; }

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // The still pond's picture: the sky and the far bank it reflects, made at the first paint.
  void PaintReflection();
  // Adds the slopes of one drop's rings at FX time `time` to slopeX_ / slopeY_.
  void AddRings(const Drop& drop, double time);
  // The floating things, painted over the water and rocked by its slopes.
  void PaintLilyPads(uint32_t* pixels, float time) const;
  void PaintPetals(uint32_t* pixels, float time) const;
  // The water's slope at a texture pixel (clamped inside), across and down.
  float SlopeAcrossAt(float x, float y) const;
  float SlopeDownAt(float x, float y) const;

  std::vector<Colour> reflection_;
  std::vector<Drop> drops_;
  size_t fallen_ = 0;
  double untilNextDrop_ = 0;
  double clock_ = 0;
  std::mt19937 random_{20240611u};
  // Per paint: the slope of the water at each pixel, across and down.
  std::vector<float> slopeX_;
  std::vector<float> slopeY_;
};

// The rings, in pond units (texture pixels for a drop of size 1 close by) and FX seconds.
constexpr float kRingSpeed = 40;     // how fast a ring spreads
constexpr float kCrestSpacing = 10;  // from one ring of a drop to the next
constexpr float kPacketWidth = 8;    // how far the rings of one drop spread round its front
constexpr float kReach = 2.2f * kPacketWidth;  // beyond this the rings are too weak to see
constexpr double kFading = 1.5;                // FX seconds for a drop's rings to weaken by e
constexpr double kLifetime = 4.5;              // by then the rings are gone
constexpr float kFaintest = 0.02f;             // rings flatter than this are not worth painting
constexpr float kSteepest = 0.7f;              // the slope of a fresh drop's first ring

// Drop sizes: most are small, a few are big and send out wider, steeper rings.
constexpr float kSmallestDrop = 0.6f;
constexpr float kLargestDrop = 1.7f;

// The pond is seen at a slant: things at the top are further away, so they look smaller and
// flattened up and down. Both run linearly from the top of the picture to the bottom.
constexpr float kFarScale = 0.45f;
constexpr float kFarSquash = 0.5f;
constexpr float kNearSquash = 0.95f;
float Nearness(float y, int height) {
  return std::clamp(y / static_cast<float>(height), 0.0f, 1.0f);
}
float Scale(float nearness) {
  return kFarScale + (1 - kFarScale) * nearness;
}
float Squash(float nearness) {
  return kFarSquash + (kNearSquash - kFarSquash) * nearness;
}

// Drops a FX second: more rain as the speed rises, on top of FX time running faster.
double DropsPerSecond(int speed) {
  return 1.6 + 0.16 * speed;
}

// The slope across a drop's rings at a distance `s` from its front, for a unit height: the
// derivative of a wave of rings under a bell-shaped envelope, in a table because it is
// asked for at every pixel a ring covers.
constexpr int kSlopeSamples = 256;
struct SlopeTable {
  std::array<float, kSlopeSamples + 1> slope{};
  SlopeTable() {
    const float k = kTau / kCrestSpacing;
    for (int i = 0; i <= kSlopeSamples; ++i) {
      const float s = (static_cast<float>(i) / kSlopeSamples * 2 - 1) * kReach;
      const float g = std::exp(-(s * s) / (kPacketWidth * kPacketWidth));
      const float dg = -2 * s / (kPacketWidth * kPacketWidth) * g;
      slope[static_cast<size_t>(i)] = (-k * std::sin(k * s) * g + std::cos(k * s) * dg) / k;
    }
  }
  float At(float s) const {
    const float at = (s / kReach * 0.5f + 0.5f) * kSlopeSamples;
    const int i = std::clamp(static_cast<int>(at), 0, kSlopeSamples - 1);
    const float f = at - static_cast<float>(i);
    return slope[static_cast<size_t>(i)] * (1 - f) + slope[static_cast<size_t>(i) + 1] * f;
  }
};
const SlopeTable& Slopes() {
  static const SlopeTable table;
  return table;
}

Colour Unpack(uint32_t pixel) {
  constexpr float kByte = 1.0f / 255.0f;
  return {static_cast<float>(pixel & 0xFFu) * kByte, static_cast<float>(pixel >> 8 & 0xFFu) * kByte,
          static_cast<float>(pixel >> 16 & 0xFFu) * kByte};
}
// The same as Pack for a colour that is never negative, for the loop over every pixel: the
// clamp is on whole numbers, which needs no branches.
inline uint32_t PackQuickly(Colour c) {
  auto byte = [](float x) {
    return static_cast<uint32_t>(std::min(static_cast<int>(x * 255.0f + 0.5f), 255));
  };
  return 0xFF000000u | byte(c.b) << 16 | byte(c.g) << 8 | byte(c.r);
}

// The evening sky as the pond mirrors it: the glow low over the far bank shows just below the
// bank's reflection, the sky overhead shows close by. Water mirrors less when looked into from
// above, so the near colours are darker than the sky itself.
struct SkyStop {
  float at;  // share of the way from the bank (0) to the near water (1)
  Colour colour;
};
constexpr std::array<SkyStop, 6> kSky{{
    {0.00f, {0.96f, 0.64f, 0.40f}},  // amber afterglow
    {0.13f, {0.86f, 0.47f, 0.50f}},  // rose
    {0.30f, {0.52f, 0.34f, 0.56f}},  // violet
    {0.52f, {0.22f, 0.24f, 0.52f}},  // blue hour
    {0.78f, {0.08f, 0.12f, 0.34f}},  // deep blue
    {1.00f, {0.03f, 0.05f, 0.19f}},  // night blue, close by
}};
Colour SkyAt(float t) {
  for (size_t i = 1; i < kSky.size(); ++i) {
    if (t <= kSky[i].at) {
      const float f = (t - kSky[i - 1].at) / (kSky[i].at - kSky[i - 1].at);
      return Mix(kSky[i - 1].colour, kSky[i].colour, Smoothstep(0.0f, 1.0f, f));
    }
  }
  return kSky.back().colour;
}
constexpr Colour kGlow{0.98f, 0.68f, 0.42f};  // the afterglow, for sheen on slopes facing it

// Where the sun went down (share of the width): the glow is brightest there and its warm
// path runs down the water below it, fading into the blue.
constexpr float kSunAcross = 0.63f;
constexpr float kSunPathWidth = 0.05f;  // of the width, far away; it widens as it nears
constexpr float kSunPathLength = 0.3f;  // of the way to the near water, to fade by e
constexpr float kSunPathStrength = 0.2f;
constexpr float kSunGlowWidth = 0.3f;  // of the width, the brighter stretch of the horizon
constexpr float kSunGlowStrength = 0.14f;

// The far bank's reflection hangs from the top: dark blue-violet trees, softened by the
// water's gentle motion into a blurred, low band whose lower edge lies about this share down.
constexpr float kBankShare = 0.085f;
constexpr float kBankBlur = 0.03f;  // of the height, the soft edge either side
constexpr Colour kBankDeep{0.15f, 0.12f, 0.24f};
constexpr float kBankStreaks = 0.25f;  // the trees' streaks are fainter than the sun path's
constexpr Colour kBankHaze{0.27f, 0.19f, 0.31f};  // the trees' lower reflection, in evening haze

// How far the slopes bend the reflection, in texture pixels per unit slope. The bend up and
// down shows most, because the sky changes colour that way.
constexpr float kRefractionAcross = 16;
constexpr float kRefractionDown = 30;
// Light from the afterglow beyond the far bank, a little to the right: slopes facing it are
// brighter and catch a warm sheen, slopes turned away are darker.
constexpr float kLightAcross = 0.3f;
constexpr float kLightDown = -0.95f;
constexpr float kShading = 1.1f;
constexpr float kSheen = 0.8f;
// Glints only where a slope faces the light steeply, so they stay thin and small.
constexpr float kGlintFrom = 0.17f;
constexpr float kGlintSpan = 0.12f;
constexpr float kGlintStrength = 0.6f;
constexpr Colour kGlint{1.0f, 0.93f, 0.82f};

// A breath of wind ripples the whole pond very gently: it shades the water but is too weak
// to bend the reflection by half a pixel or to light a glint on its own.
constexpr float kBreeze = 0.014f;
static_assert(kBreeze * std::max(kRefractionAcross, kRefractionDown) < 0.5f);
static_assert(kBreeze * (kLightAcross + (-kLightDown)) < kGlintFrom);

// Lily pads: where (shares of the picture), how big (texture pixels close by), where the
// notch points (radians) and how slowly they turn (radians a FX second).
struct LilyPad {
  float x, y, radius, notch, turn;
};
constexpr std::array<LilyPad, 5> kLilyPads{{
    {0.20f, 0.70f, 25.0f, 0.6f, 0.020f},
    {0.36f, 0.78f, 16.0f, 2.4f, -0.015f},
    {0.09f, 0.84f, 13.0f, 4.0f, 0.025f},
    {0.83f, 0.57f, 19.0f, 1.2f, -0.020f},
    {0.60f, 0.40f, 13.0f, 5.1f, 0.018f},
}};
constexpr float kNotchSlope = 0.2f;  // tan of half the notch's angle
constexpr Colour kPadDeep{0.07f, 0.17f, 0.12f};
constexpr Colour kPadRim{0.21f, 0.34f, 0.19f};
constexpr float kPadSkySheen = 0.2f;     // the waxy leaf mirrors a little of the sky
constexpr float kVeins = 12;             // veins round a pad
constexpr float kPadShadow = 0.35f;      // how much the water darkens at a pad's edge
constexpr float kPadShadowWidth = 2.5f;  // texture pixels
// How far the rings rock a pad or petal, in texture pixels per unit slope.
constexpr float kBob = 6;

// Petals drift on a slow current: where they start (shares), how fast they go (texture pixels
// a FX second), their size close by (texture pixels) and how they turn.
struct Petal {
  float x, y, driftAcross, driftDown, length, angle, turn;
};
constexpr std::array<Petal, 7> kPetals{{
    {0.12f, 0.30f, 2.2f, 0.5f, 5.0f, 0.3f, 0.05f},
    {0.47f, 0.52f, 1.8f, -0.3f, 4.5f, 1.9f, -0.04f},
    {0.74f, 0.68f, 2.6f, 0.4f, 4.8f, 2.8f, 0.03f},
    {0.30f, 0.88f, 1.5f, -0.4f, 5.5f, 0.9f, -0.06f},
    {0.90f, 0.36f, 2.0f, 0.2f, 4.2f, 4.1f, 0.05f},
    {0.55f, 0.24f, 2.4f, 0.3f, 4.0f, 5.0f, -0.03f},
    {0.66f, 0.94f, 1.7f, -0.2f, 5.2f, 3.3f, 0.04f},
}};
constexpr float kPetalWidth = 0.42f;  // of its length
constexpr float kPetalSway = 2.5f;    // texture pixels, side to side
constexpr Colour kPetalHeart{0.96f, 0.80f, 0.82f};
constexpr Colour kPetalEdge{0.82f, 0.50f, 0.62f};

// The nearest whole number to a bend of a few pixels either way, without a library call in
// the loop over every pixel: shifted positive so that truncation rounds.
constexpr float kBendShift = 256;
int Nearest(float bend) {
  return static_cast<int>(bend + kBendShift + 0.5f) - static_cast<int>(kBendShift);
}

// A texture pixel: `cover` of `colour` over the water below.
void Blend(uint32_t& pixel, Colour colour, float cover) {
  pixel = Pack(Mix(Unpack(pixel), colour, cover));
}

}  // namespace

void RipplesFX::PaintReflection() {
  reflection_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (int col = 0; col < width; ++col) {
    const float x = static_cast<float>(col) / w;
    // Rounded crowns of different heights along the bank: only slow waves, since the water
    // blurs the fine ones away.
    const float crowns = 0.012f * std::sin(x * 6.1f + 0.7f) + 0.008f * std::sin(x * 14.3f + 2.1f) +
                         0.004f * std::sin(x * 31.0f + 0.3f) +
                         0.018f * std::pow(std::max(0.0f, std::sin(x * 4.2f + 1.0f)), 4.0f);
    const float bankEdge = kBankShare + crowns;
    // The wind draws reflections out into faint up-and-down streaks.
    const float streaks = 1 + 0.06f * std::sin(static_cast<float>(col) * 0.7f +
                                               3 * std::sin(static_cast<float>(col) * 0.13f));
    const float fromGlow = (x - kSunAcross) / kSunGlowWidth;
    const float glow = 1 + kSunGlowStrength * std::exp(-fromGlow * fromGlow);
    for (int row = 0; row < height; ++row) {
      const float down = static_cast<float>(row) / (h - 1);
      const float skyShare = std::max(0.0f, (down - bankEdge) / (1 - bankEdge));
      const float lowSky = (1 - skyShare) * (1 - skyShare) * (1 - skyShare);
      Colour water = SkyAt(skyShare) * (1 + (glow - 1) * lowSky);
      const float fromSun = (x - kSunAcross) / (kSunPathWidth * (1 + 2 * skyShare));
      const float sunPath =
          kSunPathStrength * std::exp(-fromSun * fromSun - skyShare / kSunPathLength) * streaks;
      water = water + kGlow * sunPath;
      const float bank = Smoothstep(0.0f, 1.0f, (bankEdge + kBankBlur - down) / (2 * kBankBlur));
      const Colour trees =
          Mix(kBankDeep, kBankHaze, Smoothstep(0.0f, 1.0f, down / (bankEdge + kBankBlur))) *
          (1 + (streaks - 1) * kBankStreaks);
      reflection_[static_cast<size_t>(row) * static_cast<size_t>(width) +
                  static_cast<size_t>(col)] = Mix(water, trees, bank);
    }
  }
}

void RipplesFX::Advance(double dt) {
  clock_ += dt;
  untilNextDrop_ -= dt;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  while (untilNextDrop_ <= 0) {
    // Rain falls at random moments: the gaps between drops are exponentially distributed.
    const double gap = -std::log(1.0 - 0.95 * unit(random_)) / DropsPerSecond(speed());
    untilNextDrop_ += gap;
    Drop drop;
    // Drops that would land on a lily pad are moved: the rings start on open water.
    for (int tries = 0; tries < 4; ++tries) {
      drop.x = unit(random_) * static_cast<float>(width);
      drop.y = unit(random_) * static_cast<float>(height);
      const bool onPad = std::ranges::any_of(kLilyPads, [&](const LilyPad& pad) {
        const float near = pad.y;
        const float r = pad.radius * Scale(near);
        const float dx = (drop.x - pad.x * static_cast<float>(width)) / r;
        const float dy = (drop.y - pad.y * static_cast<float>(height)) / (r * Squash(near));
        return dx * dx + dy * dy < 1.2f;
      });
      if (!onPad) break;
    }
    drop.bornAt = clock_ + untilNextDrop_ - gap;
    drop.strength = 0.6f + 0.4f * unit(random_);
    const float big = unit(random_);
    drop.size = kSmallestDrop + (kLargestDrop - kSmallestDrop) * big * big;
    drops_.push_back(drop);
    ++fallen_;
  }
  std::erase_if(drops_, [this](const Drop& d) { return clock_ - d.bornAt > kLifetime; });
}

void RipplesFX::AddRings(const Drop& drop, double time) {
  const double age = time - drop.bornAt;
  if (age < 0) return;
  const float front = kRingSpeed * static_cast<float>(age);
  // The rings weaken with time and as they spread their energy round a longer circle.
  const float fresh = kSteepest * drop.strength * static_cast<float>(std::exp(-age / kFading)) /
                      std::sqrt(1 + front / kCrestSpacing);
  if (fresh <= kFaintest) return;
  // Faded out to nothing as the rings near the faintest worth painting, so none vanishes at once.
  const float strength = fresh * std::min(1.0f, (fresh - kFaintest) / kFaintest);
  const float near = Nearness(drop.y, height);
  // Screen pixels per pond unit, across and down.
  const float across = drop.size * Scale(near);
  const float down = across * Squash(near);
  const float perAcross = 1 / across;
  const float perDown = 1 / down;
  const float outer = front + kReach;
  const float inner = std::max(0.0f, front - kReach);
  const SlopeTable& slopes = Slopes();
  const int top = std::max(0, static_cast<int>(drop.y - outer * down));
  const int bottom = std::min(height - 1, static_cast<int>(drop.y + outer * down) + 1);
  for (int row = top; row <= bottom; ++row) {
    const float v = (static_cast<float>(row) - drop.y) * perDown;
    const float outerSpan2 = outer * outer - v * v;
    if (outerSpan2 <= 0) continue;
    const float outerSpan = std::sqrt(outerSpan2) * across;
    const float innerSpan2 = inner * inner - v * v;
    const float innerSpan = innerSpan2 > 0 ? std::sqrt(innerSpan2) * across : 0;
    float* sx = slopeX_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    float* sy = slopeY_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    // The ring crosses this row in one span, or two either side of the calm middle.
    auto addSpan = [&](float from, float to) {
      const int c0 = std::max(0, static_cast<int>(std::floor(drop.x + from)));
      const int c1 = std::min(width - 1, static_cast<int>(std::ceil(drop.x + to)));
      for (int col = c0; col <= c1; ++col) {
        const float u = (static_cast<float>(col) - drop.x) * perAcross;
        const float r = std::sqrt(u * u + v * v) + 1e-3f;
        const float s = r - front;
        if (s <= -kReach || s >= kReach) continue;
        const float radial = strength * slopes.At(s) / r;
        sx[col] += radial * u;
        sy[col] += radial * v;
      }
    };
    if (innerSpan > 0) {
      addSpan(-outerSpan, -innerSpan);
      addSpan(innerSpan, outerSpan);
    } else {
      addSpan(-outerSpan, outerSpan);
    }
  }
}

float RipplesFX::SlopeAcrossAt(float x, float y) const {
  const int col = std::clamp(static_cast<int>(x), 0, width - 1);
  const int row = std::clamp(static_cast<int>(y), 0, height - 1);
  return slopeX_[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
}

float RipplesFX::SlopeDownAt(float x, float y) const {
  const int col = std::clamp(static_cast<int>(x), 0, width - 1);
  const int row = std::clamp(static_cast<int>(y), 0, height - 1);
  return slopeY_[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
}

void RipplesFX::PaintLilyPads(uint32_t* out, float time) const {
  for (const LilyPad& pad : kLilyPads) {
    const float near = pad.y;
    const float squash = Squash(near);
    const float radius = pad.radius * Scale(near);
    float cx = pad.x * static_cast<float>(width);
    float cy = pad.y * static_cast<float>(height);
    cx += kBob * SlopeAcrossAt(cx, cy);
    cy += kBob * squash * SlopeDownAt(cx, cy);
    const float turn = pad.notch + pad.turn * time;
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    const float reach = radius + kPadShadowWidth + 1;
    const int c0 = std::max(0, static_cast<int>(cx - reach));
    const int c1 = std::min(width - 1, static_cast<int>(cx + reach) + 1);
    const int r0 = std::max(0, static_cast<int>(cy - reach * squash));
    const int r1 = std::min(height - 1, static_cast<int>(cy + reach * squash) + 1);
    for (int row = r0; row <= r1; ++row) {
      const float v = (static_cast<float>(row) - cy) / squash;
      for (int col = c0; col <= c1; ++col) {
        const float u = static_cast<float>(col) - cx;
        const float r = std::sqrt(u * u + v * v);
        if (r > reach) continue;
        const size_t at =
            static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
        uint32_t& pixel = out[at];
        // About a pixel of soft edge, round the leaf and along both sides of its notch.
        const float a = u * c + v * s;
        const float b = v * c - u * s;
        float cover = std::clamp(radius - r + 0.5f, 0.0f, 1.0f);
        if (a > 0) cover *= std::clamp((std::abs(b) - a * kNotchSlope) + 0.5f, 0.0f, 1.0f);
        // The leaf presses the water down at its edge: a thin dark line round it.
        const float shadow =
            kPadShadow * std::clamp(1 - (r - radius) / kPadShadowWidth, 0.0f, 1.0f);
        Colour water = Unpack(pixel) * (1 - shadow);
        if (cover <= 0) {
          pixel = Pack(water);
          continue;
        }
        const float edge = r / radius;
        const float vein = std::abs(std::sin(kVeins * 0.5f * std::atan2(b, a)));
        Colour leaf = Mix(kPadDeep, kPadRim, edge * edge * edge);
        // Lit from the far side, with faint veins fanning out from the middle.
        leaf = leaf * (1 - 0.25f * v / radius - 0.12f * (1 - vein) * edge);
        leaf = leaf + reflection_[at] * kPadSkySheen;
        pixel = Pack(Mix(water, leaf, cover));
      }
    }
  }
}

void RipplesFX::PaintPetals(uint32_t* out, float time) const {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (const Petal& petal : kPetals) {
    // The current carries them out one side; they come back in at the other.
    const float margin = 2 * petal.length;
    const float spanX = w + 2 * margin;
    const float spanY = h + 2 * margin;
    float px = std::fmod(petal.x * w + petal.driftAcross * time + margin, spanX);
    float py = std::fmod(petal.y * h + petal.driftDown * time + margin, spanY);
    px = (px < 0 ? px + spanX : px) - margin + kPetalSway * std::sin(0.21f * time + petal.angle);
    py = (py < 0 ? py + spanY : py) - margin;
    const float near = Nearness(py, height);
    const float squash = Squash(near);
    const float length = petal.length * Scale(near);
    const float breadth = length * kPetalWidth;
    px += kBob * SlopeAcrossAt(px, py);
    py += kBob * squash * SlopeDownAt(px, py);
    const float turn = petal.angle + petal.turn * time;
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    const int c0 = std::max(0, static_cast<int>(px - length - 1));
    const int c1 = std::min(width - 1, static_cast<int>(px + length) + 1);
    const int r0 = std::max(0, static_cast<int>(py - length * squash - 1));
    const int r1 = std::min(height - 1, static_cast<int>(py + length * squash) + 1);
    for (int row = r0; row <= r1; ++row) {
      const float v = (static_cast<float>(row) - py) / squash;
      for (int col = c0; col <= c1; ++col) {
        const float u = static_cast<float>(col) - px;
        const float a = (u * c + v * s) / length;
        const float b = (v * c - u * s) / breadth;
        const float e = std::sqrt(a * a + b * b);
        const float cover = std::clamp((1 - e) * breadth + 0.5f, 0.0f, 1.0f);
        if (cover <= 0) continue;
        Blend(out[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)],
              Mix(kPetalHeart, kPetalEdge, e * e), cover);
      }
    }
  }
}

void RipplesFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  slopeX_.assign(count, 0.0f);
  slopeY_.assign(count, 0.0f);
  for (const Drop& drop : drops_) AddRings(drop, time);

  if (reflection_.size() != count) PaintReflection();
  const auto t = static_cast<float>(time);
  std::vector<float> breezeX(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    breezeX[static_cast<size_t>(col)] =
        kBreeze * std::sin(0.05f * static_cast<float>(col) + 0.6f * t);
  }

  // The light and sheen a slope gets from the afterglow.
  auto shade = [](Colour base, float facing) {
    const float light = std::max(0.0f, 1 + kShading * facing);
    const float sheen = kSheen * std::max(0.0f, facing);
    return base * light + kGlow * sheen;
  };
  uint32_t* pixel = out;
  for (int row = 0; row < height; ++row) {
    const float breezeY = kBreeze * std::sin(0.07f * static_cast<float>(row) - 0.8f * t);
    const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width);
    const float* sx = slopeX_.data() + rowStart;
    const float* sy = slopeY_.data() + rowStart;
    const Colour* still = reflection_.data() + rowStart;
    for (int col = 0; col < width; ++col) {
      const float slopeAcross = sx[col] + breezeX[static_cast<size_t>(col)];
      const float slopeDown = sy[col] + breezeY;
      const float facing = slopeAcross * kLightAcross + slopeDown * kLightDown;
      // Where no ring reaches, the breeze alone bends nothing and lights no glint: most of
      // the pond most of the time, so it takes the short way.
      Colour lit;
      if (sx[col] == 0 && sy[col] == 0) {
        lit = shade(still[col], facing);
      } else {
        // The slope bends the reflection: a tilted patch shows what lies a little beside it.
        const int seenRow = std::clamp(row + Nearest(slopeDown * kRefractionDown), 0, height - 1);
        const int seenCol =
            std::clamp(col + Nearest(slopeAcross * kRefractionAcross), 0, width - 1);
        lit = shade(reflection_[static_cast<size_t>(seenRow) * static_cast<size_t>(width) +
                                static_cast<size_t>(seenCol)],
                    facing);
        if (facing > kGlintFrom)
          lit = Mix(lit, kGlint,
                    kGlintStrength * Smoothstep(0.0f, 1.0f, (facing - kGlintFrom) / kGlintSpan));
      }
      *pixel++ = PackQuickly(lit);
    }
  }

  PaintLilyPads(out, t);
  PaintPetals(out, t);
}

namespace {

void BuildRipples(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<RipplesFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawRipplesPicture() {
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

}  // namespace

FxEntry RipplesEntry() {
  return {.name = "Ripples", .build = BuildRipples, .picture = DrawRipplesPicture};
}

}  // namespace kestrel
