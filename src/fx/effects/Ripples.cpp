#include "fx/effects/Ripples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/GameObject.h"

namespace kestrel {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The rings, in texture pixels and FX seconds.
constexpr float kRingSpeed = 40;       // how fast a ring spreads
constexpr float kCrestSpacing = 10;    // from one ring of a drop to the next
constexpr float kPacketWidth = 8;      // how far the rings of one drop spread round its front
constexpr float kReach = 2.2f * kPacketWidth;  // beyond this the rings are too weak to see
constexpr double kFading = 1.6;        // FX seconds for a drop's rings to weaken by e
constexpr double kLifetime = 5.0;      // by then the rings are gone
constexpr float kSteepest = 0.45f;     // the slope of a fresh drop's first ring

// Drops a FX second: more rain as the speed rises, on top of FX time running faster.
double DropsPerSecond(int speed) { return 1.3 + 0.13 * speed; }

// The slope across a drop's rings at a distance `s` from its front, for a unit height: the
// derivative of a wave of rings under a bell-shaped envelope, in a table because it is
// asked for at every pixel a ring covers.
constexpr int kSlopeSamples = 256;
struct SlopeTable {
  std::array<float, kSlopeSamples + 1> slope{};
  SlopeTable() {
    const float k = kTwoPi / kCrestSpacing;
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

// The sky the pond shows, from the far bank (top) to the near water (bottom).
using Rgb3 = RipplesFX::Rgb3;
constexpr Rgb3 kFarWater{0.74f, 0.72f, 0.66f};   // the pale evening sky
constexpr Rgb3 kMidWater{0.34f, 0.57f, 0.61f};   // sky-teal
constexpr Rgb3 kNearWater{0.04f, 0.17f, 0.22f};  // deep teal
constexpr Rgb3 kTrees{0.05f, 0.11f, 0.11f};      // the far bank's trees, upside down
constexpr float kFarShare = 0.4f;  // of the height, where the sky-teal is reached
// The far bank's reflection hangs from the top: its ragged edge about this share down.
constexpr float kBankShare = 0.1f;
constexpr Rgb3 kGlint{1.0f, 0.96f, 0.88f};

Rgb3 Mix(Rgb3 a, Rgb3 b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// How far the slopes bend the reflection, in texture pixels per unit slope.
constexpr float kRefraction = 14;
// Light from beyond the far bank, a little to the left: slopes facing it are brighter.
constexpr float kLightAcross = -0.35f;
constexpr float kLightDown = -0.94f;
constexpr float kShading = 0.55f;
// Glints only where a slope faces the light steeply, so they stay thin and small.
constexpr float kGlintFrom = 0.16f;
constexpr float kGlintSpan = 0.12f;
constexpr float kGlintStrength = 0.3f;

}  // namespace

void RipplesFX::PaintReflection() {
  reflection_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (int col = 0; col < width; ++col) {
    const float x = static_cast<float>(col) / w;
    // Tree tops of different heights along the bank, and a few taller ones.
    const float ragged = 0.035f * std::sin(x * 19.0f) + 0.02f * std::sin(x * 47.0f + 1.3f) +
                         0.012f * std::sin(x * 113.0f + 0.4f) + 0.03f * std::pow(std::max(0.0f, std::sin(x * 7.0f + 2.0f)), 6.0f);
    const float bankEdge = (kBankShare + ragged) * h;
    for (int row = 0; row < height; ++row) {
      const float down = static_cast<float>(row) / (h - 1);
      const Rgb3 water = down < kFarShare ? Mix(kFarWater, kMidWater, down / kFarShare)
                                          : Mix(kMidWater, kNearWater, (down - kFarShare) / (1 - kFarShare));
      // About a pixel and a half of soft edge, for a smooth line when scaled up.
      const float tree = std::clamp((bankEdge - static_cast<float>(row)) / 1.5f + 0.5f, 0.0f, 1.0f);
      reflection_[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)] =
          Mix(water, kTrees, tree);
    }
  }
}

void BuildRipples(platform::Engine& /*engine*/, platform::GameObject& slot) { AddPixelFX<RipplesFX>(slot); }

void RipplesFX::Advance(double dt) {
  clock_ += dt;
  untilNextDrop_ -= dt;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  while (untilNextDrop_ <= 0) {
    // Rain falls at random moments: the gaps between drops are exponentially distributed.
    const double gap = -std::log(1.0 - 0.95 * unit(random_)) / DropsPerSecond(CurrentSpeed());
    untilNextDrop_ += gap;
    Drop drop;
    drop.x = unit(random_) * static_cast<float>(width);
    drop.y = unit(random_) * static_cast<float>(height);
    drop.bornAt = clock_ + untilNextDrop_ - gap;
    drop.strength = 0.6f + 0.4f * unit(random_);
    drops_.push_back(drop);
  }
  std::erase_if(drops_, [this](const Drop& d) { return clock_ - d.bornAt > kLifetime; });
}

void RipplesFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  slopeX_.assign(count, 0.0f);
  slopeY_.assign(count, 0.0f);
  const SlopeTable& slopes = Slopes();

