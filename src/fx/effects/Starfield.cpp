// Starfield: a flight through deep space. Some 1800 stars in blue-white, warm white and a few
// amber come out of the distance, growing into soft glowing discs with bright centres as they
// near and drawing tapered motion streaks, over a deep blue-violet sky crossed by a mottled
// galaxy band with a rose and a teal nebula; the view rolls slowly around the line of flight.
// Speed is the forward velocity: a calm drift at 1, streaking stars at 10. Every star stays a
// small light: nothing brightens a large part of the view at once.

#include <algorithm>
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
#include "fx/effects/kit/Noise.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"

namespace kestrel {

namespace {

class StarfieldFX : public platform::ComponentOf<StarfieldFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "StarfieldFX";

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // A star of the flight, in view space: z is the distance ahead, x and y across.
  struct Star {
    float x, y, z;
    float magnitude;  // its own brightness, as a share of the usual
    Colour tint;
  };
  // A star too far away to approach: fixed on the sky, it turns with the roll only.
  struct DistantStar {
    float u, v;  // offset from the centre of the view, in pixels
    float brightness;
    float twinklePhase;
    Colour tint;
  };
  void PlaceStar(Star& star, float z);
  void BuildSky();
  // Adds a point of light of total `energy` at (x, y), shared between the four pixels around it.
  void AddPoint(float x, float y, Colour colour, float energy);
  // Adds a star seen as a disc: a core of `radius` pixels whose centre is about `peak` bright,
  // paler than `tint`, inside a wider, fainter halo of the tint itself.
  void AddDisc(float x, float y, float radius, Colour tint, float peak);
  // Adds a motion streak from the tail (tx, ty) to the head (hx, hy): it widens from nothing
  // to `halfWidth` pixels and brightens towards `peak` at the head.
  void AddStreak(float tx, float ty, float hx, float hy, float halfWidth, Colour tint, float peak);
  void AddLight(int col, int row, Colour colour, float weight);

