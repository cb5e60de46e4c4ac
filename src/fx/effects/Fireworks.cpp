// Fireworks: rockets rise from behind a dark city skyline and burst into sparks that fall
// under gravity, slow in the air and fade leaving glowing trails, each burst in a palette of
// its own (peonies, rings, two-tone spheres, golden willows, crackling glitter), against a
// night-sky gradient; each burst leaves a faint puff of smoke that drifts off on the wind.
// The show opens with a burst already blooming and keeps two to four in the air, staggered.
// Bursts stay small against the sky, and every spark fades in and out smoothly: the sky
// itself never lights up. Speed sets how often rockets go up and the pace of the whole show.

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
#include "fx/effects/kit/Noise.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"

namespace kestrel {

namespace {

class FireworksFX : public platform::ComponentOf<FireworksFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "FireworksFX";

  void Awake() override;

  // The sparks and rockets in the air now, both reclaimed when they burn out, and the most
  // of each it keeps at once (past that, new ones are not made).
  std::vector<FxCount> Counts() const override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  enum class BurstShape : uint8_t { kPeony, kRing, kWillow, kTwoTone, kGlitter };
  // Positions in pixels of the painted texture, y down; velocities in pixels per FX second.
  struct Spark {
    float x, y, vx, vy;
    float paintedX, paintedY;  // where the last paint left it: its trail runs from there
    float age, life;
    float drag, gravity;
    float brightness;
    float glitter;       // embers it sheds per FX second (0 for most)
    float twinklePhase;  // embers flicker; a negative phase is a steady spark
    Colour colour;
  };
  // The smoke a burst leaves: a soft, noisy cloud that swells, drifts and thins out.
  struct Puff {
    float x, y, radius, age;
    int noiseLeft, noiseTop;  // where in the noise tile its wisps come from
    Colour tint;              // the burst's colour, lighting it from within at first
  };
  struct Rocket {
    float x, y, vx, vy;
    float paintedX, paintedY;
    float fuse;         // FX seconds until it bursts
    float sparkBudget;  // sparks owed to its trail, spent whole
    int palette;
    BurstShape shape;
    float size;  // the burst's spread, as a share of the usual
  };

  void BuildSky();
  // Sends up a rocket from below `x`. With `burstIn` above zero it is already on its way
  // and bursts that many FX seconds from now (the opening of the show).
  void Launch(float x, float burstIn = 0);
  void Burst(const Rocket& rocket);
  void AddSpark(const Spark& spark);
  // Lays a line of light from (x0, y0) to (x1, y1) into the trail buffer, the start of it
  // already dimmed by `fading` trail fades (the time since the last paint).
  void AddTrail(float x0, float y0, float x1, float y1, Colour colour, float fading);
  void PaintSmoke();

