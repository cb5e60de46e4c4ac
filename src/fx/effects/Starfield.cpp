#include "fx/effects/Starfield.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/GameObject.h"

namespace kestrel {

namespace {

constexpr int kStarCount = 1500;
constexpr int kDistantStarCount = 450;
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
// Peak brightness and radius in pixels of a star at distance 1; both grow as 1 / distance.
constexpr float kBrightnessAtOne = 0.42f;
constexpr float kMaxBrightness = 1.6f;
constexpr float kRadiusAtOne = 0.32f;
constexpr float kMaxRadius = 2.8f;
// Below this radius a star is a single anti-aliased point.
constexpr float kPointRadius = 0.7f;
// The slow roll around the line of flight, in radians per FX second, with a gentle sway.
constexpr float kRollRate = 0.025f;
constexpr float kRollSway = 0.12f;
constexpr float kRollSwayRate = 0.11f;

// The galaxy band: its tilt, half-width in pixels and brightness (kept faint: it is a
// backdrop, not a subject).
constexpr float kBandAngle = 0.55f;
constexpr float kBandHalfWidth = 34.0f;
constexpr float kBandBrightness = 0.11f;

float Uniform(std::mt19937& rng) { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }
float Uniform(std::mt19937& rng, float lo, float hi) { return lo + (hi - lo) * Uniform(rng); }

float Smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Value noise on an integer lattice, smoothly interpolated: soft mottling for the band.
float LatticeValue(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ kSeed;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

float ValueNoise(float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = Smoothstep(0, 1, x - fx), ty = Smoothstep(0, 1, y - fy);
  const float top = std::lerp(LatticeValue(ix, iy), LatticeValue(ix + 1, iy), tx);
  const float bottom = std::lerp(LatticeValue(ix, iy + 1), LatticeValue(ix + 1, iy + 1), tx);
  return std::lerp(top, bottom, ty);
}

// Four octaves of value noise, 0..1.
float Clouds(float x, float y) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amplitude * ValueNoise(x, y);
    total += amplitude;
    x *= 2.03f;
    y *= 2.03f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

uint8_t Channel(float x) { return static_cast<uint8_t>(std::min(x, 1.0f) * 255.0f + 0.5f); }

}  // namespace

void BuildStarfield(platform::Engine& /*engine*/, platform::GameObject& slot) { AddPixelFX<StarfieldFX>(slot); }

void StarfieldFX::Awake() {
  PixelFX::Awake();
  rng_.seed(kSeed);
  light_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);
  BuildSky();

  stars_.resize(kStarCount);
  for (Star& star : stars_) PlaceStar(star, Uniform(rng_, kNearZ, kFarZ));

  // The distant stars crowd along the galaxy band, as they do in the sky.
  const float viewRadius = 0.5f * std::hypot(static_cast<float>(width), static_cast<float>(height)) + 2.0f;
  distantStars_.resize(kDistantStarCount);
  for (DistantStar& star : distantStars_) {
    if (Uniform(rng_) < 0.4f) {
      const float along = Uniform(rng_, -viewRadius, viewRadius);
      const float across = kBandHalfWidth * 0.8f * (Uniform(rng_) + Uniform(rng_) - 1.0f);
      star.u = along * std::cos(kBandAngle + std::numbers::pi_v<float> / 2) + across * std::cos(kBandAngle);
      star.v = along * std::sin(kBandAngle + std::numbers::pi_v<float> / 2) + across * std::sin(kBandAngle);
    } else {
      const float radius = viewRadius * std::sqrt(Uniform(rng_));
      const float angle = Uniform(rng_, 0, 2 * std::numbers::pi_v<float>);
      star.u = radius * std::cos(angle);
      star.v = radius * std::sin(angle);
    }
    const float dim = Uniform(rng_);
    star.brightness = 0.07f + 0.45f * dim * dim * dim;
    star.twinklePhase = Uniform(rng_, 0, 2 * std::numbers::pi_v<float>);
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
  const float kind = Uniform(rng_);
  if (kind < 0.7f) {
    star.tint = {0.88f, 0.92f, 1.0f};
  } else if (kind < 0.85f) {
    star.tint = {0.68f, 0.80f, 1.0f};
  } else {
    star.tint = {1.0f, 0.88f, 0.72f};
  }
}

void StarfieldFX::BuildSky() {
  // The gradient: deep blue above, a touch of violet below.
  rowShade_.resize(static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    const float t = static_cast<float>(row) / static_cast<float>(height - 1);
    rowShade_[static_cast<size_t>(row)] = {std::lerp(0.010f, 0.045f, t), std::lerp(0.014f, 0.020f, t),
                                          std::lerp(0.050f, 0.085f, t)};
  }
  // The band covers the view at any roll: a square as wide as the view's diagonal.
  bandSize_ = static_cast<int>(std::ceil(std::hypot(static_cast<float>(width), static_cast<float>(height)))) + 4;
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
      const float dust = 1.0f - 0.6f * std::exp(-lane * lane) * Clouds(along / 30.0f, across / 12.0f + 3.0f) * 1.4f;
      const float intensity = kBandBrightness * (core * mottling * std::max(dust, 0.0f) + halo);
      // A warmer bulge where the galaxy's centre would be.
      const float bulgeAlong = (along + 70.0f) / 110.0f, bulgeAcross = across / 30.0f;
      const float warmth = std::exp(-bulgeAlong * bulgeAlong - bulgeAcross * bulgeAcross);
      band_[static_cast<size_t>(j) * static_cast<size_t>(bandSize_) + static_cast<size_t>(i)] = {
          intensity * std::lerp(0.55f, 1.0f, warmth), intensity * std::lerp(0.45f, 0.82f, warmth),
          intensity * std::lerp(0.95f, 0.72f, warmth)};
    }
  }
}