  std::mt19937 rng_;
  std::vector<Star> stars_;
  std::vector<DistantStar> distantStars_;
  std::vector<Colour> band_;  // the galaxy band's light, bandSize_ x bandSize_, centred on the view
  int bandSize_ = 0;
  std::vector<Colour> rowShade_;  // the background gradient, one colour per row
  std::vector<float> light_;      // r, g, b per pixel: what the stars add this paint
};

constexpr int kStarCount = 1800;
constexpr int kDistantStarCount = 700;
constexpr uint32_t kSeed = 0x5747A12u;

// Distances ahead, in view units: a star at distance 1 that is one unit off the line of
// flight shows at the left or right edge of the view.
constexpr float kNearZ = 0.06f;
constexpr float kFarZ = 3.0f;
// Stars come out of the distance over this last share of the depth instead of popping up.
constexpr float kFadeInDepth = 0.35f * kFarZ;
// Near the eye they fade out again, so that none vanishes at full size.
constexpr float kFadeOutZ = 2.5f * kNearZ;
// Forward velocity in view units per FX second; the pace turns it into speed.
constexpr float kCruise = 0.9f;
// How far back (as distance) a streak reaches, per (view unit per real second)^2 of
// velocity: streaks are nothing at speed 1 and grow quickly towards speed 10.
constexpr float kStreakPerVelocitySquared = 0.05f;
// Peak brightness and core radius in pixels of a star at distance 1; both grow as
// 1 / distance. The largest core is some three pixels across, inside a halo of twice that.
constexpr float kBrightnessAtOne = 0.85f;
constexpr float kMaxBrightness = 1.7f;
constexpr float kRadiusAtOne = 0.68f;
constexpr float kMaxRadius = 1.6f;
// Below this radius a star is a single anti-aliased point; the halo grows in above it.
constexpr float kPointRadius = 0.7f;
constexpr float kFullHaloRadius = 1.2f;
// The halo reaches this many core radii and is this bright at its middle, as a share of
// the core's peak; the core's centre is this much paler than the star's tint.
constexpr float kHaloReach = 2.4f;
constexpr float kHaloPeak = 0.16f;
constexpr float kCoreWhiteness = 0.5f;
// A streak is this bright next to its star, as a share of the star's peak, and as wide as
// this share of its core.
constexpr float kStreakLight = 0.75f;
constexpr float kStreakWidth = 0.8f;
// The integral of (1 - u^2)^2 over a disc of radius R is pi R^2 / 3, and over -1..1 it is
// 16/15: the light of a soft disc or stripe whose middle is 1 bright.
constexpr float kDiscArea = std::numbers::pi_v<float> / 3.0f;
constexpr float kStripeWidth = 16.0f / 15.0f;
// Distant stars brighter than this show as the smallest discs, the rest as points.
constexpr float kDistantDiscBrightness = 0.5f;
// The slow roll around the line of flight, in radians per FX second, with a gentle sway.
constexpr float kRollRate = 0.025f;
constexpr float kRollSway = 0.12f;
constexpr float kRollSwayRate = 0.11f;

// The galaxy band: its tilt, half-width in pixels and brightness (a backdrop that shows on
// a phone, but stays well under the stars).
constexpr float kBandAngle = 0.55f;
constexpr float kBandHalfWidth = 36.0f;
constexpr float kBandBrightness = 0.20f;

// The colours of stars, with how common each is (the shares add up to 1).
struct StarKind {
  float share;
  Colour tint;
};
constexpr StarKind kStarKinds[] = {
    {0.40f, {0.80f, 0.88f, 1.00f}},  // blue-white
    {0.25f, {1.00f, 0.97f, 0.93f}},  // white
    {0.15f, {0.62f, 0.75f, 1.00f}},  // pale blue
    {0.12f, {1.00f, 0.87f, 0.70f}},  // warm white
    {0.08f, {1.00f, 0.64f, 0.32f}},  // amber
};

// A soft patch of coloured gas on the band: where it sits (along and across the band, in
// pixels), its radius, and its colour at full density.
struct Nebula {
  float along, across, radius;
  float r, g, b;
};
constexpr Nebula kNebulae[] = {
    {95.0f, 22.0f, 80.0f, 0.26f, 0.05f, 0.17f},     // rose, beside the bulge
    {-175.0f, -30.0f, 70.0f, 0.03f, 0.17f, 0.22f},  // teal, further down the band
    {200.0f, -55.0f, 55.0f, 0.12f, 0.06f, 0.24f},   // violet, off the band
};

// Four octaves of value noise, 0..1: soft mottling for the band.
float Clouds(float x, float y) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amplitude * LatticeNoise(x, y, kSeed);
    total += amplitude;
    x *= 2.03f;
    y *= 2.03f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

// A star colour drawn by how common each is.
Colour PickTint(std::mt19937& rng) {
  float pick = Uniform(rng);
  for (const StarKind& kind : kStarKinds) {
    if (pick < kind.share) return kind.tint;
    pick -= kind.share;
  }
  return kStarKinds[std::size(kStarKinds) - 1].tint;
}

}  // namespace