  for (const Drop& drop : drops_) {
    const double age = time - drop.bornAt;
    if (age < 0) continue;
    const float front = kRingSpeed * static_cast<float>(age);
    // The rings weaken with time and as they spread their energy round a longer circle.
    const float strength = kSteepest * drop.strength * static_cast<float>(std::exp(-age / kFading)) /
                           std::sqrt(1 + front / kCrestSpacing);
    const float outer = front + kReach;
    const float inner = std::max(0.0f, front - kReach);
    const int top = std::max(0, static_cast<int>(drop.y - outer));
    const int bottom = std::min(height - 1, static_cast<int>(drop.y + outer) + 1);
    for (int row = top; row <= bottom; ++row) {
      const float dy = static_cast<float>(row) - drop.y;
      const float outerSpan2 = outer * outer - dy * dy;
      if (outerSpan2 <= 0) continue;
      const float outerSpan = std::sqrt(outerSpan2);
      const float innerSpan2 = inner * inner - dy * dy;
      const float innerSpan = innerSpan2 > 0 ? std::sqrt(innerSpan2) : 0;
      float* sx = slopeX_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
      float* sy = slopeY_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
      // The ring crosses this row in one span, or two either side of the calm middle.
      auto addSpan = [&](float from, float to) {
        const int c0 = std::max(0, static_cast<int>(std::floor(drop.x + from)));
        const int c1 = std::min(width - 1, static_cast<int>(std::ceil(drop.x + to)));
        for (int col = c0; col <= c1; ++col) {
          const float dx = static_cast<float>(col) - drop.x;
          const float r = std::sqrt(dx * dx + dy * dy) + 1e-3f;
          const float s = r - front;
          if (s <= -kReach || s >= kReach) continue;
          const float radial = strength * slopes.At(s) / r;
          sx[col] += radial * dx;
          sy[col] += radial * dy;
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

  if (reflection_.size() != count) PaintReflection();
  // A breath of wind ripples the whole pond very gently.
  const auto t = static_cast<float>(time);
  std::vector<float> breezeX(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    breezeX[static_cast<size_t>(col)] = 0.012f * std::sin(0.05f * static_cast<float>(col) + 0.6f * t);
  }

  for (int row = 0; row < height; ++row) {
    const float breezeY = 0.015f * std::sin(0.07f * static_cast<float>(row) - 0.8f * t);
    const float* sx = slopeX_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    const float* sy = slopeY_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int col = 0; col < width; ++col) {
      const float slopeAcross = sx[col] + breezeX[static_cast<size_t>(col)];
      const float slopeDown = sy[col] + breezeY;
      // The slope bends the reflection: a tilted patch shows what lies a little beside it.
      const int seenRow = std::clamp(row + static_cast<int>(slopeDown * kRefraction), 0, height - 1);
      const int seenCol = std::clamp(col + static_cast<int>(slopeAcross * kRefraction), 0, width - 1);
      const Rgb3 base = reflection_[static_cast<size_t>(seenRow) * static_cast<size_t>(width) +
                                    static_cast<size_t>(seenCol)];
      const float facing = slopeAcross * kLightAcross + slopeDown * kLightDown;
      const float light = 1 + kShading * facing;
      const float g = std::clamp((facing - kGlintFrom) / kGlintSpan, 0.0f, 1.0f);
      const float glint = kGlintStrength * g * g;
      *out++ = Rgb(base.r * light + (kGlint.r - base.r) * glint, base.g * light + (kGlint.g - base.g) * glint,
                   base.b * light + (kGlint.b - base.b) * glint);
    }
  }
}

}  // namespace kestrel
