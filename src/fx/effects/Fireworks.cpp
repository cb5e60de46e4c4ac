#include "fx/effects/Fireworks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/GameObject.h"

namespace kestrel {

namespace {

constexpr uint32_t kSeed = 0xF12E3057u;
constexpr float kTau = 2 * std::numbers::pi_v<float>;

// The pools never grow past these: a spark or rocket that finds them full is not made.
constexpr size_t kMaxSparks = 6000;
constexpr size_t kMaxRockets = 24;

// FX seconds between launches, from speed 1 to speed 10 (the pace speeds them up again).
constexpr float kSlowLaunchInterval = 1.7f;
constexpr float kBriskLaunchInterval = 0.85f;
constexpr float kSalvoChance = 0.15f;

// Rockets: pixels per FX second squared, and where in the sky they may burst (shares of
// the height from the top).
constexpr float kRocketGravity = 120.0f;
constexpr float kHighestBurst = 0.14f;
constexpr float kLowestBurst = 0.46f;
constexpr float kRocketSparksPerSecond = 45.0f;

// Bursts: the spread speed in pixels per FX second. With a drag of about 1.6 a spark
// travels speed / drag, so a burst is some 120 pixels across: its sparks and trails light
// well under 5% of the sky.
constexpr float kBurstSpeed = 105.0f;
// A spark's light rises over this many FX seconds rather than switching on, and falls
// smoothly to nothing at the end of its life.
constexpr float kSparkRise = 0.2f;
// The trail fades by 1/e in this many FX seconds.
constexpr float kTrailFade = 0.3f;
// Light laid into the trail per pixel travelled, and the extra light of a spark's head.
constexpr float kTrailLight = 0.55f;
constexpr float kHeadLight = 1.5f;

struct Palette {
  std::array<float, 3> main, accent;
};
constexpr Palette kPalettes[] = {
    {{1.00f, 0.72f, 0.32f}, {1.00f, 0.88f, 0.60f}},  // gold
    {{1.00f, 0.26f, 0.30f}, {1.00f, 0.85f, 0.82f}},  // crimson and white
    {{0.35f, 0.55f, 1.00f}, {0.85f, 0.90f, 1.00f}},  // blue and silver
    {{0.35f, 1.00f, 0.50f}, {1.00f, 0.80f, 0.35f}},  // green and gold
    {{0.75f, 0.42f, 1.00f}, {1.00f, 0.52f, 0.80f}},  // violet and pink
    {{0.30f, 0.88f, 1.00f}, {0.92f, 1.00f, 1.00f}},  // cyan and white
    {{1.00f, 0.52f, 0.18f}, {1.00f, 0.32f, 0.22f}},  // orange and red
};
constexpr int kPaletteCount = static_cast<int>(std::size(kPalettes));
constexpr std::array<float, 3> kWillowGold = {1.0f, 0.66f, 0.28f};
constexpr std::array<float, 3> kRocketGlow = {1.0f, 0.70f, 0.40f};

float Uniform(std::mt19937& rng) { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }
float Uniform(std::mt19937& rng, float lo, float hi) { return lo + (hi - lo) * Uniform(rng); }

float Smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

uint32_t Pack(float r, float g, float b) {
  const auto byte = [](float x) { return static_cast<uint32_t>(std::min(x, 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

}  // namespace

void BuildFireworks(platform::Engine& /*engine*/, platform::GameObject& slot) { AddPixelFX<FireworksFX>(slot); }

size_t FireworksFX::SparkCapacity() { return kMaxSparks; }

void FireworksFX::Awake() {
  PixelFX::Awake();
  rng_.seed(kSeed);
  sparks_.clear();
  sparks_.reserve(kMaxSparks);
  rockets_.clear();
  rockets_.reserve(kMaxRockets);
  trail_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);
  BuildSky();
  // The first rocket goes up almost at once.
  untilLaunch_ = 0.3f;
}

void FireworksFX::BuildSky() {
  const auto pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  sky_.assign(pixelCount * 3, 0.0f);
  openSky_.assign(pixelCount, 1.0f);
  // Night blue overhead deepening to a violet haze over the city, warmed by its lights.
  for (int row = 0; row < height; ++row) {
    const float t = static_cast<float>(row) / static_cast<float>(height - 1);
    const float haze = Smoothstep(0.55f, 1.0f, t);
    const float r = std::lerp(0.004f, 0.030f, t) + 0.060f * haze * haze;
    const float g = std::lerp(0.006f, 0.026f, t) + 0.030f * haze * haze;
    const float b = std::lerp(0.026f, 0.085f, t) + 0.020f * haze * haze;
    for (int col = 0; col < width; ++col) {
      float* p = &sky_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3];
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  // A few faint stars high up.
  for (int i = 0; i < 110; ++i) {
    const auto col = static_cast<size_t>(Uniform(rng_, 0, static_cast<float>(width) - 1));
    const auto row = static_cast<size_t>(Uniform(rng_, 0, 0.55f * static_cast<float>(height)));
    const float light = Uniform(rng_, 0.03f, 0.13f);
    float* p = &sky_[(row * static_cast<size_t>(width) + col) * 3];
    p[0] += light * 0.9f, p[1] += light * 0.92f, p[2] += light;
  }
  // The skyline: blocks of varied width and height, a few towers, lit windows here and there.
  for (int left = -4; left < width;) {
    const int blockWidth = static_cast<int>(Uniform(rng_, 9, 30));
    const bool tower = Uniform(rng_) < 0.15f;
    const int blockHeight = static_cast<int>(tower ? Uniform(rng_, 90, 125) : Uniform(rng_, 28, 80));
    const int top = height - blockHeight;
    const float shade = Uniform(rng_, 0.006f, 0.016f);
    for (int col = std::max(left, 0); col < std::min(left + blockWidth, width); ++col) {
      for (int row = top; row < height; ++row) {
        const size_t index = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
        float* p = &sky_[index * 3];
        p[0] = shade, p[1] = shade, p[2] = shade * 1.8f;
        openSky_[index] = 0.0f;
      }
    }
    if (tower) {
      // An antenna with a dim red light on top.
      const int mast = left + blockWidth / 2;
      for (int row = top - 12; row < top; ++row) {
        if (mast < 0 || mast >= width || row < 0) continue;
        const size_t index = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(mast);
        float* p = &sky_[index * 3];
        p[0] = 0.02f, p[1] = 0.02f, p[2] = 0.035f;
        openSky_[index] = 0.0f;
      }
      if (mast >= 0 && mast < width && top - 13 >= 0) {
        float* p = &sky_[(static_cast<size_t>(top - 13) * static_cast<size_t>(width) + static_cast<size_t>(mast)) * 3];
        p[0] = 0.45f, p[1] = 0.05f, p[2] = 0.04f;
      }
    }
    for (int row = top + 4; row < height - 3; row += 5) {
      for (int col = left + 2; col < left + blockWidth - 2; col += 4) {
        if (col < 0 || col + 1 >= width || Uniform(rng_) > 0.16f) continue;
        const float glow = Uniform(rng_, 0.10f, 0.30f);
        const bool cool = Uniform(rng_) < 0.2f;
        for (int dx = 0; dx < 2; ++dx) {
          float* p = &sky_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col + dx)) * 3];
          p[0] = glow * (cool ? 0.6f : 1.0f), p[1] = glow * (cool ? 0.7f : 0.72f), p[2] = glow * (cool ? 0.8f : 0.35f);
        }
      }
    }
    left += blockWidth;
  }
}

void FireworksFX::Launch(float x) {
  if (rockets_.size() >= kMaxRockets) return;
  const float h = static_cast<float>(height);
  const float rise = h - h * Uniform(rng_, kHighestBurst, kLowestBurst);
  const float launchSpeed = std::sqrt(2.0f * kRocketGravity * rise);
  Rocket rocket{};
  rocket.x = x;
  rocket.y = h + 4.0f;
  rocket.vx = Uniform(rng_, -10.0f, 10.0f);
  rocket.vy = -launchSpeed;
  rocket.paintedX = rocket.x;
  rocket.paintedY = rocket.y;
  // It bursts a little before the top of its climb, still moving.
  rocket.fuse = launchSpeed / kRocketGravity * Uniform(rng_, 0.86f, 0.95f);
  rocket.palette = static_cast<int>(Uniform(rng_) * kPaletteCount) % kPaletteCount;
  const float shape = Uniform(rng_);
  rocket.shape = shape < 0.4f ? BurstShape::kPeony
                 : shape < 0.6f ? BurstShape::kRing
                 : shape < 0.8f ? BurstShape::kWillow
                                : BurstShape::kTwoTone;
  rocket.size = Uniform(rng_, 0.8f, 1.15f);
  rockets_.push_back(rocket);
}

void FireworksFX::AddSpark(const Spark& spark) {
  if (sparks_.size() < kMaxSparks) sparks_.push_back(spark);
}

void FireworksFX::Burst(const Rocket& rocket) {
  const Palette& palette = kPalettes[rocket.palette];
  const auto colourOf = [](const std::array<float, 3>& c) { return Colour{c[0], c[1], c[2]}; };
  const float speed = kBurstSpeed * rocket.size;
  Spark spark{};
  spark.x = spark.paintedX = rocket.x;
  spark.y = spark.paintedY = rocket.y;
  // Rings are tilted circles: squashed and turned at random.
  const float tilt = Uniform(rng_, 0.3f, 1.0f), turn = Uniform(rng_, 0, kTau);
  const float turnCos = std::cos(turn), turnSin = std::sin(turn);
  const int count = rocket.shape == BurstShape::kRing ? 90 : rocket.shape == BurstShape::kWillow ? 120 : 150;
  for (int i = 0; i < count; ++i) {
    float dx, dy;
    if (rocket.shape == BurstShape::kRing) {
      const float angle = kTau * (static_cast<float>(i) + Uniform(rng_, -0.2f, 0.2f)) / static_cast<float>(count);
      const float rx = std::cos(angle), ry = std::sin(angle) * tilt;
      dx = rx * turnCos - ry * turnSin;
      dy = rx * turnSin + ry * turnCos;
      dx *= Uniform(rng_, 0.97f, 1.03f);
      dy *= Uniform(rng_, 0.97f, 1.03f);
    } else {
      // A direction on a sphere seen from the side: the burst looks round and full.
      const float z = Uniform(rng_, -1.0f, 1.0f), angle = Uniform(rng_, 0, kTau);
      const float across = std::sqrt(1.0f - z * z) * Uniform(rng_, 0.9f, 1.04f);
      dx = across * std::cos(angle);
      dy = across * std::sin(angle);
    }
    spark.vx = rocket.vx * 0.3f + dx * speed;
    spark.vy = rocket.vy * 0.3f + dy * speed;
    spark.age = 0;
    spark.drag = 1.6f;
    spark.gravity = 22.0f;
    spark.life = Uniform(rng_, 1.5f, 2.1f);
    spark.brightness = 1.0f;
    spark.colour = colourOf(Uniform(rng_) < 0.25f ? palette.accent : palette.main);
    switch (rocket.shape) {
      case BurstShape::kPeony:
      case BurstShape::kRing:
        break;
      case BurstShape::kWillow:
        // Slow, heavy, long-lived gold that droops.
        spark.vx *= 0.8f, spark.vy *= 0.8f;
        spark.drag = 1.1f;
        spark.gravity = 16.0f;
        spark.life = Uniform(rng_, 2.6f, 3.4f);
        spark.brightness = 0.65f;
        spark.colour = colourOf(kWillowGold);
        break;
      case BurstShape::kTwoTone:
        // An inner sphere of the accent colour inside the main one.
        if (i % 2 == 0) {
          spark.vx = rocket.vx * 0.3f + dx * speed * 0.5f;
          spark.vy = rocket.vy * 0.3f + dy * speed * 0.5f;
          spark.colour = colourOf(palette.accent);
        } else {
          spark.colour = colourOf(palette.main);
        }
        break;
    }
    AddSpark(spark);
  }
}

void FireworksFX::Advance(double dt) {
  // A long stall in the frame clock must not throw sparks across the sky.
  const float step = std::min(static_cast<float>(dt), 0.1f);
  untilLaunch_ -= step;
  if (untilLaunch_ <= 0) {
    const float w = static_cast<float>(width);
    const float x = Uniform(rng_, 0.15f * w, 0.85f * w);
    Launch(x);
    if (Uniform(rng_) < kSalvoChance) Launch(x < 0.5f * w ? x + 0.35f * w : x - 0.35f * w);
    const float brisk = static_cast<float>(std::clamp(CurrentSpeed(), 1, 10) - 1) / 9.0f;
    untilLaunch_ = std::lerp(kSlowLaunchInterval, kBriskLaunchInterval, brisk) * Uniform(rng_, 0.6f, 1.4f);
  }

  for (size_t i = 0; i < rockets_.size();) {
    Rocket& rocket = rockets_[i];
    rocket.vy += kRocketGravity * step;
    rocket.x += rocket.vx * step;
    rocket.y += rocket.vy * step;
    rocket.fuse -= step;
    rocket.sparkBudget += kRocketSparksPerSecond * step;
    for (; rocket.sparkBudget >= 1; rocket.sparkBudget -= 1) {
      Spark spark{};
      spark.x = spark.paintedX = rocket.x;
      spark.y = spark.paintedY = rocket.y;
      spark.vx = Uniform(rng_, -12.0f, 12.0f);
      spark.vy = rocket.vy * 0.1f + Uniform(rng_, 5.0f, 25.0f);
      spark.life = Uniform(rng_, 0.3f, 0.6f);
      spark.drag = 3.0f;
      spark.gravity = 30.0f;
      spark.brightness = 0.45f;
      spark.colour = {kRocketGlow[0], kRocketGlow[1], kRocketGlow[2]};
      AddSpark(spark);
    }
    if (rocket.fuse <= 0) {
      Burst(rocket);
      rocket = rockets_.back();
      rockets_.pop_back();
    } else {
      ++i;
    }
  }

  for (size_t i = 0; i < sparks_.size();) {
    Spark& spark = sparks_[i];
    spark.age += step;
    if (spark.age >= spark.life) {
      spark = sparks_.back();
      sparks_.pop_back();
      continue;
    }
    const float slowing = 1.0f / (1.0f + spark.drag * step);
    spark.vx *= slowing;
    spark.vy = spark.vy * slowing + spark.gravity * step;
    spark.x += spark.vx * step;
    spark.y += spark.vy * step;
    ++i;
  }
}

void FireworksFX::AddTrail(float x0, float y0, float x1, float y1, Colour colour) {
  const float length = std::hypot(x1 - x0, y1 - y0);
  if (length <= 0) return;
  // Dots at most 0.7 pixels apart, each carrying the light of its piece of the line, so a
  // trail is as bright however often it is painted.
  const int dots = static_cast<int>(std::ceil(length / 0.7f));
  const float share = kTrailLight * length / static_cast<float>(dots);
  for (int i = 0; i < dots; ++i) {
    const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(dots);
    const float fx = std::lerp(x0, x1, f) - 0.5f, fy = std::lerp(y0, y1, f) - 0.5f;
    const float left = std::floor(fx), top = std::floor(fy);
    const float tx = fx - left, ty = fy - top;
    const int col = static_cast<int>(left), row = static_cast<int>(top);
    if (col < 0 || row < 0 || col + 1 >= width || row + 1 >= height) continue;
    float* p = &trail_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3];
    float* below = p + static_cast<size_t>(width) * 3;
    const float weights[4] = {(1 - tx) * (1 - ty) * share, tx * (1 - ty) * share, (1 - tx) * ty * share, tx * ty * share};
    float* cells[4] = {p, p + 3, below, below + 3};
    for (int k = 0; k < 4; ++k) {
      cells[k][0] += colour.r * weights[k];
      cells[k][1] += colour.g * weights[k];
      cells[k][2] += colour.b * weights[k];
    }
  }
}

void FireworksFX::Paint(uint32_t* out, double /*time*/, double sinceLastPaint) {
  const auto fade = static_cast<float>(std::exp(-sinceLastPaint / kTrailFade));
  for (float& light : trail_) light *= fade;

  // How bright a spark is now, with its colour cooling towards red as it dies.
  const auto glowOf = [](const Spark& spark) {
    const float left = 1.0f - spark.age / spark.life;
    const float light = spark.brightness * Smoothstep(0, kSparkRise, spark.age) * left * left;
    return Colour{spark.colour.r * light, spark.colour.g * light * (0.55f + 0.45f * left),
                  spark.colour.b * light * (0.35f + 0.65f * left)};
  };
  for (Spark& spark : sparks_) {
    AddTrail(spark.paintedX, spark.paintedY, spark.x, spark.y, glowOf(spark));
    spark.paintedX = spark.x;
    spark.paintedY = spark.y;
  }
  for (Rocket& rocket : rockets_) {
    AddTrail(rocket.paintedX, rocket.paintedY, rocket.x, rocket.y,
             {kRocketGlow[0] * 0.6f, kRocketGlow[1] * 0.6f, kRocketGlow[2] * 0.6f});
    rocket.paintedX = rocket.x;
    rocket.paintedY = rocket.y;
  }

  const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixelCount; ++i) {
    const float open = openSky_[i];
    const float* s = &sky_[i * 3];
    const float* t = &trail_[i * 3];
    out[i] = Pack(s[0] + t[0] * open, s[1] + t[1] * open, s[2] + t[2] * open);
  }