void StarfieldFX::Awake() {
  PixelFX::Awake();
  rng_.seed(kSeed);
  light_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);
  BuildSky();

  stars_.resize(kStarCount);
  for (Star& star : stars_) PlaceStar(star, Uniform(rng_, kNearZ, kFarZ));

  // The distant stars crowd along the galaxy band, as they do in the sky.
  const float viewRadius =
      0.5f * std::hypot(static_cast<float>(width), static_cast<float>(height)) + 2.0f;
  distantStars_.resize(kDistantStarCount);
  for (DistantStar& star : distantStars_) {
    if (Uniform(rng_) < 0.4f) {
      const float along = Uniform(rng_, -viewRadius, viewRadius);
      const float across = kBandHalfWidth * 0.8f * (Uniform(rng_) + Uniform(rng_) - 1.0f);
      star.u = along * std::cos(kBandAngle + std::numbers::pi_v<float> / 2) +
               across * std::cos(kBandAngle);
      star.v = along * std::sin(kBandAngle + std::numbers::pi_v<float> / 2) +
               across * std::sin(kBandAngle);
    } else {
      const float radius = viewRadius * std::sqrt(Uniform(rng_));
      const float angle = Uniform(rng_, 0, 2 * std::numbers::pi_v<float>);
      star.u = radius * std::cos(angle);
      star.v = radius * std::sin(angle);
    }
    // Mostly faint, a few bright enough to show as small discs.
    const float dim = Uniform(rng_);
    star.brightness = 0.14f + 0.90f * dim * dim * dim;
    star.twinklePhase = Uniform(rng_, 0, 2 * std::numbers::pi_v<float>);
    star.tint = PickTint(rng_);
  }
}

void StarfieldFX::PlaceStar(Star& star, float z) {
  // Anywhere in the circle around the view at that distance, so the view stays filled
  // whichever way it has rolled.
  const float viewRadius = std::hypot(1.0f, static_cast<float>(height) / static_cast<float>(width));
  const float radius = viewRadius * z * std::sqrt(Uniform(rng_));
  const float angle = Uniform(rng_, 0, 2 * std::numbers::pi_v<float>);
  star.x = radius * std::cos(angle);
  star.y = radius * std::sin(angle);
  star.z = z;
  const float bright = Uniform(rng_);
  star.magnitude = 0.6f + 0.8f * bright * bright;
  star.tint = PickTint(rng_);
}

void StarfieldFX::BuildSky() {
  // The gradient: deep blue above, violet below.
  rowShade_.resize(static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    const float t = static_cast<float>(row) / static_cast<float>(height - 1);
    rowShade_[static_cast<size_t>(row)] = {
        std::lerp(0.016f, 0.052f, t), std::lerp(0.020f, 0.026f, t), std::lerp(0.062f, 0.100f, t)};
  }
  // The band covers the view at any roll: a square as wide as the view's diagonal.
  bandSize_ = static_cast<int>(
                  std::ceil(std::hypot(static_cast<float>(width), static_cast<float>(height)))) +
              4;
  band_.resize(static_cast<size_t>(bandSize_) * static_cast<size_t>(bandSize_));
  const float centre = 0.5f * static_cast<float>(bandSize_);
  const float acrossX = std::cos(kBandAngle), acrossY = std::sin(kBandAngle);
  for (int j = 0; j < bandSize_; ++j) {
    for (int i = 0; i < bandSize_; ++i) {
      const float p = static_cast<float>(i) - centre, q = static_cast<float>(j) - centre;
      const float across = p * acrossX + q * acrossY;
      const float along = -p * acrossY + q * acrossX;
      const float a = across / kBandHalfWidth;
      const float core = std::exp(-a * a);
      const float halo = 0.3f * std::exp(-a * a / 9.0f);
      const float clouds = Clouds(along / 45.0f + 7.0f, across / 18.0f);
      const float mottling = 0.2f + 1.6f * clouds * clouds;
      // A dark lane of dust just off the middle of the band.
      const float lane = (across - 5.0f) / 6.0f;
      const float dust = 1.0f - 0.6f * std::exp(-lane * lane) *
                                    Clouds(along / 30.0f, across / 12.0f + 3.0f) * 1.4f;
      const float intensity = kBandBrightness * (core * mottling * std::max(dust, 0.0f) + halo);
      // A warmer bulge where the galaxy's centre would be.
      const float bulgeAlong = (along + 70.0f) / 110.0f, bulgeAcross = across / 30.0f;
      const float warmth = std::exp(-bulgeAlong * bulgeAlong - bulgeAcross * bulgeAcross);
      Colour light = {intensity * std::lerp(0.55f, 1.0f, warmth),
                      intensity * std::lerp(0.45f, 0.82f, warmth),
                      intensity * std::lerp(0.95f, 0.72f, warmth)};
      // The nebulae: wispy, so their gas is shaped by noise of its own; the noise is only
      // worked out where a nebula reaches.
      for (const Nebula& nebula : kNebulae) {
        const float nu = (along - nebula.along) / nebula.radius,
                    nv = (across - nebula.across) / nebula.radius;
        const float envelope = 1.0f - (nu * nu + nv * nv);
        if (envelope <= 0) continue;
        const float gas =
            Smoothstep(0.35f, 0.8f, Clouds(along / 26.0f + nebula.along, across / 26.0f - 11.0f));
        const float density = envelope * envelope * gas;
        light.r += nebula.r * density;
        light.g += nebula.g * density;
        light.b += nebula.b * density;
      }
      band_[static_cast<size_t>(j) * static_cast<size_t>(bandSize_) + static_cast<size_t>(i)] =
          light;
    }
  }
}

