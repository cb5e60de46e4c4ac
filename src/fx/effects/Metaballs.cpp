// Metaballs: a swarm of small balls drifting over near-black, drawn only as glowing neon
// contour lines of their joint field (cyan, violet and lime rings nested inside each
// other) that bulge toward each other, merge and split as the balls pass. The speed sets
// how fast they drift: a slow float at 1, a brisk swirl at 10.

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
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

class MetaballsFX : public platform::ComponentOf<MetaballsFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "MetaballsFX";

  MetaballsFX();

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // One ball; lengths are shares of the width, rates per FX second.
  struct Ball {
    float radius;          // reach of its field
    float startX, startY;  // where it was at FX time 0
    float driftX, driftY;  // its steady drift
    float weave;           // how far it weaves across its drift
    float weaveRate, weavePhase;
    float breatheRate, breathePhase;  // its slow swelling and shrinking
  };

  void AddBall(const Ball& ball, float time);

  std::vector<Ball> balls_;
  std::vector<float> field_;  // the balls' field per pixel, scratch for one paint
};

constexpr int kBallCount = 30;
constexpr uint32_t kSeed = 0x3e7aba11u;

constexpr float kMinRadius = 0.10f;
constexpr float kMaxRadius = 0.17f;
constexpr float kBreathe = 0.12f;  // a ball swells and shrinks by this share of its radius
// A ball leaving one side comes back on the other once it is this far out of sight, so
// it never pops in or out.
constexpr float kWrapMargin = kMaxRadius * (1.0f + kBreathe) + 0.02f;

// The contour lines, from the outermost in: the field value each traces and its hue
// (cyan, violet, lime). Each hue sways by kHueSway across the screen and over time.
struct Contour {
  float level;
  float hue;  // 0..1 round the colour wheel
};
constexpr Contour kContours[] = {{0.18f, 0.52f}, {0.45f, 0.76f}, {0.80f, 0.27f}};
constexpr int kContourCount = static_cast<int>(std::size(kContours));
constexpr float kHueSway = 0.03f;
constexpr float kHueSwayRate = 0.12f;  // radians per FX second
constexpr float kSaturation = 0.78f;
// A line's bright core and its wide, faint glow, both as 1 / (1 + (d / width)^2) of the
// distance d in pixels from the exact contour, looked up in steps of 1/kProfileSteps of a
// pixel. Past kProfileReach the light is gone (it is lowered by its value there, a few
// thousandths, so that it ends without a step).
constexpr float kCoreWidth = 1.0f;
constexpr float kGlowWidth = 4.0f;
constexpr float kGlowStrength = 0.30f;
constexpr int kProfileSteps = 16;
constexpr int kProfileReach = 24;
constexpr int kProfileSize = kProfileSteps * kProfileReach;
// Where the field is almost flat the distance to a contour is unknown; such spots are
// treated as far from every line rather than dividing by nearly nothing.
constexpr float kMinSlope = 1e-4f;
// Where the field is nearly flat a contour is smeared over a wide area: such lines fade,
// as slope^2 / (slope^2 + kFlat^2), well below the slope of a ball's own rings.
constexpr float kFlat = 0.006f;
// The faint tint inside the outermost line, so that the shapes read as bodies.
constexpr Colour kFill{0.04f, 0.02f, 0.10f};
// Near-black, a touch lighter and bluer in the middle of the screen.
constexpr Colour kBackgroundEdge{0.004f, 0.004f, 0.012f};
constexpr Colour kBackgroundMiddle{0.016f, 0.013f, 0.040f};

// A bright colour of that hue (0..1 round the wheel) and saturation.
Colour Neon(float hue, float saturation) {
  auto channel = [&](float offset) {
    const float k = std::fmod(hue * 6.0f + offset, 6.0f);
    return 1.0f - saturation * std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
  };
  return {channel(5.0f), channel(3.0f), channel(1.0f)};
}

// `x` wrapped into [low, low + span).
float Wrap(float x, float low, float span) {
  return x - span * std::floor((x - low) / span);
}

}  // namespace

MetaballsFX::MetaballsFX() {
  std::mt19937 random(kSeed);
  const float aspect = static_cast<float>(height) / static_cast<float>(width);
  for (int i = 0; i < kBallCount; ++i) {
    Ball ball{};
    ball.radius = Uniform(random, kMinRadius, kMaxRadius);
    ball.startX = Uniform(random, 0.0f, 1.0f);
    ball.startY = Uniform(random, 0.0f, aspect);
    // Mostly a slow upward drift, each ball leaning its own way, so that balls overtake
    // and cross each other.
    const float heading =
        Uniform(random, -0.6f, 0.6f) + (i % 3 == 0 ? std::numbers::pi_v<float> : 0.0f);
    const float pace = Uniform(random, 0.03f, 0.07f);
    ball.driftX = pace * std::sin(heading);
    ball.driftY = -pace * std::cos(heading);
    ball.weave = Uniform(random, 0.02f, 0.06f);
    ball.weaveRate = Uniform(random, 0.2f, 0.5f);
    ball.weavePhase = Uniform(random, 0.0f, kTau);
    ball.breatheRate = Uniform(random, 0.1f, 0.25f);
    ball.breathePhase = Uniform(random, 0.0f, kTau);
    balls_.push_back(ball);
  }
}