  std::mt19937 rng_;
  std::vector<Spark> sparks_;
  std::vector<Rocket> rockets_;
  std::vector<Puff> puffs_;
  float untilLaunch_ = 0;
  std::vector<float> sky_;      // r, g, b per pixel: the sky and the skyline
  std::vector<float> openSky_;  // per pixel: 1 where the sky shows, 0 behind a building
  std::vector<float> trail_;    // r, g, b per pixel: the fading trails
  std::vector<float> haze_;     // r, g, b per pixel: the smoke, painted afresh each time
  std::vector<float> noise_;    // a square tile of soft noise that shapes the smoke
};

constexpr uint32_t kSeed = 0xF12E3057u;

// The pools never grow past these: a spark, rocket or puff that finds them full is not made.
constexpr size_t kMaxSparks = 12000;
constexpr size_t kMaxRockets = 24;
constexpr size_t kMaxPuffs = 32;

// FX seconds between launches, from speed 1 to speed 10 (the pace speeds them up again),
// each stretched or shortened a little at random. A burst glows for some two FX seconds, so
// two to four are in the air at once, whatever the speed.
constexpr float kSlowLaunchInterval = 0.85f;
constexpr float kBriskLaunchInterval = 0.6f;
constexpr float kLaunchJitter = 0.25f;
constexpr float kSalvoChance = 0.12f;
// The opening: rockets already on their way, bursting this many FX seconds after the start,
// so that the first blooms at once and the others follow until the launches catch up.
constexpr float kOpeningBursts[] = {0.25f, 0.9f, 1.55f, 2.2f};
constexpr float kFirstLaunch = 0.2f;

// Rockets: pixels per FX second squared, and where in the sky they may burst (shares of
// the height from the top).
constexpr float kRocketGravity = 120.0f;
constexpr float kHighestBurst = 0.14f;
constexpr float kLowestBurst = 0.50f;
constexpr float kRocketSparksPerSecond = 45.0f;
// A rocket is a bright head with a short, faint tail: its trail is laid dimmer than a
// spark's, so it fades from sight sooner.
constexpr float kRocketHead = 0.8f;
constexpr float kRocketTrail = 0.3f;

// Bursts: the spread speed in pixels per FX second. With a drag of about 1.6 a spark
// travels speed / drag, so a burst is 80 to 130 pixels across: its sparks and trails light
// a few percent of the sky, and three or four of them together well under a fifth.
constexpr float kBurstSpeed = 105.0f;
constexpr float kSmallestBurst = 0.62f;
constexpr float kLargestBurst = 1.05f;
// A spark's light rises over this many FX seconds rather than switching on, and falls
// smoothly to nothing at the end of its life.
constexpr float kSparkRise = 0.2f;
// The trail fades by 1/e in this many FX seconds.
constexpr float kTrailFade = 0.3f;
// Trail light older than this many fades (under 1%) is not laid at all.
constexpr float kFaintest = 4.6f;
// Light laid into the trail per pixel travelled, and the extra light of a spark's head.
constexpr float kTrailLight = 0.55f;
constexpr float kHeadLight = 1.5f;
// Glitter: embers shed per FX second by each spark of a glitter burst (and, fewer, of a
// willow), and how fast an ember flickers, in radians per FX second.
constexpr float kGlitterEmbers = 14.0f;
constexpr float kWillowEmbers = 4.0f;
constexpr float kEmberTwinkle = 38.0f;

// Smoke: a puff as wide as most of its burst, swelling and drifting downwind while it
// thins out over its life; its density peaks after about a second and stays faint.
constexpr float kSmokeLife = 9.0f;
constexpr float kSmokeBuild = 1.2f;
constexpr float kSmokeDensity = 0.18f;
constexpr float kSmokeStartRadius = 0.7f;  // of the burst's reach
constexpr float kSmokeSwell = 3.0f;        // pixels per FX second
constexpr float kWind = 5.0f;              // pixels per FX second, to the right
constexpr float kSmokeRise = 1.5f;         // pixels per FX second, upwards
constexpr float kMaxSmokeRadius = 80.0f;
// Smoke is painted at half the resolution: it is soft, and that quarters its cost.
constexpr int kSmokeScale = 2;
constexpr int kNoiseSize = 256;
constexpr Colour kSmokeGrey = {0.50f, 0.47f, 0.62f};

struct Palette {
  Colour main, accent;
};
constexpr Palette kPalettes[] = {
    {{1.00f, 0.72f, 0.32f}, {1.00f, 0.88f, 0.60f}},  // gold
    {{1.00f, 0.26f, 0.22f}, {1.00f, 0.80f, 0.40f}},  // crimson and gold
    {{0.35f, 1.00f, 0.50f}, {1.00f, 0.85f, 0.40f}},  // emerald and gold
    {{0.75f, 0.42f, 1.00f}, {1.00f, 0.52f, 0.80f}},  // violet and pink
    {{0.30f, 0.88f, 1.00f}, {0.92f, 1.00f, 1.00f}},  // cyan and white
    {{1.00f, 0.52f, 0.18f}, {1.00f, 0.32f, 0.22f}},  // orange and red
    {{0.38f, 0.52f, 1.00f}, {0.86f, 0.90f, 1.00f}},  // royal blue and silver
    {{1.00f, 0.36f, 0.74f}, {0.42f, 0.90f, 1.00f}},  // magenta and cyan
    {{0.72f, 1.00f, 0.36f}, {1.00f, 1.00f, 0.88f}},  // lime and white
    {{1.00f, 0.55f, 0.62f}, {0.70f, 0.52f, 1.00f}},  // rose and violet
};
constexpr int kPaletteCount = static_cast<int>(std::size(kPalettes));
constexpr Colour kWillowGold = {1.0f, 0.66f, 0.28f};
constexpr Colour kEmberWhite = {1.0f, 0.93f, 0.74f};
constexpr Colour kRocketGlow = {1.0f, 0.70f, 0.40f};

// A smooth value-noise tile, 0..1: two octaves of a lattice hash, smoothly interpolated.
std::vector<float> NoiseTile(uint32_t seed) {
  const auto valueNoise = [seed](float x, float y) { return LatticeNoise(x, y, seed); };
  std::vector<float> tile(static_cast<size_t>(kNoiseSize) * kNoiseSize);
  for (int y = 0; y < kNoiseSize; ++y) {
    for (int x = 0; x < kNoiseSize; ++x) {
      const float u = static_cast<float>(x) / 14.0f, v = static_cast<float>(y) / 14.0f;
      tile[static_cast<size_t>(y) * kNoiseSize + static_cast<size_t>(x)] =
          (2.0f * valueNoise(u, v) + valueNoise(2.1f * u + 5.0f, 2.1f * v)) / 3.0f;
    }
  }
  return tile;
}

}  // namespace