void StarfieldFX::Advance(double dt) {
  const float step = kCruise * static_cast<float>(dt);
  const float viewRadius = std::hypot(1.0f, static_cast<float>(height) / static_cast<float>(width));
  for (Star& star : stars_) {
    star.z -= step;
    // Out of sight (behind the eye or past the edge of the view): it comes back far away.
    if (star.z < kNearZ ||
        star.x * star.x + star.y * star.y > viewRadius * viewRadius * star.z * star.z) {
      PlaceStar(star, kFarZ - Uniform(rng_, 0, 0.1f));
    }
  }
}

void StarfieldFX::AddLight(int col, int row, Colour colour, float weight) {
  if (col < 0 || row < 0 || col >= width || row >= height) return;
  float* cell =
      &light_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) *
              3];
  cell[0] += colour.r * weight;
  cell[1] += colour.g * weight;
  cell[2] += colour.b * weight;
}

void StarfieldFX::AddPoint(float x, float y, Colour colour, float energy) {
  // Shared between the four pixels around it, so it moves smoothly.
  const float fx = x - 0.5f, fy = y - 0.5f;
  const float left = std::floor(fx), top = std::floor(fy);
  const float tx = fx - left, ty = fy - top;
  const int col = static_cast<int>(left), row = static_cast<int>(top);
  AddLight(col, row, colour, energy * (1 - tx) * (1 - ty));
  AddLight(col + 1, row, colour, energy * tx * (1 - ty));
  AddLight(col, row + 1, colour, energy * (1 - tx) * ty);
  AddLight(col + 1, row + 1, colour, energy * tx * ty);
}