void StarfieldFX::Advance(double dt) {
  const float step = kCruise * static_cast<float>(dt);
  const float viewRadius = std::hypot(1.0f, static_cast<float>(height) / static_cast<float>(width));
  for (Star& star : stars_) {
    star.z -= step;
    // Out of sight (behind the eye or past the edge of the view): it comes back far away.
    if (star.z < kNearZ || star.x * star.x + star.y * star.y > viewRadius * viewRadius * star.z * star.z) {
      PlaceStar(star, kFarZ - Uniform(rng_, 0, 0.1f));
    }
  }
}

void StarfieldFX::AddDot(float x, float y, float radius, Colour colour, float energy) {
  const auto put = [&](int col, int row, float weight) {
    if (col < 0 || row < 0 || col >= width || row >= height) return;
    float* cell = &light_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3];
    cell[0] += colour.r * weight;
    cell[1] += colour.g * weight;
    cell[2] += colour.b * weight;
  };
  if (radius < kPointRadius) {
    // A point shared between the four pixels around it, so it moves smoothly.
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float left = std::floor(fx), top = std::floor(fy);
    const float tx = fx - left, ty = fy - top;
    const int col = static_cast<int>(left), row = static_cast<int>(top);
    put(col, row, energy * (1 - tx) * (1 - ty));
    put(col + 1, row, energy * tx * (1 - ty));
    put(col, row + 1, energy * (1 - tx) * ty);
    put(col + 1, row + 1, energy * tx * ty);
    return;
  }
  // A soft disc whose light falls to nothing at its rim; `energy` is its peak here.
  const float reach = radius + 0.5f;
  const float inverseReach2 = 1.0f / (reach * reach);
  const int firstCol = static_cast<int>(std::floor(x - reach)), lastCol = static_cast<int>(std::ceil(x + reach));
  const int firstRow = static_cast<int>(std::floor(y - reach)), lastRow = static_cast<int>(std::ceil(y + reach));
  for (int row = firstRow; row <= lastRow; ++row) {
    const float dy = static_cast<float>(row) + 0.5f - y;
    for (int col = firstCol; col <= lastCol; ++col) {
      const float dx = static_cast<float>(col) + 0.5f - x;
      const float falloff = 1.0f - (dx * dx + dy * dy) * inverseReach2;
      if (falloff > 0) put(col, row, energy * falloff * falloff);
    }
  }
}

void StarfieldFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  std::fill(light_.begin(), light_.end(), 0.0f);
  const auto t = static_cast<float>(time);
  const float roll = kRollRate * t + kRollSway * std::sin(kRollSwayRate * t);
  const float cosRoll = std::cos(roll), sinRoll = std::sin(roll);
  const float centreX = 0.5f * static_cast<float>(width), centreY = 0.5f * static_cast<float>(height);
  const float focal = 0.5f * static_cast<float>(width);

  for (const DistantStar& star : distantStars_) {
    const float twinkle = 0.85f + 0.15f * std::sin(1.7f * t + star.twinklePhase);
    AddDot(centreX + star.u * cosRoll - star.v * sinRoll, centreY + star.u * sinRoll + star.v * cosRoll, 0,
           {0.85f, 0.88f, 1.0f}, star.brightness * twinkle);
  }

  // The velocity as seen (view units per real second) sets the streak length.
  const auto velocity = static_cast<float>(kCruise * Pace(CurrentSpeed()));
  const float streakDepth = kStreakPerVelocitySquared * velocity * velocity;
  for (const Star& star : stars_) {
    const float fade = Smoothstep(kFarZ, kFarZ - kFadeInDepth, star.z) * Smoothstep(kNearZ, kFadeOutZ, star.z);
    if (fade <= 0) continue;
    const float brightness = std::min(kBrightnessAtOne / star.z, kMaxBrightness) * fade;
    const float radius = std::min(kRadiusAtOne / star.z, kMaxRadius);
    const auto project = [&](float z, float& sx, float& sy) {
      const float px = star.x / z * focal, py = star.y / z * focal;
      sx = centreX + px * cosRoll - py * sinRoll;
      sy = centreY + px * sinRoll + py * cosRoll;
    };
    float headX, headY, tailX, tailY;
    project(star.z, headX, headY);
    project(std::min(star.z + streakDepth, kFarZ), tailX, tailY);
    const float length = std::hypot(headX - tailX, headY - tailY);
    const Colour tint = star.tint;
    // A point's light is shared, a disc's is a peak: each gets the matching amount.
    const bool point = radius < kPointRadius;
    const float headEnergy = point ? brightness * std::max(radius / kPointRadius, 0.6f) : brightness;
    AddDot(headX, headY, radius, tint, headEnergy);
    if (length < 0.5f) continue;
    // The streak: dots from the tail, fading in towards the head. Each dot carries the
    // light of its share of the line, so a streak is as bright as the star, not brighter.
    const float spacing = point ? 0.8f : std::max(0.8f, 0.6f * radius);
    const int dots = static_cast<int>(length / spacing);
    const float share = point ? spacing : spacing / (1.07f * (radius + 0.5f));
    for (int i = 0; i < dots; ++i) {
      const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(dots);
      AddDot(std::lerp(tailX, headX, f), std::lerp(tailY, headY, f), radius, tint, headEnergy * share * f * f);
    }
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
      const Colour band = band_[static_cast<size_t>(v) * static_cast<size_t>(bandSize_) + static_cast<size_t>(u)];
      *out++ = 0xFF000000u | static_cast<uint32_t>(Channel(shade.b + band.b + light[2])) << 16 |
               static_cast<uint32_t>(Channel(shade.g + band.g + light[1])) << 8 |
               Channel(shade.r + band.r + light[0]);
    }
  }
}

}  // namespace kestrel