std::vector<FxCount> FireworksFX::Counts() const {
  return {{"sparks", sparks_.size(), kMaxSparks}, {"rockets", rockets_.size(), kMaxRockets}};
}

void FireworksFX::Awake() {
  PixelFX::Awake();
  rng_.seed(kSeed);
  sparks_.clear();
  sparks_.reserve(kMaxSparks);
  rockets_.clear();
  rockets_.reserve(kMaxRockets);
  puffs_.clear();
  puffs_.reserve(kMaxPuffs);
  trail_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);
  haze_.assign(
      static_cast<size_t>(width / kSmokeScale) * static_cast<size_t>(height / kSmokeScale) * 3,
      0.0f);
  noise_ = NoiseTile(kSeed);
  BuildSky();
  // The opening rockets, spread across the sky so they do not pile up.
  const float w = static_cast<float>(width);
  float lane = Uniform(rng_);
  for (const float burstIn : kOpeningBursts) {
    lane = std::fmod(lane + Uniform(rng_, 0.3f, 0.5f), 1.0f);
    Launch(std::lerp(0.18f * w, 0.82f * w, lane), burstIn);
  }
  untilLaunch_ = kFirstLaunch;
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
      float* p =
          &sky_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) *
                3];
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
    const int blockHeight =
        static_cast<int>(tower ? Uniform(rng_, 90, 125) : Uniform(rng_, 28, 80));
    const int top = height - blockHeight;
    const float shade = Uniform(rng_, 0.006f, 0.016f);
    for (int col = std::max(left, 0); col < std::min(left + blockWidth, width); ++col) {
      for (int row = top; row < height; ++row) {
        const size_t index =
            static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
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
        const size_t index =
            static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(mast);
        float* p = &sky_[index * 3];
        p[0] = 0.02f, p[1] = 0.02f, p[2] = 0.035f;
        openSky_[index] = 0.0f;
      }
      if (mast >= 0 && mast < width && top - 13 >= 0) {
        float* p = &sky_[(static_cast<size_t>(top - 13) * static_cast<size_t>(width) +
                          static_cast<size_t>(mast)) *
                         3];
        p[0] = 0.45f, p[1] = 0.05f, p[2] = 0.04f;
      }
    }
    for (int row = top + 4; row < height - 3; row += 5) {
      for (int col = left + 2; col < left + blockWidth - 2; col += 4) {
        if (col < 0 || col + 1 >= width || Uniform(rng_) > 0.16f) continue;
        const float glow = Uniform(rng_, 0.10f, 0.30f);
        const bool cool = Uniform(rng_) < 0.2f;
        for (int dx = 0; dx < 2; ++dx) {
          float* p = &sky_[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                            static_cast<size_t>(col + dx)) *
                           3];
          p[0] = glow * (cool ? 0.6f : 1.0f), p[1] = glow * (cool ? 0.7f : 0.72f),
          p[2] = glow * (cool ? 0.8f : 0.35f);
        }
      }
    }
    left += blockWidth;
  }
}