void StarfieldFX::AddDisc(float x, float y, float radius, Colour tint, float peak) {
  // A point carries the light of a pixel at least, and as much as the smallest disc at
  // most, so that a star grows from one into the other without a jump.
  if (radius < kPointRadius) {
    const float reach = radius + 0.5f;
    AddPoint(x, y, tint, peak * std::max(1.0f, kDiscArea * reach * reach));
    return;
  }
  const float coreReach = radius + 0.5f;
  const float haloReach = kHaloReach * radius + 0.5f;
  const float haloPeak = kHaloPeak * peak * Smoothstep(kPointRadius, kFullHaloRadius, radius);
  // The weights are summed and the light shared out by them, so a disc carries the same
  // light wherever it sits between pixel centres: it glides instead of shimmering.
  constexpr int kSide = 16;
  const int firstCol = static_cast<int>(std::floor(x - haloReach)),
            firstRow = static_cast<int>(std::floor(y - haloReach));
  const int cols = std::min(static_cast<int>(std::ceil(x + haloReach)) - firstCol + 1, kSide);
  const int rows = std::min(static_cast<int>(std::ceil(y + haloReach)) - firstRow + 1, kSide);
  float coreWeight[kSide * kSide], haloWeight[kSide * kSide];
  float coreSum = 0, haloSum = 0;
  for (int j = 0; j < rows; ++j) {
    const float dy = static_cast<float>(firstRow + j) + 0.5f - y;
    for (int i = 0; i < cols; ++i) {
      const float dx = static_cast<float>(firstCol + i) + 0.5f - x;
      const float d2 = dx * dx + dy * dy;
      const float c = std::max(1.0f - d2 / (coreReach * coreReach), 0.0f);
      const float h = std::max(1.0f - d2 / (haloReach * haloReach), 0.0f);
      coreSum += coreWeight[j * kSide + i] = c * c;
      haloSum += haloWeight[j * kSide + i] = h * h;
    }
  }
  if (coreSum <= 0) return;
  const float coreScale = peak * kDiscArea * coreReach * coreReach / coreSum;
  const float haloScale =
      haloSum > 0 ? haloPeak * kDiscArea * haloReach * haloReach / haloSum : 0.0f;
  const Colour core = {std::lerp(tint.r, 1.0f, kCoreWhiteness),
                       std::lerp(tint.g, 1.0f, kCoreWhiteness),
                       std::lerp(tint.b, 1.0f, kCoreWhiteness)};
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const float c = coreWeight[j * kSide + i] * coreScale,
                  h = haloWeight[j * kSide + i] * haloScale;
      if (c + h <= 0) continue;
      AddLight(firstCol + i, firstRow + j,
               {core.r * c + tint.r * h, core.g * c + tint.g * h, core.b * c + tint.b * h}, 1.0f);
    }
  }
}

void StarfieldFX::AddStreak(float tx, float ty, float hx, float hy, float halfWidth, Colour tint,
                            float peak) {
  // Walked one pixel at a time along its longer axis; across it, a soft stripe whose light
  // is shared out by its weights, as in a disc, so that thin streaks do not crawl.
  const bool steep = std::abs(hy - ty) > std::abs(hx - tx);
  if (steep) {
    std::swap(tx, ty);
    std::swap(hx, hy);
  }
  const float dx = hx - tx, dy = hy - ty;
  const float length = std::hypot(dx, dy);
  if (length < 0.5f) return;
  const float slant = std::abs(dx) / length;  // the cosine of the streak's angle to its axis
  constexpr int kMaxAcross = 16;
  float weight[kMaxAcross];
  const int first = static_cast<int>(std::floor(std::min(tx, hx))),
            last = static_cast<int>(std::floor(std::max(tx, hx)));
  for (int along = first; along <= last; ++along) {
    const float f = (static_cast<float>(along) + 0.5f - tx) / dx;
    if (f < 0 || f > 1) continue;
    const float middle = ty + f * dy;
    const float reach = halfWidth * f + 0.5f;
    const float span = reach / slant;
    const int firstAcross = static_cast<int>(std::floor(middle - span));
    const int count =
        std::min(static_cast<int>(std::floor(middle + span)) - firstAcross + 1, kMaxAcross);
    float sum = 0;
    for (int k = 0; k < count; ++k) {
      const float u = (static_cast<float>(firstAcross + k) + 0.5f - middle) * slant / reach;
      const float w = std::max(1.0f - u * u, 0.0f);
      sum += weight[k] = w * w;
    }
    if (sum <= 0) continue;
    // The light of one pixel's step along the streak, tapering to nothing at the tail.
    const float scale = peak * f * f * reach * kStripeWidth / slant / sum;
    for (int k = 0; k < count; ++k) {
      if (weight[k] <= 0) continue;
      if (steep) {
        AddLight(firstAcross + k, along, tint, weight[k] * scale);
      } else {
        AddLight(along, firstAcross + k, tint, weight[k] * scale);
      }
    }
  }
}

void StarfieldFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  std::fill(light_.begin(), light_.end(), 0.0f);
  const auto t = static_cast<float>(time);
  const float roll = kRollRate * t + kRollSway * std::sin(kRollSwayRate * t);
  const float cosRoll = std::cos(roll), sinRoll = std::sin(roll);
  const float centreX = 0.5f * static_cast<float>(width),
              centreY = 0.5f * static_cast<float>(height);
  const float focal = 0.5f * static_cast<float>(width);

  for (const DistantStar& star : distantStars_) {
    const float twinkle = 0.8f + 0.2f * std::sin(1.7f * t + star.twinklePhase);
    const float x = centreX + star.u * cosRoll - star.v * sinRoll,
                y = centreY + star.u * sinRoll + star.v * cosRoll;
    if (x < -2 || y < -2 || x > static_cast<float>(width) + 2 || y > static_cast<float>(height) + 2)
      continue;
    AddDisc(x, y, star.brightness > kDistantDiscBrightness ? kPointRadius : 0.0f, star.tint,
            star.brightness * twinkle);
  }

  // The velocity as seen (view units per real second) sets the streak length.
  const auto velocity = static_cast<float>(kCruise * Pace(speed()));
  const float streakDepth = kStreakPerVelocitySquared * velocity * velocity;
  for (const Star& star : stars_) {
    const float fade =
        Smoothstep(kFarZ, kFarZ - kFadeInDepth, star.z) * Smoothstep(kNearZ, kFadeOutZ, star.z);
    if (fade <= 0) continue;
    const float brightness =
        std::min(kBrightnessAtOne * star.magnitude / star.z, kMaxBrightness) * fade;
    const float radius = std::min(kRadiusAtOne * std::sqrt(star.magnitude) / star.z, kMaxRadius);
    const auto project = [&](float z, float& sx, float& sy) {
      const float px = star.x / z * focal, py = star.y / z * focal;
      sx = centreX + px * cosRoll - py * sinRoll;
      sy = centreY + px * sinRoll + py * cosRoll;
    };
    float headX, headY, tailX, tailY;
    project(star.z, headX, headY);
    const float reach = kHaloReach * kMaxRadius + 1;
    if (headX < -reach || headY < -reach || headX > static_cast<float>(width) + reach ||
        headY > static_cast<float>(height) + reach) {
      continue;
    }
    AddDisc(headX, headY, radius, star.tint, brightness);
    project(std::min(star.z + streakDepth, kFarZ), tailX, tailY);
    AddStreak(tailX, tailY, headX, headY, kStreakWidth * std::max(radius, 0.4f), star.tint,
              kStreakLight * brightness);
  }

  // The background: the gradient and the galaxy band, turned with the roll, under the stars.
  const float bandCentre = 0.5f * static_cast<float>(bandSize_);
  const float* light = light_.data();
  for (int row = 0; row < height; ++row) {
    const Colour shade = rowShade_[static_cast<size_t>(row)];
    const float dy = static_cast<float>(row) + 0.5f - centreY;
    const float firstDx = 0.5f - centreX;
    float u = bandCentre + firstDx * cosRoll + dy * sinRoll;
    float v = bandCentre - firstDx * sinRoll + dy * cosRoll;
    for (int col = 0; col < width; ++col, u += cosRoll, v -= sinRoll, light += 3) {
      const Colour band =
          band_[static_cast<size_t>(v) * static_cast<size_t>(bandSize_) + static_cast<size_t>(u)];
      *out++ = PackLight(shade.r + band.r + light[0], shade.g + band.g + light[1],
                         shade.b + band.b + light[2]);
    }
  }
}

namespace {

void BuildStarfield(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<StarfieldFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawStarfieldPicture() {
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
               std::max(head.x, tail.x) + pad, std::max(head.y, tail.y) + pad,
               [&](V2 p, Colour& c) {
                 const V2 pa = p - tail, ba = head - tail;
                 const float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
                 const float d = Len(pa - ba * h) - width * (0.3f + 0.7f * h);
                 Glow(c, tint, light * Coverage(d) * (0.15f + 0.85f * h * h));
               });
  }
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry StarfieldEntry() {
  return {.name = "Starfield", .build = BuildStarfield, .picture = DrawStarfieldPicture};
}

}  // namespace kestrel
