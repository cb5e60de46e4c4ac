// Nebula: a deep-space cloud of teal, magenta and gold that slowly churns and reshapes,
// over a field of fixed stars that twinkle gently. The clouds are layers of smooth noise
// read from precomputed tiles, each layer drifting its own way and all of them bent by a
// slower noise so that they swirl instead of sliding. The speed sets how fast the clouds
// drift and change: barely moving at 1, visibly billowing at 10.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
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

class NebulaFX : public platform::ComponentOf<NebulaFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "NebulaFX";

  NebulaFX();

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Star {
    float x, y;     // where it is, shares of the width and height
    float r, g, b;  // its colour at full brightness
    float twinkleRate, twinklePhase;
  };
  struct NoiseTiles;
  // Scratch for one paint: the bend and tint on a coarse grid, the clouds' colour on a
  // grid of every other pixel.
  struct Bend {
    float x, y, tint;
  };

  std::vector<Star> stars_;
  // Made on the first paint (building them takes a few milliseconds) and shared by copies.
  std::shared_ptr<const NoiseTiles> tiles_;
  std::vector<Bend> coarse_;
  std::vector<uint32_t> grid_;
};

constexpr uint32_t kSeed = 0x9eb01a5u;

// A tile of smooth value noise repeats every kTile texels both ways; its random lattice
// has a point every kLatticeStep texels, smoothed in between.
constexpr int kTile = 256;
constexpr int kLatticeStep = 16;
constexpr int kLattice = kTile / kLatticeStep;

// One layer of cloud: how many texels of the tile one pixel spans, how much it adds, the
// angle it is read at (so that the layers do not line up) and its drift in texels per FX
// second. Each finer layer adds half as much.
struct Layer {
  float texelsPerPixel;
  float weight;
  float angle;
  float driftU, driftV;
};
constexpr std::array<Layer, 4> kLayers{{
    {0.16f, 0.53f, 0.0f, 0.9f, 0.35f},
    {0.33f, 0.27f, 1.1f, -1.2f, 1.0f},
    {0.68f, 0.13f, 2.3f, 2.2f, -1.6f},
    {1.40f, 0.07f, 3.7f, -3.0f, -3.4f},
}};
// The slow noise that bends the layers: its scale, drift and how many pixels it pushes.
constexpr float kWarpTexelsPerPixel = 0.09f;
constexpr float kWarpDrift = 0.55f;
constexpr float kWarpPixels = 60.0f;
// A broad noise read from the cloud tile, far from where the clouds themselves are read
// at this scale, picks the cloud's colour place by place: teal, magenta or a violet
// between.
constexpr float kTintTexelsPerPixel = 0.12f;
constexpr float kTintDrift = 0.25f;
constexpr float kTintFrom = 0.3f;  // all teal below, all magenta above kTintFull
constexpr float kTintFull = 0.72f;
constexpr float kTintPlace = kTile / 4.0f;

constexpr Colour kSpace{0.006f, 0.008f, 0.025f};
constexpr Colour kTeal{0.04f, 0.50f, 0.56f};
constexpr Colour kMagenta{0.54f, 0.09f, 0.46f};
constexpr Colour kGold{1.00f, 0.66f, 0.26f};
// Cloud density 0..1 (about 0.5 on average) shows from kCloudFrom, is fullest at
// kCloudFull and glows gold from kGoldFrom to kGoldFull.
constexpr float kCloudFrom = 0.38f;
constexpr float kCloudFull = 0.80f;
constexpr float kGoldFrom = 0.68f;
constexpr float kGoldFull = 0.92f;
// A faint haze fills the space between the clouds, from kHazeFrom up.
constexpr float kHazeFrom = 0.2f;
constexpr float kHaze = 0.18f;
// The gold of a core covers this share of the cloud's own colour and glows this bright.
constexpr float kGoldCover = 0.75f;
constexpr float kGoldGlow = 0.9f;
// The bend and tint are read every kCoarseStep pixels (a multiple of 2, the cloud grid's
// step) and blended in between.
constexpr int kCoarseStep = 8;
// Density to brightness, cloud and gold, looked up rather than worked out per pixel.
constexpr int kRamp = 256;