void FireworksFX::Launch(float x, float burstIn) {
  if (rockets_.size() >= kMaxRockets) return;
  const float h = static_cast<float>(height);
  const float rise = h - h * Uniform(rng_, kHighestBurst, kLowestBurst);
  const float launchSpeed = std::sqrt(2.0f * kRocketGravity * rise);
  Rocket rocket{};
  rocket.x = x;
  rocket.y = h + 4.0f;
  rocket.vx = Uniform(rng_, -10.0f, 10.0f);
  rocket.vy = -launchSpeed;
  // It bursts a little before the top of its climb, still moving.
  rocket.fuse = launchSpeed / kRocketGravity * Uniform(rng_, 0.86f, 0.95f);
  if (burstIn > 0 && burstIn < rocket.fuse) {
    const float flown = rocket.fuse - burstIn;
    rocket.x += rocket.vx * flown;
    rocket.y += rocket.vy * flown + 0.5f * kRocketGravity * flown * flown;
    rocket.vy += kRocketGravity * flown;
    rocket.fuse = burstIn;
  }
  rocket.paintedX = rocket.x;
  rocket.paintedY = rocket.y;
  rocket.palette = static_cast<int>(Uniform(rng_) * kPaletteCount) % kPaletteCount;
  const float shape = Uniform(rng_);
  rocket.shape = shape < 0.30f   ? BurstShape::kPeony
                 : shape < 0.45f ? BurstShape::kRing
                 : shape < 0.62f ? BurstShape::kWillow
                 : shape < 0.80f ? BurstShape::kTwoTone
                                 : BurstShape::kGlitter;
  rocket.size = Uniform(rng_, kSmallestBurst, kLargestBurst);
  rockets_.push_back(rocket);
}

void FireworksFX::AddSpark(const Spark& spark) {
  if (sparks_.size() < kMaxSparks) sparks_.push_back(spark);
}

