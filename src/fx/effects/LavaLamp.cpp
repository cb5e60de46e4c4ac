// Lava Lamp: warm wax blobs rise from a molten pool at the bottom of a glowing lamp, stretch
// as they move, merge when they meet and sink back down. The speed sets how fast the wax
// travels: a slow drift at 1, a lively churn at 10.

#include <algorithm>
#include <cmath>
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

class LavaLampFX : public platform::ComponentOf<LavaLampFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "LavaLampFX";

  LavaLampFX();

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // One blob of wax. Sizes and positions are shares of the lamp's width and height.
  struct Blob {
    float radius;     // reach of its field, a share of the width
    float column;     // centre of its sideways sway, a share of the width
    float swayReach;  // how far it sways sideways, a share of the width
    float swayRate;   // radians per FX second
    float swayPhase;
    float cycleRate;   // rise-and-sink cycles per FX second
    float cyclePhase;  // in cycles
    uint32_t seed;     // picks how high each of its trips goes
  };

  // Fills `pool_` with the molten wax at the bottom and `field_` with the blobs.
  void BuildField(float time);
  void AddBlob(const Blob& blob, float time);

  std::vector<Blob> blobs_;
  // Wax density per pixel, scratch for one paint: the blobs', and the pool's apart from
  // them, as the pool is lit differently.
  std::vector<float> field_;
  std::vector<float> pool_;
};

constexpr int kBlobCount = 7;
constexpr uint32_t kSeed = 0x1a7a1a3bu;

// The wax is solid where its field passes kSurface; kEdge either side of it blends into
// the liquid, which keeps the outline smooth once the texture is scaled up.
constexpr float kSurface = 0.34f;
constexpr float kEdge = 0.035f;
// How far past the surface the field must rise before the wax shows its hottest colour.
constexpr float kCoreDepth = 1.4f;
// The pool's surface and the band above it over which its field fades, shares of the
// height; a blob resting in the pool is kPoolRest above the bottom.
constexpr float kPoolLevel = 0.085f;
constexpr float kPoolWave = 0.012f;
constexpr float kPoolFade = 0.07f;
constexpr float kPoolRest = 0.03f;
// The highest a blob can climb above its rest, a share of the height.
constexpr float kClimb = 0.86f;
// Moving wax stretches along its path: this much per lamp-height a second of speed.
constexpr float kStretchPerSpeed = 1.6f;
constexpr float kMaxStretch = 0.45f;
// The bulb lights the wax from below, so a blob is brighter low down and shadowed at its
// top: the field's vertical slope (per pixel) times kSlopeToLight, clamped to -1..1, scales
// the wax's brightness by up to kLighting either way.
constexpr float kSlopeToLight = 14.0f;
constexpr float kLighting = 0.22f;
// The pool's field tops out at this many times kSurface, so it glows without going white.
constexpr float kPoolDepth = 1.8f;

// Liquid: deep purple at the cool top, warmed to plum by the lamp's bulb at the bottom.
constexpr Colour kLiquidTop{0.07f, 0.015f, 0.11f};
constexpr Colour kLiquidBottom{0.36f, 0.06f, 0.20f};
constexpr Colour kBulbGlow{0.55f, 0.20f, 0.10f};
// Wax: the skin of a blob and its core, orange and gold near the bulb, cooling to red and
// magenta up high.
constexpr Colour kSkinHot{0.95f, 0.26f, 0.10f};
constexpr Colour kSkinCool{0.66f, 0.05f, 0.36f};
constexpr Colour kCoreHot{1.0f, 0.70f, 0.22f};
constexpr Colour kCoreCool{0.96f, 0.26f, 0.30f};
// The warm light the wax throws into the liquid around it.
constexpr Colour kHalo{0.42f, 0.08f, 0.16f};

}  // namespace

LavaLampFX::LavaLampFX() {
  std::mt19937 random(kSeed);
  for (int i = 0; i < kBlobCount; ++i) {
    Blob blob{};
    blob.radius = Uniform(random, 0.22f, 0.34f);
    // Spread the blobs over the lamp's width so that they do not all climb one column.
    blob.column = 0.2f + 0.6f * (static_cast<float>(i) + Uniform(random, 0.2f, 0.8f)) / kBlobCount;
    blob.swayReach = Uniform(random, 0.04f, 0.12f);
    blob.swayRate = Uniform(random, 0.05f, 0.13f);
    blob.swayPhase = Uniform(random, 0.0f, kTau);
    // A trip up and back takes 26 to 37 FX seconds; bigger blobs are more sluggish.
    blob.cycleRate = 1.0f / (Uniform(random, 26.0f, 34.0f) + 25.0f * (blob.radius - 0.22f));
    blob.cyclePhase = Uniform(random, 0.0f, 1.0f);
    blob.seed = random();
    blobs_.push_back(blob);
  }
}