void MetaballsFX::AddBall(const Ball& ball, float time) {
  const auto w = static_cast<float>(width);
  const float aspect = static_cast<float>(height) / w;
  // Weave across the drift: along the drift's normal.
  const float drift = std::hypot(ball.driftX, ball.driftY);
  const float weave = ball.weave * std::sin(ball.weaveRate * time + ball.weavePhase) / drift;
  const float x = Wrap(ball.startX + ball.driftX * time - ball.driftY * weave, -kWrapMargin,
                       1.0f + 2.0f * kWrapMargin);
  const float y = Wrap(ball.startY + ball.driftY * time + ball.driftX * weave, -kWrapMargin,
                       aspect + 2.0f * kWrapMargin);
  const float radius =
      w * ball.radius * (1.0f + kBreathe * std::sin(ball.breatheRate * time + ball.breathePhase));
  const float centreX = w * x;
  const float centreY = w * y;

  const int left = std::max(0, static_cast<int>(centreX - radius));
  const int right = std::min(width - 1, static_cast<int>(centreX + radius) + 1);
  const int top = std::max(0, static_cast<int>(centreY - radius));
  const int bottom = std::min(height - 1, static_cast<int>(centreY + radius) + 1);
  if (left > right || top > bottom) return;

  // (1 - q)^3 of the squared distance q in radii: 1 at the centre, flat at the rim and
  // nothing beyond it, so a ball only touches the pixels in its own square.
  const float inv = 1.0f / (radius * radius);
  for (int row = top; row <= bottom; ++row) {
    const float dy = static_cast<float>(row) - centreY;
    const float rowTerm = dy * dy * inv;
    if (rowTerm >= 1.0f) continue;
    float* line = field_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int col = left; col <= right; ++col) {
      const float dx = static_cast<float>(col) - centreX;
      const float q = dx * dx * inv + rowTerm;
      if (q < 1.0f) {
        const float k = 1.0f - q;
        line[col] += k * k * k;
      }
    }
  }
}

void MetaballsFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  const auto t = static_cast<float>(time);
  field_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
  for (const Ball& ball : balls_) AddBall(ball, t);

  static const auto profile = [] {
    auto light = [](float d) {
      return 1.0f / (1.0f + d * d / (kCoreWidth * kCoreWidth)) +
             kGlowStrength / (1.0f + d * d / (kGlowWidth * kGlowWidth));
    };
    std::array<float, kProfileSize> table{};
    for (int i = 0; i < kProfileSize; ++i) {
      table[static_cast<size_t>(i)] =
          light((static_cast<float>(i) + 0.5f) / kProfileSteps) - light(kProfileReach);
    }
    return table;
  }();

  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  std::vector<float> columnGlow(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    const float x = 2.0f * (static_cast<float>(col) + 0.5f) / w - 1.0f;
    columnGlow[static_cast<size_t>(col)] = 1.0f - x * x;
  }

  for (int row = 0; row < height; ++row) {
    const float y = (static_cast<float>(row) + 0.5f) / h;
    Colour colours[kContourCount];
    for (int k = 0; k < kContourCount; ++k) {
      const float sway =
          std::sin(kTau * 0.8f * y + kHueSwayRate * t + 2.0f * static_cast<float>(k));
      colours[k] = Neon(kContours[k].hue + kHueSway * sway, kSaturation);
    }
    const float rowGlow = 1.0f - (2.0f * y - 1.0f) * (2.0f * y - 1.0f);
    const float* line = field_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    const float* up = row > 0 ? line - width : line;
    const float* down = row + 1 < height ? line + width : line;
    for (int col = 0; col < width; ++col) {
      const float f = line[col];
      Colour c =
          Mix(kBackgroundEdge, kBackgroundMiddle, rowGlow * columnGlow[static_cast<size_t>(col)]);
      if (f > 0.0f) {
        // The field's slope turns a difference in value into a distance in pixels.
        const float slopeX =
            0.5f * (line[std::min(col + 1, width - 1)] - line[std::max(col - 1, 0)]);
        const float slopeY = 0.5f * (down[col] - up[col]);
        const float slope2 = slopeX * slopeX + slopeY * slopeY;
        const float invSlope = 1.0f / std::max(kMinSlope, std::sqrt(slope2));
        const float sharp = slope2 / (slope2 + kFlat * kFlat);
        const float inside = std::min(1.0f, f * (1.0f / kContours[0].level));
        c.r += kFill.r * inside;
        c.g += kFill.g * inside;
        c.b += kFill.b * inside;
        for (int k = 0; k < kContourCount; ++k) {
          const float d = std::abs(f - kContours[k].level) * invSlope;
          if (d >= static_cast<float>(kProfileReach)) continue;
          const float light = profile[static_cast<size_t>(d * kProfileSteps)] * sharp;
          c.r += colours[k].r * light;
          c.g += colours[k].g * light;
          c.b += colours[k].b * light;
        }
      }
      *out++ = Pack(c.r, c.g, c.b);
    }
  }
}

namespace {

void BuildMetaballs(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<MetaballsFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawMetaballsPicture() {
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

}  // namespace

FxEntry MetaballsEntry() {
  return {.name = "Metaballs", .build = BuildMetaballs, .picture = DrawMetaballsPicture};
}

}  // namespace kestrel
