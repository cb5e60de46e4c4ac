// Rain on Glass: a rainy window at night. Behind the glass the city's lights are soft
// out-of-focus discs; on it raindrops land, grow as they merge and, once heavy enough, slide
// down in fits and starts, leaving a thin clear trail and a few droplets behind. Each drop
// is a little lens showing the lights sharper and upside down.
// Speed sets how hard it rains and how fast the drops slide.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

class RainOnGlassFX : public platform::ComponentOf<RainOnGlassFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "RainOnGlassFX";

  void Awake() override;

  // The drops on the glass now: the pool has room for a fixed number, and drops that merge
  // or run off the bottom give theirs back.
  std::vector<FxCount> Counts() const override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // Positions in pixels of the painted texture, y down; speeds in pixels per FX second.
  struct Drop {
    float x, y, radius;
    float vx, vy;      // vy above zero: it is sliding
    float shedBudget;  // droplets owed to its wake, left whole
    float pathSeed;    // where its stick-and-slip pattern starts
  };

  void BuildBackground();
  void AddDrop(float x, float y, float radius);
  void Slide(Drop& drop, float step);
  void MergeTouching();
  // Marks the glass a sliding drop has wiped, from row `fromY` to `toY`.
  void Wipe(float x, float fromY, float toY, float halfWidth);

  std::mt19937 rng_;
  std::vector<Drop> drops_;
  float rainBudget_ = 0;
  double simTime_ = 0;
  std::vector<uint32_t> blurred_;  // the lights out of focus: the glass itself
  std::vector<uint32_t> clearer_;  // the lights nearly in focus: through a wiped trail
  std::vector<uint32_t> sharp_;    // small bright points: what a drop refracts
  std::vector<float> wipedAt_;     // per pixel: FX time a drop last wiped it
  // A grid of cells a drop wide for finding touching drops without a search of all pairs.
  int gridColumns_ = 0, gridRows_ = 0;
  std::vector<int> cellStart_;
  std::vector<int> cellFill_;
  std::vector<int> cellDrops_;
};

constexpr uint32_t kSeed = 0x2A1D0705u;
constexpr size_t kMaxDrops = 2600;

// Drops landing per FX second (the pace makes it a drizzle at speed 1, a downpour at 10),
// and the share of them that are already big.
constexpr float kRainPerSecond = 45.0f;
constexpr float kBigDropShare = 0.2f;
// Drops on the glass when it first shows, so it starts out wet.
constexpr int kStartingDrops = 1000;

// Radii in pixels: from this size a drop is too heavy to cling and slides; it stops again
// once it has shed enough to fall below kStickRadius. No drop grows past kMaxRadius (a
// bigger one would run off at once).
constexpr float kSlideRadius = 7.0f;
constexpr float kStickRadius = 5.8f;
constexpr float kMaxRadius = 12.0f;
// Sliding speed: the pull grows with the drop's size over kSlideRadius.
constexpr float kSlideBaseSpeed = 25.0f;
constexpr float kSlideSpeedPerPixel = 12.0f;
constexpr float kMaxSlideSpeed = 100.0f;
// How quickly a drop takes up the speed its place on the glass lets it have (per FX second).
constexpr float kSlideResponse = 6.0f;
// A sliding drop leaves a droplet behind about every this many pixels.
constexpr float kShedSpacing = 9.0f;
// Drops touch (and merge) a little before their discs meet: they bulge towards each other.
constexpr float kMergeReach = 0.95f;
// A wiped trail clears the glass for this many FX seconds, fading back as it does.
constexpr float kTrailSeconds = 4.0f;
// A drop's lens: how much wider the view it shows is than the drop itself.
constexpr float kLensSpread = 2.4f;
// How much of a drop's colour is the view through it; the rest is the glow around it.
constexpr float kRefractedShare = 0.7f;

constexpr int kGridCell = 24;  // pixels: more than two drops of kMaxRadius can reach

// Smooth noise along a line, 0..1: how freely a drop can slide at each point of its way.
float PathNoise(float x) {
  const auto hash = [](int i) {
    uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u ^ kSeed;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
  };
  const float cell = std::floor(x);
  const int i = static_cast<int>(cell);
  return std::lerp(hash(i), hash(i + 1), Smoothstep(0, 1, x - cell));
}

struct Light {
  float x, y;
  std::array<float, 3> colour;
  float strength;
  float blur;  // radius in pixels of its disc out of focus
};

// Bright light rolls off gently instead of clipping to flat white.
float Expose(float x) {
  return 1.0f - std::exp(-x);
}

}  // namespace