  // The heads of the sparks: points of light over their trails, shared between the four
  // pixels around them so they glide.
  const auto addLight = [&](int col, int row, Colour c, float weight) {
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
    const float w = weight * openSky_[index];
    if (w <= 0) return;
    const uint32_t p = out[index];
    const float r = static_cast<float>(p & 0xFFu) / 255.0f, g = static_cast<float>(p >> 8 & 0xFFu) / 255.0f,
                b = static_cast<float>(p >> 16 & 0xFFu) / 255.0f;
    out[index] = Pack(r + c.r * w, g + c.g * w, b + c.b * w);
  };
  for (const Spark& spark : sparks_) {
    const float fx = spark.x - 0.5f, fy = spark.y - 0.5f;
    const float left = std::floor(fx), top = std::floor(fy);
    const int col = static_cast<int>(left), row = static_cast<int>(top);
    if (col < 0 || row < 0 || col + 1 >= width || row + 1 >= height) continue;
    const float tx = fx - left, ty = fy - top;
    const Colour glow = glowOf(spark);
    addLight(col, row, glow, kHeadLight * (1 - tx) * (1 - ty));
    addLight(col + 1, row, glow, kHeadLight * tx * (1 - ty));
    addLight(col, row + 1, glow, kHeadLight * (1 - tx) * ty);
    addLight(col + 1, row + 1, glow, kHeadLight * tx * ty);
  }
}

}  // namespace kestrel