void LavaLampFX::AddBlob(const Blob& blob, float time) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  // Each trip climbs to a height of its own; as the trip starts and ends in the pool, a
  // new height never makes the blob jump.
  const float cycles = blob.cyclePhase + blob.cycleRate * time;
  const float trip = std::floor(cycles);
  const float along = cycles - trip;
  const float reach =
      kClimb * (0.45f + 0.55f * Unit(Hash(blob.seed + static_cast<uint32_t>(trip))));
  const float lift = 0.5f - 0.5f * std::cos(kTau * along);
  const float climbSpeed =
      reach * 0.5f * kTau * blob.cycleRate * std::sin(kTau * along);  // heights / s

  const float centreX =
      w * (blob.column + blob.swayReach * std::sin(blob.swayRate * time + blob.swayPhase));
  const float centreY = h * (1.0f - kPoolRest - reach * lift);
  // Stretch along the path, keeping the area: taller by `stretch`, narrower by its root.
  const float stretch = 1.0f + std::min(kMaxStretch, std::abs(climbSpeed) * kStretchPerSpeed);
  const float radiusX = w * blob.radius / std::sqrt(stretch);
  const float radiusY = w * blob.radius * stretch;

  const int left = std::max(0, static_cast<int>(centreX - radiusX));
  const int right = std::min(width - 1, static_cast<int>(centreX + radiusX) + 1);
  const int top = std::max(0, static_cast<int>(centreY - radiusY));
  const int bottom = std::min(height - 1, static_cast<int>(centreY + radiusY) + 1);
  if (left > right || top > bottom) return;

  // The field falls from 1 at the centre to 0 at the rim as (1 - q)^2, q the squared
  // distance in radii: smooth, and nothing to add outside the rim.
  const float invX = 1.0f / (radiusX * radiusX);
  const float invY = 1.0f / (radiusY * radiusY);
  std::vector<float> columnTerm(static_cast<size_t>(right - left + 1));
  for (int col = left; col <= right; ++col) {
    const float dx = static_cast<float>(col) - centreX;
    columnTerm[static_cast<size_t>(col - left)] = dx * dx * invX;
  }
  for (int row = top; row <= bottom; ++row) {
    const float dy = static_cast<float>(row) - centreY;
    const float rowTerm = dy * dy * invY;
    if (rowTerm >= 1.0f) continue;
    float* line = field_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int col = left; col <= right; ++col) {
      const float q = columnTerm[static_cast<size_t>(col - left)] + rowTerm;
      if (q < 1.0f) line[col] += (1.0f - q) * (1.0f - q);
    }
  }
}

void LavaLampFX::BuildField(float time) {
  field_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
  pool_.assign(field_.size(), 0.0f);
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  // The pool: at kSurface on its gently heaving surface, rising below it and fading to
  // nothing kPoolFade above it, so a blob leaving the pool pulls away from it gradually.
  std::vector<float> surface(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    const float x = static_cast<float>(col) / w;
    surface[static_cast<size_t>(col)] =
        h * (kPoolLevel + kPoolWave * (std::sin(x * 9.0f + time * 0.21f) +
                                       0.6f * std::sin(x * 17.0f - time * 0.13f)));
  }
  const float fade = h * kPoolFade;
  const int firstRow =
      std::max(0, static_cast<int>(h * (1.0f - kPoolLevel - 2.0f * kPoolWave - kPoolFade)) - 1);
  for (int row = firstRow; row < height; ++row) {
    const float above = h - static_cast<float>(row);  // pixels above the bottom
    float* pool = pool_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int col = 0; col < width; ++col) {
      const float t =
          std::clamp(1.0f + (surface[static_cast<size_t>(col)] - above) / fade, 0.0f, kPoolDepth);
      pool[col] = kSurface * t * t;
    }
  }
  for (const Blob& blob : blobs_) AddBlob(blob, time);
}

void LavaLampFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  BuildField(static_cast<float>(time));
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);

  // The glass: curved, so the lamp darkens toward its sides, with a soft reflection on the
  // left. Worked out once per column.
  std::vector<float> glassShade(static_cast<size_t>(width));
  std::vector<float> glassGleam(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    const float x = (static_cast<float>(col) + 0.5f) / w;
    const float fromCentre = 2.0f * x - 1.0f;
    glassShade[static_cast<size_t>(col)] =
        1.0f - 0.55f * fromCentre * fromCentre * fromCentre * fromCentre;
    const float gleam = (x - 0.16f) / 0.035f;
    glassGleam[static_cast<size_t>(col)] = 0.07f / (1.0f + gleam * gleam);
  }

  for (int row = 0; row < height; ++row) {
    const float up = 1.0f - (static_cast<float>(row) + 0.5f) / h;  // 0 at the bottom, 1 at the top
    // The bulb's warmth climbs the lamp and dies away by about half its height.
    const float warmth = (1.0f - up) * (1.0f - up);
    const float bulb = Smoothstep(0.16f, 0.0f, up);
    Colour liquid = Mix(kLiquidTop, kLiquidBottom, warmth);
    liquid = {liquid.r + kBulbGlow.r * bulb, liquid.g + kBulbGlow.g * bulb,
              liquid.b + kBulbGlow.b * bulb};
    const float heat = Smoothstep(0.85f, 0.1f, up);
    const Colour skin = Mix(kSkinCool, kSkinHot, heat);
    const Colour core = Mix(kCoreCool, kCoreHot, heat);
    const float* line = field_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    const float* pool = pool_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int col = 0; col < width; ++col) {
      const float f = line[col] + pool[col];
      const float near = std::min(f, kSurface) * (1.0f / kSurface);
      const float halo = near * near;
      Colour c{liquid.r + kHalo.r * halo, liquid.g + kHalo.g * halo, liquid.b + kHalo.b * halo};
      const float solid = Smoothstep(kSurface - kEdge, kSurface + kEdge, f);
      if (solid > 0.0f) {
        const float depth = std::min(1.0f, (f - kSurface) * (1.0f / kCoreDepth));
        const float glow = depth > 0.0f ? depth * (2.0f - depth) : 0.0f;
        // The blobs' slope only: the pool lies flat in the bulb's light. The edge rows
        // use their own value, which only flattens the light on the outermost line.
        const float below = row + 1 < height ? line[col + width] : line[col];
        const float above = row > 0 ? line[col - width] : line[col];
        const float light =
            1.0f + kLighting * std::clamp((above - below) * kSlopeToLight, -1.0f, 1.0f);
        const Colour wax = Mix(skin, core, glow);
        c = Mix(c, {wax.r * light, wax.g * light, wax.b * light}, solid);
      }
      const float shade = glassShade[static_cast<size_t>(col)];
      const float gleam = glassGleam[static_cast<size_t>(col)];
      *out++ = Pack(c.r * shade + gleam, c.g * shade + gleam, c.b * shade + gleam);
    }
  }
}

namespace {

void BuildLavaLamp(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<LavaLampFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawLavaLampPicture() {
  Picture pic;
  struct Blob {
    V2 c;
    float rx, ry;
  };
  static constexpr std::array<Blob, 9> kBlobs{{{{88, 64}, 27, 34},
                                               {{176, 104}, 22, 28},
                                               {{122, 148}, 32, 27},
                                               {{196, 34}, 14, 18},
                                               {{52, 150}, 13, 15},
                                               {{150, 196}, 18, 20},
                                               {{64, 238}, 62, 32},
                                               {{190, 242}, 70, 30},
                                               {{118, 250}, 40, 20}}};
  // Each blob's distance lies between its centre distance less its longer radius and less
  // its shorter one. Block by block, the blobs that may come within the blend width of the
  // nearest are listed, and only those are worked out at the block's pixels.
  constexpr int kBlock = 16;
  constexpr float kBlend = 20.0f, kHalfDiagonal = kBlock * 0.7072f;
  for (int by = 0; by < Picture::kSize; by += kBlock) {
    for (int bx = 0; bx < Picture::kSize; bx += kBlock) {
      const V2 middle{bx + kBlock * 0.5f, by + kBlock * 0.5f};
      std::array<float, kBlobs.size()> centre{};
      float nearest = 1e9f;
      for (size_t i = 0; i < kBlobs.size(); ++i) {
        centre[i] = Len(middle - kBlobs[i].c);
        nearest =
            std::min(nearest, centre[i] - std::min(kBlobs[i].rx, kBlobs[i].ry) + kHalfDiagonal);
      }
      std::array<const Blob*, kBlobs.size()> near{};
      size_t count = 0;
      for (size_t i = 0; i < kBlobs.size(); ++i) {
        if (centre[i] - std::max(kBlobs[i].rx, kBlobs[i].ry) - kHalfDiagonal < nearest + kBlend)
          near[count++] = &kBlobs[i];
      }
      pic.Region(bx, by, bx + kBlock, by + kBlock, [&](V2 p, Colour& c) {
        float d = 1e9f;
        for (size_t i = 0; i < count; ++i)
          d = SmoothUnion(d, SdEllipse(p - near[i]->c, near[i]->rx, near[i]->ry), kBlend);
        c = Mix(Hex(0x2A0B3D), Hex(0x6E1446), Smoothstep(0.0f, 256.0f, p.y));
        const float glow = 1.0f / (1.0f + std::max(d, 0.0f) / 12.0f);
        Glow(c, Hex(0xFF4E50), 0.42f * glow * glow);
        const Colour inside = Mix(Hex(0xFF5A36), Hex(0xFFD166), Smoothstep(0.0f, 30.0f, -d));
        Over(c, inside, Coverage(d));
      });
    }
  }
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry LavaLampEntry() {
  return {.name = "Lava Lamp", .build = BuildLavaLamp, .picture = DrawLavaLampPicture};
}

}  // namespace kestrel