constexpr int kStarCount = 420;
// A star dims by up to this share of its light and back, at a rate of its own between
// these (radians per FX second: about half a cycle a second at most, even at speed 10).
constexpr float kTwinkle = 0.4f;
constexpr float kMinTwinkleRate = 0.5f;
constexpr float kMaxTwinkleRate = 1.6f;
// Stars brighter than this spill a little light onto the pixels beside them.
constexpr float kBrightStar = 0.7f;
constexpr float kSpill = 0.3f;

// Offset `rate * time` wrapped into one tile, worked out in double so long runs keep their
// precision.
float Drift(float rate, double time) {
  return static_cast<float>(
      std::fmod(static_cast<double>(rate) * time, static_cast<double>(kTile)));
}

}  // namespace

// Two tiles of smooth noise (0..1) with a copy of the first row and column after the
// last, so that a bilinear read never wraps between its four texels.
struct NebulaFX::NoiseTiles {
  static constexpr int kStride = kTile + 1;
  std::vector<float> clouds;
  std::vector<float> swirl;

  NoiseTiles() {
    std::mt19937 random(kSeed);
    clouds = Make(random);
    swirl = Make(random);
  }

  static std::vector<float> Make(std::mt19937& random) {
    std::vector<float> lattice(static_cast<size_t>(kLattice) * kLattice);
    for (float& value : lattice) value = Unit(random());
    auto at = [&lattice](int i, int j) {
      return lattice[static_cast<size_t>(j % kLattice) * kLattice +
                     static_cast<size_t>(i % kLattice)];
    };
    // The quintic fade has no kinks, so neither the clouds nor their edges show the grid.
    std::array<float, kLatticeStep> fade{};
    for (int i = 0; i < kLatticeStep; ++i) {
      const float t = static_cast<float>(i) / kLatticeStep;
      fade[static_cast<size_t>(i)] = t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
    }
    std::vector<float> tile(static_cast<size_t>(kStride) * kStride);
    for (int y = 0; y < kStride; ++y) {
      const int j = (y % kTile) / kLatticeStep;
      const float fy = fade[static_cast<size_t>(y % kLatticeStep)];
      for (int x = 0; x < kStride; ++x) {
        const int i = (x % kTile) / kLatticeStep;
        const float fx = fade[static_cast<size_t>(x % kLatticeStep)];
        const float top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
        const float bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
        tile[static_cast<size_t>(y) * kStride + static_cast<size_t>(x)] = top + (bottom - top) * fy;
      }
    }
    return tile;
  }

  // Bilinear read at texel coordinates (u, v), each above -kBias. The bias, a whole
  // number of tiles, keeps the coordinates positive so that truncating floors them; at
  // its size a float still resolves 1/128 of a texel.
  static constexpr float kBias = 256.0f * kTile;
  static float Read(const std::vector<float>& tile, float u, float v) {
    u += kBias;
    v += kBias;
    const int iu = static_cast<int>(u);
    const int iv = static_cast<int>(v);
    const float fu = u - static_cast<float>(iu);
    const float fv = v - static_cast<float>(iv);
    const float* p = tile.data() + static_cast<size_t>(iv & (kTile - 1)) * kStride +
                     static_cast<size_t>(iu & (kTile - 1));
    const float top = p[0] + (p[1] - p[0]) * fu;
    const float bottom = p[kStride] + (p[kStride + 1] - p[kStride]) * fu;
    return top + (bottom - top) * fv;
  }
};

NebulaFX::NebulaFX() {
  std::mt19937 random(kSeed ^ 0x5a5a5a5au);
  for (int i = 0; i < kStarCount; ++i) {
    Star star{};
    star.x = Unit(random());
    star.y = Unit(random());
    // Most stars are faint; a few are bright.
    const float u = Unit(random());
    const float light = 0.12f + 0.88f * u * u * u * u;
    // From blue-white to warm white.
    const float warmth = Unit(random());
    star.r = light * (0.75f + 0.25f * warmth);
    star.g = light * (0.85f + 0.05f * warmth);
    star.b = light * (1.0f - 0.25f * warmth);
    star.twinkleRate = kMinTwinkleRate + (kMaxTwinkleRate - kMinTwinkleRate) * Unit(random());
    star.twinklePhase = kTau * Unit(random());
    stars_.push_back(star);
  }
}

void NebulaFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  if (!tiles_) {
    static const auto shared = std::make_shared<const NoiseTiles>();
    tiles_ = shared;
  }
  const NoiseTiles& tiles = *tiles_;

  // Density ramps, so that the pixel loop does no smoothsteps.
  static const auto ramps = [] {
    std::array<std::array<float, kRamp + 1>, 2> table{};
    for (int i = 0; i <= kRamp; ++i) {
      const float d = static_cast<float>(i) / kRamp;
      table[0][static_cast<size_t>(i)] =
          kHaze * Smoothstep(kHazeFrom, kCloudFrom, d) + Smoothstep(kCloudFrom, kCloudFull, d);
      table[1][static_cast<size_t>(i)] = Smoothstep(kGoldFrom, kGoldFull, d);
    }
    return table;
  }();

  struct LayerNow {
    float cosine, sine, scale, weight, offsetU, offsetV;
  };
  std::array<LayerNow, kLayers.size()> layers{};
  for (size_t k = 0; k < kLayers.size(); ++k) {
    const Layer& layer = kLayers[k];
    layers[k] = {std::cos(layer.angle) * layer.texelsPerPixel,
                 std::sin(layer.angle) * layer.texelsPerPixel,
                 layer.texelsPerPixel,
                 layer.weight,
                 Drift(layer.driftU, time),
                 Drift(layer.driftV, time)};
  }
  // The two components of the bend read the swirl tile far apart, so they are unrelated.
  const float warpU = Drift(kWarpDrift, time);
  const float warpV = Drift(-kWarpDrift * 0.7f, time);
  const float tintU = Drift(kTintDrift, time);
  constexpr float kFarApart = kTile / 2.0f;

  // The bend and the tint barely change over a few pixels: they are read on a coarse grid
  // and blended in between. The clouds are read on a grid of every other pixel, and the
  // pixels between are the average of their neighbours.
  const int gridColumns = width / 2 + 1;
  const int gridRows = height / 2 + 1;
  constexpr int kPerCoarse = kCoarseStep / 2;  // grid points per coarse step
  // One coarse point past the last grid point, for the blend at the far edge.
  const int coarseColumns = (gridColumns - 1) / kPerCoarse + 2;
  const int coarseRows = (gridRows - 1) / kPerCoarse + 2;
  coarse_.resize(static_cast<size_t>(coarseColumns) * static_cast<size_t>(coarseRows));
  for (int j = 0; j < coarseRows; ++j) {
    const auto y = static_cast<float>(j * kCoarseStep);
    for (int i = 0; i < coarseColumns; ++i) {
      const auto x = static_cast<float>(i * kCoarseStep);
      Bend& bend = coarse_[static_cast<size_t>(j) * static_cast<size_t>(coarseColumns) +
                           static_cast<size_t>(i)];
      bend.x = kWarpPixels * (NoiseTiles::Read(tiles.swirl, x * kWarpTexelsPerPixel + warpU,
                                               y * kWarpTexelsPerPixel) -
                              0.5f);
      bend.y = kWarpPixels * (NoiseTiles::Read(tiles.swirl, x * kWarpTexelsPerPixel + kFarApart,
                                               y * kWarpTexelsPerPixel + warpV) -
                              0.5f);
      bend.tint = NoiseTiles::Read(tiles.clouds, x * kTintTexelsPerPixel + tintU,
                                   y * kTintTexelsPerPixel + kTintPlace);
    }
  }

  grid_.resize(static_cast<size_t>(gridColumns) * static_cast<size_t>(gridRows));
  for (int j = 0; j < gridRows; ++j) {
    const int cj = j / kPerCoarse;
    const float fy = static_cast<float>(j % kPerCoarse) / kPerCoarse;
    const Bend* above =
        coarse_.data() + static_cast<size_t>(cj) * static_cast<size_t>(coarseColumns);
    const Bend* below = above + coarseColumns;
    const auto y = static_cast<float>(2 * j);
    for (int i = 0; i < gridColumns; ++i) {
      const int ci = i / kPerCoarse;
      const float fx = static_cast<float>(i % kPerCoarse) / kPerCoarse;
      auto blend = [&](float Bend::*part) {
        const float top = above[ci].*part + (above[ci + 1].*part - above[ci].*part) * fx;
        const float bottom = below[ci].*part + (below[ci + 1].*part - below[ci].*part) * fx;
        return top + (bottom - top) * fy;
      };
      const float px = static_cast<float>(2 * i) + blend(&Bend::x);
      const float py = y + blend(&Bend::y);
      float density = 0.0f;
      for (const LayerNow& layer : layers) {
        const float u = px * layer.cosine - py * layer.sine + layer.offsetU;
        const float v = px * layer.sine + py * layer.cosine + layer.offsetV;
        density += layer.weight * NoiseTiles::Read(tiles.clouds, u, v);
      }
      const float magenta = Smoothstep(kTintFrom, kTintFull, blend(&Bend::tint));
      const auto index = static_cast<size_t>(std::clamp(density, 0.0f, 1.0f) * kRamp);
      const float cloud = ramps[0][index];
      const float gold = ramps[1][index];
      // Teal or magenta by place; the densest cores burn gold over either.
      const float keep = cloud * (1.0f - kGoldCover * gold);
      const float glow = kGoldGlow * gold;
      grid_[static_cast<size_t>(j) * static_cast<size_t>(gridColumns) + static_cast<size_t>(i)] =
          Pack(kSpace.r + keep * (kTeal.r + (kMagenta.r - kTeal.r) * magenta) + glow * kGold.r,
               kSpace.g + keep * (kTeal.g + (kMagenta.g - kTeal.g) * magenta) + glow * kGold.g,
               kSpace.b + keep * (kTeal.b + (kMagenta.b - kTeal.b) * magenta) + glow * kGold.b);
    }
  }

  // Between grid points a pixel is the mean of its two or four neighbours, channel by
  // channel: red and blue in one go, green and alpha in another.
  auto mean = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    constexpr uint32_t kRedBlue = 0x00FF00FFu;
    const uint32_t redBlue =
        ((a & kRedBlue) + (b & kRedBlue) + (c & kRedBlue) + (d & kRedBlue)) >> 2;
    const uint32_t green = (((a >> 8) & kRedBlue) + ((b >> 8) & kRedBlue) + ((c >> 8) & kRedBlue) +
                            ((d >> 8) & kRedBlue)) >>
                           2;
    return (redBlue & kRedBlue) | (green & kRedBlue) << 8 | 0xFF000000u;
  };
  for (int row = 0; row < height; ++row) {
    const uint32_t* upper =
        grid_.data() + static_cast<size_t>(row / 2) * static_cast<size_t>(gridColumns);
    const uint32_t* lower = row % 2 == 0 ? upper : upper + gridColumns;
    for (int col = 0; col < width; ++col) {
      const int i = col / 2;
      const int next = col % 2 == 0 ? i : i + 1;
      *out++ = mean(upper[i], upper[next], lower[i], lower[next]);
    }
  }
  out -= static_cast<size_t>(width) * static_cast<size_t>(height);

  // The stars shine through: their light is added to the clouds'.
  auto add = [&](int col, int row, float r, float g, float b) {
    if (col < 0 || col >= width || row < 0 || row >= height) return;
    uint32_t& pixel =
        out[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
    auto channel = [&](int shift, float light) {
      const float now = static_cast<float>((pixel >> shift) & 0xFFu) / 255.0f;
      return std::min(1.0f, now + light);
    };
    pixel = Pack(channel(0, r), channel(8, g), channel(16, b));
  };
  for (const Star& star : stars_) {
    const auto wave = static_cast<float>(std::sin(star.twinkleRate * time + star.twinklePhase));
    const float light = 1.0f - kTwinkle * (0.5f + 0.5f * wave);
    const auto col = static_cast<int>(star.x * static_cast<float>(width));
    const auto row = static_cast<int>(star.y * static_cast<float>(height));
    add(col, row, star.r * light, star.g * light, star.b * light);
    if (star.r > kBrightStar) {
      const float spill = kSpill * light;
      for (const auto& [dc, dr] :
           {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        add(col + dc, row + dr, star.r * spill, star.g * spill, star.b * spill);
      }
    }
  }
}

namespace {

void BuildNebula(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<NebulaFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawNebulaPicture() {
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

}  // namespace

FxEntry NebulaEntry() {
  return {.name = "Nebula", .build = BuildNebula, .picture = DrawNebulaPicture};
}

}  // namespace kestrel