std::vector<FxCount> RainOnGlassFX::Counts() const {
  return {{"drops", drops_.size(), kMaxDrops}};
}

void RainOnGlassFX::Awake() {
  PixelFX::Awake();
  rng_.seed(kSeed);
  BuildBackground();
  const auto pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  wipedAt_.assign(pixelCount, -1e9f);
  gridColumns_ = (width + kGridCell - 1) / kGridCell;
  gridRows_ = (height + kGridCell - 1) / kGridCell;
  const auto cells = static_cast<size_t>(gridColumns_) * static_cast<size_t>(gridRows_);
  cellStart_.assign(cells + 1, 0);
  cellFill_.assign(cells, 0);
  cellDrops_.assign(kMaxDrops, 0);
  drops_.clear();
  drops_.reserve(kMaxDrops);
  simTime_ = 0;
  rainBudget_ = 0;
  for (int i = 0; i < kStartingDrops; ++i) {
    const float big = Uniform(rng_);
    AddDrop(Uniform(rng_, 0, static_cast<float>(width)),
            Uniform(rng_, 0, static_cast<float>(height)),
            big < 0.2f ? Uniform(rng_, 3.5f, 6.5f) : Uniform(rng_, 1.0f, 2.6f));
  }
  MergeTouching();
}

void RainOnGlassFX::BuildBackground() {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The lights of a city at night: street lamps, cars, windows and a few signs, thicker and
  // nearer (larger when out of focus) towards the street at the bottom.
  std::vector<Light> lights;
  const auto add = [&](float x, float y, std::array<float, 3> colour, float strength, float blur) {
    lights.push_back({x, y, colour, strength, blur});
  };
  constexpr std::array<float, 3> kAmber = {1.0f, 0.62f, 0.22f}, kWarmWhite = {1.0f, 0.9f, 0.75f},
                                 kTailRed = {1.0f, 0.16f, 0.10f}, kCoolWhite = {0.75f, 0.85f, 1.0f},
                                 kMagenta = {1.0f, 0.25f, 0.62f}, kTeal = {0.2f, 0.85f, 0.85f};
  for (int i = 0; i < 70; ++i) {  // windows of distant towers
    add(Uniform(rng_, 0, w), Uniform(rng_, 0.08f, 0.55f) * h,
        Uniform(rng_) < 0.7f ? kWarmWhite : kCoolWhite, Uniform(rng_, 0.03f, 0.12f),
        Uniform(rng_, 4, 11));
  }
  for (int i = 0; i < 5; ++i) {  // signs
    add(Uniform(rng_, 0, w), Uniform(rng_, 0.35f, 0.6f) * h, i % 2 ? kMagenta : kTeal,
        Uniform(rng_, 0.14f, 0.22f), Uniform(rng_, 12, 18));
  }
  for (int i = 0; i < 12; ++i) {  // a row of street lamps going off into the distance
    const float t = static_cast<float>(i) / 11.0f;
    add(std::lerp(-0.1f, 1.1f, t) * w + Uniform(rng_, -8, 8),
        std::lerp(0.52f, 0.64f, t * t) * h + Uniform(rng_, -6, 6), kAmber,
        Uniform(rng_, 0.2f, 0.3f), std::lerp(9.0f, 20.0f, t));
  }
  for (int i = 0; i < 22; ++i) {  // cars: red tail lights going, white headlights coming
    const bool going = Uniform(rng_) < 0.55f;
    add(Uniform(rng_, -10, w + 10), Uniform(rng_, 0.68f, 0.9f) * h, going ? kTailRed : kWarmWhite,
        Uniform(rng_, 0.16f, 0.3f), Uniform(rng_, 14, 24));
  }

  const auto pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<float> blurred(pixelCount * 3), clearer(pixelCount * 3), sharp(pixelCount * 3);
  // The night behind: dark blue above, a faint warm glow of the street below.
  for (int row = 0; row < height; ++row) {
    const float t = static_cast<float>(row) / (h - 1);
    const float street = std::exp(-(t - 0.75f) * (t - 0.75f) / 0.02f);
    const std::array<float, 3> base = {0.020f + 0.05f * street, 0.026f + 0.03f * street,
                                       0.055f + 0.012f * street};
    for (int col = 0; col < width; ++col) {
      const size_t p =
          (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3;
      for (int c = 0; c < 3; ++c)
        blurred[p + static_cast<size_t>(c)] = clearer[p + static_cast<size_t>(c)] =
            sharp[p + static_cast<size_t>(c)] = base[static_cast<size_t>(c)];
    }
  }
  // A disc of light: flat inside with a slightly brighter rim (as a lens's bokeh has),
  // soft at the edge, in a faint halo. `radius` sets how far out of focus it is.
  const auto disc = [&](std::vector<float>& image, const Light& light, float radius,
                        float strength) {
    const float reach = radius * 2.0f;
    const int firstCol = std::max(0, static_cast<int>(light.x - reach)),
              lastCol = std::min(width - 1, static_cast<int>(light.x + reach));
    const int firstRow = std::max(0, static_cast<int>(light.y - reach)),
              lastRow = std::min(height - 1, static_cast<int>(light.y + reach));
    const float edge = std::max(1.0f, radius * 0.15f);
    for (int row = firstRow; row <= lastRow; ++row) {
      for (int col = firstCol; col <= lastCol; ++col) {
        const float d = std::hypot(static_cast<float>(col) + 0.5f - light.x,
                                   static_cast<float>(row) + 0.5f - light.y);
        const float inside = Smoothstep(radius + edge * 0.5f, radius - edge * 0.5f, d);
        const float rim = 0.85f + 0.25f * Smoothstep(radius * 0.5f, radius, d);
        const float halo = 0.12f * std::exp(-d * d / (reach * reach * 0.5f));
        const float light0 = strength * (inside * rim + halo);
        const size_t p =
            (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3;
        for (int c = 0; c < 3; ++c)
          image[p + static_cast<size_t>(c)] += light0 * light.colour[static_cast<size_t>(c)];
      }
    }
  };
  for (const Light& light : lights) {
    disc(blurred, light, light.blur, light.strength);
    // Nearer focus: a smaller, brighter disc with the same light in it, up to a point.
    disc(clearer, light, light.blur * 0.55f, std::min(light.strength * 2.0f, 1.0f));
    disc(sharp, light, std::max(light.blur * 0.35f, 1.5f), std::min(light.strength * 4.0f, 1.6f));
  }
  const auto pack = [&](const std::vector<float>& image, std::vector<uint32_t>& packed) {
    packed.resize(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
      packed[i] = Pack(Expose(image[i * 3]), Expose(image[i * 3 + 1]), Expose(image[i * 3 + 2]));
    }
  };
  pack(blurred, blurred_);
  pack(clearer, clearer_);
  pack(sharp, sharp_);
}

void RainOnGlassFX::AddDrop(float x, float y, float radius) {
  if (drops_.size() >= kMaxDrops) return;
  drops_.push_back({x, y, std::min(radius, kMaxRadius), 0, 0, 0, Uniform(rng_, 0, 1000)});
}

void RainOnGlassFX::Wipe(float x, float fromY, float toY, float halfWidth) {
  const int firstCol = std::max(0, static_cast<int>(std::floor(x - halfWidth)));
  const int lastCol = std::min(width - 1, static_cast<int>(std::floor(x + halfWidth)));
  const int firstRow = std::max(0, static_cast<int>(std::floor(fromY)));
  const int lastRow = std::min(height - 1, static_cast<int>(std::floor(toY)));
  const auto now = static_cast<float>(simTime_);
  for (int row = firstRow; row <= lastRow; ++row) {
    float* line = &wipedAt_[static_cast<size_t>(row) * static_cast<size_t>(width)];
    for (int col = firstCol; col <= lastCol; ++col) line[col] = now;
  }
}

void RainOnGlassFX::Slide(Drop& drop, float step) {
  const bool heavy = drop.radius >= kSlideRadius || (drop.vy > 0 && drop.radius >= kStickRadius);
  if (!heavy) {
    drop.vy = 0;
    return;
  }
  // Stick and slip: the glass lets it go faster in some places than in others.
  const float freedom = PathNoise(drop.pathSeed + drop.y * 0.07f);
  const float pull = std::min(kSlideBaseSpeed + kSlideSpeedPerPixel * (drop.radius - kStickRadius),
                              kMaxSlideSpeed);
  const float target = pull * (0.15f + 0.85f * freedom * freedom);
  drop.vy += (target - drop.vy) * std::min(1.0f, kSlideResponse * step);
  drop.vy = std::max(drop.vy, 1.0f);
  // A slight meander from side to side.
  drop.vx += Uniform(rng_, -60.0f, 60.0f) * step;
  drop.vx = std::clamp(drop.vx * (1.0f - 2.0f * step), -6.0f, 6.0f);
  const float fromY = drop.y;
  drop.x += drop.vx * step;
  drop.y += drop.vy * step;
  Wipe(drop.x, fromY - drop.radius * 0.8f, drop.y, drop.radius * 0.35f);
  // The wake: now and then a droplet stays behind, and the drop is that much lighter.
  drop.shedBudget += drop.vy * step / kShedSpacing;
  if (drop.shedBudget >= 1) {
    drop.shedBudget -= 1;
    if (Uniform(rng_) < 0.7f) {
      const float droplet = Uniform(rng_, 0.8f, 1.8f);
      const float volume = drop.radius * drop.radius * drop.radius - droplet * droplet * droplet;
      drop.radius = std::cbrt(std::max(volume, 0.0f));
      AddDrop(drop.x + Uniform(rng_, -0.3f, 0.3f) * drop.radius, drop.y - drop.radius * 1.2f,
              droplet);
    }
  }
}

void RainOnGlassFX::MergeTouching() {
  // Sort the drops into grid cells (a counting sort into buffers made at Awake).
  const auto cellOf = [&](const Drop& drop) {
    const int col = std::clamp(static_cast<int>(drop.x) / kGridCell, 0, gridColumns_ - 1);
    const int row = std::clamp(static_cast<int>(drop.y) / kGridCell, 0, gridRows_ - 1);
    return row * gridColumns_ + col;
  };
  std::fill(cellStart_.begin(), cellStart_.end(), 0);
  for (const Drop& drop : drops_) ++cellStart_[static_cast<size_t>(cellOf(drop)) + 1];
  for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
  std::copy(cellStart_.begin(), cellStart_.end() - 1, cellFill_.begin());
  for (size_t i = 0; i < drops_.size(); ++i) {
    cellDrops_[static_cast<size_t>(cellFill_[static_cast<size_t>(cellOf(drops_[i]))]++)] =
        static_cast<int>(i);
  }

  for (size_t i = 0; i < drops_.size(); ++i) {
    if (drops_[i].radius <= 0) continue;
    const int cell = cellOf(drops_[i]);
    const int cellCol = cell % gridColumns_, cellRow = cell / gridColumns_;
    for (int row = std::max(cellRow - 1, 0); row <= std::min(cellRow + 1, gridRows_ - 1); ++row) {
      for (int col = std::max(cellCol - 1, 0); col <= std::min(cellCol + 1, gridColumns_ - 1);
           ++col) {
        const auto c = static_cast<size_t>(row * gridColumns_ + col);
        for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
          const auto j = static_cast<size_t>(cellDrops_[static_cast<size_t>(k)]);
          Drop& a = drops_[i];
          Drop& b = drops_[j];
          if (j <= i || b.radius <= 0 || a.radius <= 0) continue;
          const float reach = (a.radius + b.radius) * kMergeReach;
          const float dx = a.x - b.x, dy = a.y - b.y;
          if (dx * dx + dy * dy >= reach * reach) continue;
          // The bigger drop takes the smaller in, moving towards it by the share of water
          // it gains, and keeps its own way of sliding.
          Drop& big = a.radius >= b.radius ? a : b;
          Drop& small = a.radius >= b.radius ? b : a;
          const float bigVolume = big.radius * big.radius * big.radius;
          const float smallVolume = small.radius * small.radius * small.radius;
          const float gain = smallVolume / (bigVolume + smallVolume);
          big.x += (small.x - big.x) * gain;
          big.y += (small.y - big.y) * gain;
          big.radius = std::min(std::cbrt(bigVolume + smallVolume), kMaxRadius);
          small.radius = 0;
        }
      }
    }
  }
  std::erase_if(drops_, [](const Drop& drop) { return drop.radius <= 0; });
}

void RainOnGlassFX::Advance(double dt) {
  // A long stall in the frame clock must not fling drops down the glass.
  const float step = std::min(static_cast<float>(dt), 0.1f);
  simTime_ += step;
  rainBudget_ += kRainPerSecond * step;
  for (; rainBudget_ >= 1; rainBudget_ -= 1) {
    const bool big = Uniform(rng_) < kBigDropShare;
    AddDrop(Uniform(rng_, 0, static_cast<float>(width)),
            Uniform(rng_, 0, static_cast<float>(height)),
            big ? Uniform(rng_, 3.5f, 6.5f) : Uniform(rng_, 1.0f, 2.6f));
  }
  // Droplets shed while sliding join the list behind the ones already there.
  const size_t onGlass = drops_.size();
  for (size_t i = 0; i < onGlass; ++i) {
    Drop& drop = drops_[i];
    Slide(drop, step);
    // Off the bottom of the glass: gone.
    if (drop.y - drop.radius > static_cast<float>(height)) drop.radius = 0;
  }
  MergeTouching();
}

void RainOnGlassFX::Paint(uint32_t* out, double /*time*/, double /*sinceLastPaint*/) {
  // The glass: the blurred city, clearer where a drop has just wiped it.
  const auto now = static_cast<float>(simTime_);
  const size_t pixelCount = blurred_.size();
  for (size_t i = 0; i < pixelCount; ++i) {
    const float wet = now - wipedAt_[i];
    if (wet >= kTrailSeconds) {
      out[i] = blurred_[i];
    } else {
      const float clear = 1.0f - wet / kTrailSeconds;
      out[i] =
          0xFF000000u | MixPacked(blurred_[i], clearer_[i], static_cast<uint32_t>(clear * 230.0f));
    }
  }

  const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
  for (const Drop& drop : drops_) {
    const float r = drop.radius;
    // A sliding drop is drawn out a little into a tail above it.
    const float tail = drop.vy > 0 ? 1.35f : 1.0f;
    const int firstCol = std::max(0, static_cast<int>(std::floor(drop.x - r - 1)));
    const int lastCol = std::min(width - 1, static_cast<int>(std::ceil(drop.x + r + 1)));
    const int firstRow = std::max(0, static_cast<int>(std::floor(drop.y - r * tail - 1)));
    const int lastRow = std::min(height - 1, static_cast<int>(std::ceil(drop.y + r + 1)));
    const float inverseR2 = 1.0f / (r * r);
    for (int row = firstRow; row <= lastRow; ++row) {
      const float dyRaw = static_cast<float>(row) + 0.5f - drop.y;
      const float dy = dyRaw < 0 ? dyRaw / tail : dyRaw;
      for (int col = firstCol; col <= lastCol; ++col) {
        const float dx = static_cast<float>(col) + 0.5f - drop.x;
        const float q = (dx * dx + dy * dy) * inverseR2;  // 0 at the centre, 1 at the rim
        // Coverage over the last pixel at the rim (distance to the rim ~ (1 - q) r / 2).
        const float cover = std::clamp((1.0f - q) * r * 0.5f + 0.5f, 0.0f, 1.0f);
        if (cover <= 0) continue;
        // The lens: the view through the drop is turned upside down and spreads wider
        // towards its rim.
        const float spread = kLensSpread * (1.0f + 0.8f * q);
        const float sx = std::clamp(drop.x - dx * spread, 0.0f, maxX);
        const float sy = std::clamp(drop.y - dy * spread, 0.0f, maxY);
        const uint32_t seen =
            sharp_[static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)];
        uint32_t& pixel =
            out[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
        // Water gathers light: the drop carries some of the glow around it too, and its
        // lower rim catches a crescent of it. Towards the rim it darkens, where the light
        // is bent away, which outlines the drop against the glass.
        const uint32_t around = pixel;
        const float crescent = 0.9f * Smoothstep(0.7f, 0.97f, q) * std::clamp(dy / r, 0.0f, 1.0f);
        const float shade = 1.0f - 0.7f * Smoothstep(0.55f, 1.0f, q);
        const float hx = dx + 0.35f * r, hy = dy + 0.4f * r;
        const float spot = std::max(0.0f, 1.0f - (hx * hx + hy * hy) * inverseR2 * 10.0f);
        // Small droplets glint less, or the glass would look sprinkled with stars.
        const float glint = 0.6f * std::min(1.0f, r / 5.0f) * spot * spot;
        const auto channel = [&](int shift) {
          const float refracted = static_cast<float>(seen >> shift & 0xFFu) / 255.0f;
          const float glow = static_cast<float>(around >> shift & 0xFFu) / 255.0f;
          return (kRefractedShare * refracted + (1.0f - kRefractedShare) * glow) * shade +
                 crescent * (glow + 0.04f) + glint;
        };
        const float red = channel(0), green = channel(8), blue = channel(16);
        pixel = 0xFF000000u |
                MixPacked(pixel, Pack(red, green, blue), static_cast<uint32_t>(cover * 256.0f));
      }
    }
  }
}

namespace {

void BuildRainOnGlass(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<RainOnGlassFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawRainOnGlassPicture() {
  Picture behind;  // the blurred city lights behind the glass
  behind.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0x26334F), Hex(0x0C111C), Smoothstep(0.0f, 256.0f, p.y));
  });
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

}  // namespace

FxEntry RainOnGlassEntry() {
  return {.name = "Rain on Glass", .build = BuildRainOnGlass, .picture = DrawRainOnGlassPicture};
}

}  // namespace kestrel