void FireworksFX::Burst(const Rocket& rocket) {
  const Palette& palette = kPalettes[rocket.palette];
  const float speed = kBurstSpeed * rocket.size;
  Spark spark{};
  spark.x = spark.paintedX = rocket.x;
  spark.y = spark.paintedY = rocket.y;
  spark.twinklePhase = -1;
  // Rings are tilted circles: squashed and turned at random.
  const float tilt = Uniform(rng_, 0.3f, 1.0f), turn = Uniform(rng_, 0, kTau);
  const float turnCos = std::cos(turn), turnSin = std::sin(turn);
  int count = 150;
  if (rocket.shape == BurstShape::kRing) count = 90;
  if (rocket.shape == BurstShape::kWillow) count = 120;
  if (rocket.shape == BurstShape::kGlitter) count = 110;
  for (int i = 0; i < count; ++i) {
    float dx, dy;
    if (rocket.shape == BurstShape::kRing) {
      const float angle =
          kTau * (static_cast<float>(i) + Uniform(rng_, -0.2f, 0.2f)) / static_cast<float>(count);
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
    spark.life = Uniform(rng_, 1.6f, 2.3f);
    spark.brightness = 1.0f;
    spark.glitter = 0;
    spark.colour = Uniform(rng_) < 0.25f ? palette.accent : palette.main;
    switch (rocket.shape) {
      case BurstShape::kPeony:
      case BurstShape::kRing:
        break;
      case BurstShape::kWillow:
        // Slow, heavy, long-lived gold that droops, shedding a few embers.
        spark.vx *= 0.8f, spark.vy *= 0.8f;
        spark.drag = 1.1f;
        spark.gravity = 16.0f;
        spark.life = Uniform(rng_, 2.6f, 3.4f);
        spark.brightness = 0.65f;
        spark.glitter = kWillowEmbers;
        spark.colour = kWillowGold;
        break;
      case BurstShape::kTwoTone:
        // An inner sphere of the accent colour inside the main one.
        if (i % 2 == 0) {
          spark.vx = rocket.vx * 0.3f + dx * speed * 0.5f;
          spark.vy = rocket.vy * 0.3f + dy * speed * 0.5f;
          spark.colour = palette.accent;
        } else {
          spark.colour = palette.main;
        }
        break;
      case BurstShape::kGlitter:
        // Dimmer sparks of the main colour that leave a crackling wake of white-gold embers.
        spark.brightness = 0.7f;
        spark.glitter = kGlitterEmbers;
        spark.colour = palette.main;
        break;
    }
    AddSpark(spark);
  }
  if (puffs_.size() < kMaxPuffs) {
    Puff puff{};
    puff.x = rocket.x;
    puff.y = rocket.y;
    puff.radius = kSmokeStartRadius * speed / 1.6f;
    const int noiseRoom = kNoiseSize - 2 * static_cast<int>(kMaxSmokeRadius / kSmokeScale) - 2;
    puff.noiseLeft = static_cast<int>(Uniform(rng_) * static_cast<float>(noiseRoom));
    puff.noiseTop = static_cast<int>(Uniform(rng_) * static_cast<float>(noiseRoom));
    puff.tint = palette.main;
    puffs_.push_back(puff);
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
    const float brisk = static_cast<float>(std::clamp(speed(), 1, 10) - 1) / 9.0f;
    untilLaunch_ = std::lerp(kSlowLaunchInterval, kBriskLaunchInterval, brisk) *
                   Uniform(rng_, 1.0f - kLaunchJitter, 1.0f + kLaunchJitter);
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
      spark.life = Uniform(rng_, 0.2f, 0.4f);
      spark.drag = 3.0f;
      spark.gravity = 30.0f;
      spark.brightness = 0.45f;
      spark.twinklePhase = -1;
      spark.colour = kRocketGlow;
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

  // Embers join the end of the pool while it is walked, so it is walked by index up to the
  // sparks there were at the start (an ember swapped into a burnt-out spark's place may
  // move a step early, which does not show).
  const size_t sparksBefore = sparks_.size();
  for (size_t i = 0; i < std::min(sparksBefore, sparks_.size());) {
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
    // Embers come after the first flare, while the spark still burns.
    if (spark.glitter > 0 && spark.age > 0.3f * spark.life &&
        Uniform(rng_) < spark.glitter * step) {
      Spark ember{};
      ember.x = ember.paintedX = spark.x;
      ember.y = ember.paintedY = spark.y;
      ember.vx = spark.vx * 0.1f;
      ember.vy = spark.vy * 0.1f;
      ember.life = Uniform(rng_, 0.25f, 0.55f);
      ember.drag = 3.0f;
      ember.gravity = 12.0f;
      ember.brightness = 0.9f;
      ember.twinklePhase = Uniform(rng_, 0, kTau);
      ember.colour = kEmberWhite;
      AddSpark(ember);
    }
    ++i;
  }

  for (size_t i = 0; i < puffs_.size();) {
    Puff& puff = puffs_[i];
    puff.age += step;
    if (puff.age >= kSmokeLife) {
      puff = puffs_.back();
      puffs_.pop_back();
      continue;
    }
    puff.x += kWind * step;
    puff.y -= kSmokeRise * step;
    puff.radius = std::min(puff.radius + kSmokeSwell * step, kMaxSmokeRadius);
    ++i;
  }
}

void FireworksFX::AddTrail(float x0, float y0, float x1, float y1, Colour colour, float fading) {
  const float length = std::hypot(x1 - x0, y1 - y0);
  if (length <= 0) return;
  // Dots at most 0.7 pixels apart, each carrying the light of its piece of the line, so a
  // trail is as bright however often it is painted.
  const int dots = static_cast<int>(std::ceil(length / 0.7f));
  const float share = kTrailLight * length / static_cast<float>(dots);
  // The start of the line was passed `fading` trail fades ago and has dimmed since, as it
  // would have had it been painted then: after a long gap between paints only the recent
  // end shows, instead of a streak from where the spark was.
  const float fadePerDot = fading / static_cast<float>(dots);
  const int firstDot =
      std::max(0, dots - static_cast<int>(std::ceil(kFaintest / std::max(fadePerDot, 1e-6f))));
  float dim = std::exp(-fadePerDot * static_cast<float>(dots - firstDot - 1) - 0.5f * fadePerDot);
  const float brighten = std::exp(fadePerDot);
  for (int i = firstDot; i < dots; ++i, dim *= brighten) {
    const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(dots);
    const float fx = std::lerp(x0, x1, f) - 0.5f, fy = std::lerp(y0, y1, f) - 0.5f;
    const float left = std::floor(fx), top = std::floor(fy);
    const float tx = fx - left, ty = fy - top;
    const int col = static_cast<int>(left), row = static_cast<int>(top);
    if (col < 0 || row < 0 || col + 1 >= width || row + 1 >= height) continue;
    float* p =
        &trail_[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) *
                3];
    float* below = p + static_cast<size_t>(width) * 3;
    const float light = share * dim;
    const float weights[4] = {(1 - tx) * (1 - ty) * light, tx * (1 - ty) * light,
                              (1 - tx) * ty * light, tx * ty * light};
    float* cells[4] = {p, p + 3, below, below + 3};
    for (int k = 0; k < 4; ++k) {
      cells[k][0] += colour.r * weights[k];
      cells[k][1] += colour.g * weights[k];
      cells[k][2] += colour.b * weights[k];
    }
  }
}

void FireworksFX::PaintSmoke() {
  std::fill(haze_.begin(), haze_.end(), 0.0f);
  const int hazeWidth = width / kSmokeScale, hazeHeight = height / kSmokeScale;
  constexpr float kScale = static_cast<float>(kSmokeScale);
  for (const Puff& puff : puffs_) {
    const float left = 1.0f - puff.age / kSmokeLife;
    const float density = kSmokeDensity * Smoothstep(0, kSmokeBuild, puff.age) * left * left;
    // Lit by its burst at first, then the grey of smoke against the city's glow.
    const float lit = 1.0f - Smoothstep(0.3f, 2.5f, puff.age);
    const Colour colour = {std::lerp(kSmokeGrey.r, puff.tint.r, lit),
                           std::lerp(kSmokeGrey.g, puff.tint.g, lit),
                           std::lerp(kSmokeGrey.b, puff.tint.b, lit)};
    const float cx = puff.x / kScale, cy = puff.y / kScale, radius = puff.radius / kScale;
    const float inverseRadius2 = 1.0f / (radius * radius);
    // The wisps travel with the puff: the noise is read relative to its centre.
    const int noiseCentre = static_cast<int>(kMaxSmokeRadius / kScale) + 1;
    const int firstCol = std::max(static_cast<int>(cx - radius), 0);
    const int lastCol = std::min(static_cast<int>(cx + radius) + 1, hazeWidth - 1);
    const int firstRow = std::max(static_cast<int>(cy - radius), 0);
    const int lastRow = std::min(static_cast<int>(cy + radius) + 1, hazeHeight - 1);
    for (int row = firstRow; row <= lastRow; ++row) {
      const float dy = static_cast<float>(row) + 0.5f - cy;
      const int noiseRow = std::clamp(
          puff.noiseTop + noiseCentre + static_cast<int>(std::floor(dy)), 0, kNoiseSize - 1);
      const float* noise = &noise_[static_cast<size_t>(noiseRow) * kNoiseSize];
      float* haze = &haze_[(static_cast<size_t>(row) * static_cast<size_t>(hazeWidth)) * 3];
      for (int col = firstCol; col <= lastCol; ++col) {
        const float dx = static_cast<float>(col) + 0.5f - cx;
        const float falloff = 1.0f - (dx * dx + dy * dy) * inverseRadius2;
        if (falloff <= 0) continue;
        const int noiseCol = std::clamp(
            puff.noiseLeft + noiseCentre + static_cast<int>(std::floor(dx)), 0, kNoiseSize - 1);
        const float wisps = Smoothstep(0.25f, 0.75f, noise[noiseCol]);
        const float amount = density * falloff * falloff * (0.25f + 0.75f * wisps);
        float* p = &haze[static_cast<size_t>(col) * 3];
        p[0] += colour.r * amount;
        p[1] += colour.g * amount;
        p[2] += colour.b * amount;
      }
    }
  }
}

void FireworksFX::Paint(uint32_t* out, double /*time*/, double sinceLastPaint) {
  const auto fading = static_cast<float>(sinceLastPaint / kTrailFade);
  const float fade = std::exp(-fading);
  for (float& light : trail_) light *= fade;

  // How bright a spark is now, with its colour cooling towards red as it dies; embers
  // flicker as they burn.
  const auto glowOf = [](const Spark& spark) {
    const float left = 1.0f - spark.age / spark.life;
    float light = spark.brightness * Smoothstep(0, kSparkRise, spark.age) * left * left;
    if (spark.twinklePhase >= 0) {
      const float flicker = std::sin(kEmberTwinkle * spark.age + spark.twinklePhase);
      light *= 0.3f + 1.4f * flicker * flicker;
    }
    return Colour{spark.colour.r * light, spark.colour.g * light * (0.55f + 0.45f * left),
                  spark.colour.b * light * (0.35f + 0.65f * left)};
  };
  for (Spark& spark : sparks_) {
    AddTrail(spark.paintedX, spark.paintedY, spark.x, spark.y, glowOf(spark), fading);
    spark.paintedX = spark.x;
    spark.paintedY = spark.y;
  }
  for (Rocket& rocket : rockets_) {
    AddTrail(rocket.paintedX, rocket.paintedY, rocket.x, rocket.y, kRocketGlow * kRocketTrail,
             fading);
    rocket.paintedX = rocket.x;
    rocket.paintedY = rocket.y;
  }
  PaintSmoke();

  const int hazeWidth = width / kSmokeScale, hazeHeight = height / kSmokeScale;
  for (int row = 0; row < height; ++row) {
    const size_t first = static_cast<size_t>(row) * static_cast<size_t>(width);
    const float* haze = &haze_[static_cast<size_t>(std::min(row / kSmokeScale, hazeHeight - 1)) *
                               static_cast<size_t>(hazeWidth) * 3];
    for (int col = 0; col < width; ++col) {
      const size_t i = first + static_cast<size_t>(col);
      const float open = openSky_[i];
      const float* s = &sky_[i * 3];
      const float* t = &trail_[i * 3];
      const float* h = &haze[static_cast<size_t>(std::min(col / kSmokeScale, hazeWidth - 1)) * 3];
      out[i] = PackLight(s[0] + (t[0] + h[0]) * open, s[1] + (t[1] + h[1]) * open,
                         s[2] + (t[2] + h[2]) * open);
    }
  }

  // The heads of the sparks: points of light over their trails, shared between the four
  // pixels around them so they glide.
  const auto addLight = [&](int col, int row, Colour c, float weight) {
    const size_t index =
        static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
    const float w = weight * openSky_[index];
    if (w <= 0) return;
    const uint32_t p = out[index];
    const float r = static_cast<float>(p & 0xFFu) / 255.0f,
                g = static_cast<float>(p >> 8 & 0xFFu) / 255.0f,
                b = static_cast<float>(p >> 16 & 0xFFu) / 255.0f;
    out[index] = PackLight(r + c.r * w, g + c.g * w, b + c.b * w);
  };
  const auto addHead = [&](float x, float y, Colour glow) {
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float left = std::floor(fx), top = std::floor(fy);
    const int col = static_cast<int>(left), row = static_cast<int>(top);
    if (col < 0 || row < 0 || col + 1 >= width || row + 1 >= height) return;
    const float tx = fx - left, ty = fy - top;
    addLight(col, row, glow, kHeadLight * (1 - tx) * (1 - ty));
    addLight(col + 1, row, glow, kHeadLight * tx * (1 - ty));
    addLight(col, row + 1, glow, kHeadLight * (1 - tx) * ty);
    addLight(col + 1, row + 1, glow, kHeadLight * tx * ty);
  };
  for (const Spark& spark : sparks_) addHead(spark.x, spark.y, glowOf(spark));
  for (const Rocket& rocket : rockets_) {
    addHead(rocket.x, rocket.y, kRocketGlow * kRocketHead);
  }
}

namespace {

void BuildFireworks(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<FireworksFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawFireworksPicture() {
  Picture pic;
  pic.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0x080B26), Hex(0x2B1750), Smoothstep(0.0f, 256.0f, p.y));
  });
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

}  // namespace

FxEntry FireworksEntry() {
  return {.name = "Fireworks", .build = BuildFireworks, .picture = DrawFireworksPicture};
}

}  // namespace kestrel
