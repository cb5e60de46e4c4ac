// Tunnel: flying down an endless tunnel lined with soft hexagonal tiles whose colours drift
// slowly; the far end fades into darkness and the centre sways a little. A faster speed flies
// forward faster and turns the tunnel faster.
// The look-up tables that map a pixel to its place on the tunnel wall are worked out once, at
// Awake; painting a frame only reads them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Palette.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"

namespace kestrel {

namespace {

class TunnelFX : public platform::ComponentOf<TunnelFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "TunnelFX";

  TunnelFX() = default;
  // The tables are derived state: a copy works out its own at its Awake.
  TunnelFX(const TunnelFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // Where one pixel lands on the wall, for one position of the centre.
  struct WallPoint {
    uint16_t around;  // angle, a whole turn = 65536
    uint16_t depth;   // distance along the tunnel in texels, with 3 fraction bits
    uint8_t fog;      // 255 = clear, 0 = lost in the dark
    uint8_t level;    // the texture detail level that suits the pixel's footprint
  };

  void BuildWallTables();
  void BuildTileTexture();

  // The centre moves in half-pixel steps: one table for each of the four half-pixel
  // phases, each with a margin around the screen that the centre may sway into.
  std::array<std::vector<WallPoint>, 4> wall_;
  int tableWidth_ = 0;
  // The tile texture and its smaller detail levels, one after the other: each texel holds
  // brightness in the high byte and a hue offset in the low byte.
  std::vector<uint16_t> tiles_;
  std::vector<size_t> levelStart_;
};

// The tile texture wraps once around the tunnel and repeats along it.
constexpr int kTilesAround = 16;
constexpr int kTileRows = 8;  // even, so that the staggered rows repeat
static_assert((kTilesAround & (kTilesAround - 1)) == 0 && (kTileRows & (kTileRows - 1)) == 0,
              "tile numbers wrap by masking");
constexpr int kTexelsPerTile = 128;
constexpr int kAroundTexels = kTilesAround * kTexelsPerTile;
constexpr int kDepthTexels = kTileRows * kTexelsPerTile;
// Detail levels, each half the size of the one before, so that the far tiles, squeezed into
// a few pixels, are averaged rather than shimmering.
constexpr int kLevels = 6;
// Fixed-point positions on the wall: `around` spans a whole turn in 16 bits; `depth` is in
// texels with a few fraction bits.
constexpr int kAroundFractionBits = 16 - 11;
static_assert(kAroundTexels == 1 << 11);
constexpr int kDepthFractionBits = 3;
constexpr int kDepthUnitsPerRow = kTexelsPerTile << kDepthFractionBits;
constexpr float kMaxDepthUnits = 65535.0f;

// Tiles look square at this share of the screen width from the centre; nearer the centre
// they are longer than wide, nearer the edge shorter, as on a real tube.
constexpr float kSquareTileRadius = 0.55f;
// Light fades by this factor per tile row beyond the nearest visible one.
constexpr float kFogPerRow = 0.78f;

// Tile shading, in tile widths and brightness (1 = a plain tile face).
constexpr float kMortarHalfWidth = 0.04f;
constexpr float kMortarSoftness = 0.035f;
constexpr float kMortarBrightness = 0.16f;
constexpr float kBevelWidth = 0.17f;
constexpr float kBevelLight = 0.2f;
constexpr float kDomeLight = 0.14f;
constexpr float kGlowBrightness = 1.2f;
constexpr int kGlowOneIn = 7;        // share of tiles lit a little brighter
constexpr int kHueOffsetRange = 40;  // of the 256 palette steps: neighbouring tiles differ a little
constexpr float kBrightestTexel = 1.45f;  // maps to 255

// Motion, per FX second.
constexpr double kRowsPerSecond = 0.75;
constexpr double kTurnsPerSecond = 0.012;
constexpr double kTurnSwingTurns = 0.35;  // the turning slows, and now and then reverses
constexpr double kTurnSwingRate = 0.05;
constexpr double kTwistTurnsPerRow = 0.025;  // the far end lags behind the near one
constexpr double kTwistRate = 0.043;
constexpr double kHueStepsPerSecond = 3.0;
constexpr int kDepthHueShift = 6;  // one palette step per 64 depth units: 16 a row
constexpr int kHueWheelDepthUnits = 256 << kDepthHueShift;
static_assert(kHueWheelDepthUnits % (kDepthTexels << kDepthFractionBits) == 0);

// The centre sways on two slow, unrelated waves in each direction (shares of the width).
struct Sway {
  float amplitude;
  double rate;
  double phase;
};
constexpr Sway kSwayX[] = {{0.045f, 0.31, 0.0}, {0.015f, 0.83, 1.3}};
constexpr Sway kSwayY[] = {{0.04f, 0.23, 0.7}, {0.02f, 0.61, 2.1}};
constexpr float kMaxSway = 0.06f;

// A deep-sea palette that the tunnel's colour wanders through: ink blue, azure, teal,
// violet, a dusky rose and a warm amber, and round again. None of them is a saturated red.
constexpr std::array<Colour, 6> kPaletteStops{{
    {0.22f, 0.20f, 0.62f},
    {0.16f, 0.45f, 0.88f},
    {0.10f, 0.66f, 0.74f},
    {0.46f, 0.28f, 0.80f},
    {0.80f, 0.34f, 0.60f},
    {0.92f, 0.62f, 0.30f},
}};

double SwayOffset(std::span<const Sway> waves, double time, int width) {
  double sum = 0;
  for (const Sway& w : waves) sum += w.amplitude * std::sin(w.rate * time + w.phase);
  return sum * width;
}

}  // namespace

void TunnelFX::Awake() {
  PixelFX::Awake();
  BuildWallTables();
  BuildTileTexture();
}

void TunnelFX::BuildWallTables() {
  const int margin = static_cast<int>(std::ceil(kMaxSway * static_cast<float>(width))) + 2;
  tableWidth_ = width + 2 * margin;
  const int tableHeight = height + 2 * margin;
  const float w = static_cast<float>(width);
  // Depth in tile rows is this over the distance from the centre in pixels.
  const float rowsScale = kSquareTileRadius * w * static_cast<float>(kTilesAround) / kTau;
  // The nearest wall the screen shows is at its narrower half-size.
  const float nearestRows = rowsScale / (0.5f * static_cast<float>(std::min(width, height)));
  const float fogPerRowLog = std::log(kFogPerRow);
  for (int phase = 0; phase < 4; ++phase) {
    std::vector<WallPoint>& table = wall_[static_cast<size_t>(phase)];
    table.resize(static_cast<size_t>(tableWidth_) * static_cast<size_t>(tableHeight));
    const float centreX =
        static_cast<float>(margin) + 0.5f * w + 0.5f * static_cast<float>(phase & 1);
    const float centreY = static_cast<float>(margin) + 0.5f * static_cast<float>(height) +
                          0.5f * static_cast<float>(phase >> 1);
    WallPoint* out = table.data();
    for (int row = 0; row < tableHeight; ++row) {
      const float dy = static_cast<float>(row) + 0.5f - centreY;
      for (int col = 0; col < tableWidth_; ++col) {
        const float dx = static_cast<float>(col) + 0.5f - centreX;
        const float r = std::max(std::sqrt(dx * dx + dy * dy), 0.25f);
        const float rows = rowsScale / r;
        const float turn = std::atan2(dy, dx) / kTau + 0.5f;
        const float depthUnits =
            std::min(rows * static_cast<float>(kDepthUnitsPerRow), kMaxDepthUnits);
        const float fog = std::exp(fogPerRowLog * std::max(rows - nearestRows, 0.0f));
        // Texels per pixel around and along the wall; the larger picks the detail level.
        const float aroundFootprint = static_cast<float>(kAroundTexels) / (kTau * r);
        const float depthFootprint = rows * static_cast<float>(kTexelsPerTile) / r;
        const float footprint = std::max({aroundFootprint, depthFootprint, 1.0f});
        const int level = std::clamp(static_cast<int>(std::log2(footprint) + 0.5f), 0, kLevels - 1);
        *out++ = WallPoint{static_cast<uint16_t>(static_cast<uint32_t>(turn * 65536.0f) & 0xFFFFu),
                           static_cast<uint16_t>(depthUnits),
                           static_cast<uint8_t>(fog * 255.0f + 0.5f), static_cast<uint8_t>(level)};
      }
    }
  }
}

void TunnelFX::BuildTileTexture() {
  levelStart_.assign(kLevels + 1, 0);
  for (int level = 0; level < kLevels; ++level) {
    levelStart_[static_cast<size_t>(level + 1)] =
        levelStart_[static_cast<size_t>(level)] +
        static_cast<size_t>((kAroundTexels >> level) * (kDepthTexels >> level));
  }
  tiles_.assign(levelStart_.back(), 0);

  // Full detail: staggered rows of tiles, each the set of points nearer its centre than any
  // other's (a hexagon), with soft mortar between, a light bevel and a gently domed face.
  // The shapes repeat every tile across and every two rows along, so one such block is
  // worked out and laid over the whole texture; only the glow and hue differ per tile.
  struct BlockTexel {
    float face;       // brightness of the tile surface here
    float inside;     // 0 in the mortar, 1 on the tile
    int column, row;  // the tile it belongs to, relative to the block
  };
  constexpr int kBlockRows = 2;
  std::vector<BlockTexel> block(static_cast<size_t>(kTexelsPerTile * kBlockRows * kTexelsPerTile));
  for (int v = 0; v < kBlockRows * kTexelsPerTile; ++v) {
    const float y = (static_cast<float>(v) + 0.5f) / kTexelsPerTile;
    for (int u = 0; u < kTexelsPerTile; ++u) {
      const float x = (static_cast<float>(u) + 0.5f) / kTexelsPerTile;
      struct Centre {
        float x, y;
        int column, row;
      };
      std::array<Centre, 9> near{};
      size_t count = 0;
      const int row0 = static_cast<int>(std::floor(y));
      for (int row = row0 - 1; row <= row0 + 1; ++row) {
        const float stagger = (row & 1) ? 0.5f : 0.0f;
        const int column0 = static_cast<int>(std::floor(x - stagger));
        for (int column = column0 - 1; column <= column0 + 1; ++column) {
          near[count++] = {static_cast<float>(column) + 0.5f + stagger,
                           static_cast<float>(row) + 0.5f, column, row};
        }
      }
      auto distance2 = [x, y](const Centre& c) {
        return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
      };
      const Centre own = *std::ranges::min_element(near, {}, distance2);
      const float ownDistance2 = distance2(own);
      float edge = 1.0f;  // distance to the nearest tile border
      for (const Centre& c : near) {
        if (c.column == own.column && c.row == own.row) continue;
        const float gap = std::sqrt((c.x - own.x) * (c.x - own.x) + (c.y - own.y) * (c.y - own.y));
        edge = std::min(edge, (distance2(c) - ownDistance2) / (2.0f * gap));
      }
      const float fromCentre = std::sqrt(ownDistance2);
      // The bevel catches light from one side, as if lit from further down the tunnel.
      const float towardsLight =
          fromCentre > 0 ? ((x - own.x) * 0.6f - (y - own.y) * 0.8f) / fromCentre : 0.0f;
      const float bevel = 1.0f - Smoothstep(kMortarHalfWidth, kBevelWidth, edge);
      block[static_cast<size_t>(v * kTexelsPerTile + u)] = {
          1.0f + kDomeLight * (1.0f - std::min(fromCentre * 2.0f, 1.0f)) +
              kBevelLight * bevel * towardsLight,
          Smoothstep(kMortarHalfWidth - kMortarSoftness, kMortarHalfWidth + kMortarSoftness, edge),
          own.column, own.row};
    }
  }
  // Each tile's look: whether it glows, and its hue offset.
  struct TileLook {
    bool glows;
    uint16_t hue;
  };
  std::array<TileLook, kTilesAround * kTileRows> looks{};
  for (int row = 0; row < kTileRows; ++row) {
    for (int column = 0; column < kTilesAround; ++column) {
      const uint32_t id = Hash(static_cast<uint32_t>(column) * 131u + static_cast<uint32_t>(row));
      looks[static_cast<size_t>(row * kTilesAround + column)] = {
          id % kGlowOneIn == 0, static_cast<uint16_t>((id >> 8) % kHueOffsetRange)};
    }
  }
  // The brightness byte of each block texel, on a plain tile and on a glowing one.
  auto brightByte = [](const BlockTexel& b, float glow) {
    const float brightness = kMortarBrightness + (b.face * glow - kMortarBrightness) * b.inside;
    return static_cast<uint16_t>(std::clamp(brightness / kBrightestTexel, 0.0f, 1.0f) * 255.0f +
                                 0.5f);
  };
  std::vector<std::array<uint16_t, 2>> blockBright(block.size());
  for (size_t i = 0; i < block.size(); ++i)
    blockBright[i] = {brightByte(block[i], 1.0f), brightByte(block[i], kGlowBrightness)};

  for (int v = 0; v < kDepthTexels; ++v) {
    const int blockRow = v / (kBlockRows * kTexelsPerTile) * kBlockRows;
    const int inBlockV = v % (kBlockRows * kTexelsPerTile);
    for (int u = 0; u < kAroundTexels; ++u) {
      const auto inBlock = static_cast<size_t>(inBlockV * kTexelsPerTile + u % kTexelsPerTile);
      const BlockTexel& b = block[inBlock];
      const TileLook& look =
          looks[static_cast<size_t>(((blockRow + b.row) & (kTileRows - 1)) * kTilesAround +
                                    ((u / kTexelsPerTile + b.column) & (kTilesAround - 1)))];
      tiles_[static_cast<size_t>(v * kAroundTexels + u)] =
          static_cast<uint16_t>(blockBright[inBlock][look.glows ? 1 : 0] << 8 | look.hue);
    }
  }
  // Each smaller level averages 2x2 texels of the one above.
  for (int level = 1; level < kLevels; ++level) {
    const int w = kAroundTexels >> level;
    const int h = kDepthTexels >> level;
    const uint16_t* above = tiles_.data() + levelStart_[static_cast<size_t>(level - 1)];
    uint16_t* here = tiles_.data() + levelStart_[static_cast<size_t>(level)];
    for (int v = 0; v < h; ++v) {
      for (int u = 0; u < w; ++u) {
        unsigned bright = 0, hue = 0;
        for (int k = 0; k < 4; ++k) {
          const uint16_t t = above[(2 * v + (k >> 1)) * 2 * w + 2 * u + (k & 1)];
          bright += t >> 8;
          hue += t & 0xFFu;
        }
        here[v * w + u] = static_cast<uint16_t>((bright + 2) / 4 << 8 | (hue + 2) / 4);
      }
    }
  }
}

void TunnelFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  static const std::array<uint32_t, 256> kPalette = PackedLoopedRamp<256>(kPaletteStops);

  const int margin = (tableWidth_ - width) / 2;
  // The centre in half pixels; the half-pixel phase picks the table, the rest shifts it.
  const auto swayX = static_cast<int>(std::lround(2.0 * SwayOffset(kSwayX, time, width)));
  const auto swayY = static_cast<int>(std::lround(2.0 * SwayOffset(kSwayY, time, width)));
  const int shiftX = swayX >> 1;  // arithmetic: rounds towards minus infinity
  const int shiftY = swayY >> 1;
  const std::vector<WallPoint>& table = wall_[static_cast<size_t>((swayX & 1) | (swayY & 1) << 1)];

  const double turns = kTurnsPerSecond * time + kTurnSwingTurns * std::sin(kTurnSwingRate * time);
  const auto turnUnits = static_cast<int>(std::lround(std::fmod(turns, 1.0) * 65536.0));
  // Turns per depth unit, in 1/65536 turns, scaled by 1024 to keep the fraction.
  const auto twist =
      static_cast<int>(std::lround(kTwistTurnsPerRow * std::sin(kTwistRate * time + 1.0) * 65536.0 *
                                   1024.0 / kDepthUnitsPerRow));
  const auto forward = static_cast<int>(std::lround(
      std::fmod(kRowsPerSecond * time * kDepthUnitsPerRow, double{kHueWheelDepthUnits})));
  const auto hueDrift = static_cast<int>(std::fmod(kHueStepsPerSecond * time, 256.0));

  for (int row = 0; row < height; ++row) {
    const WallPoint* point =
        table.data() + static_cast<size_t>((row - shiftY + margin) * tableWidth_ + margin - shiftX);
    for (int col = 0; col < width; ++col, ++point) {
      const int level = point->level;
      const int depth = point->depth + forward;
      const int around = (point->around + turnUnits + ((point->depth * twist) >> 10)) & 0xFFFF;
      // Brightness is blended from the four nearest texels, so that the mortar lines stay
      // smooth however the wall is turned; the hue comes from the nearest one.
      const int aroundMask = (kAroundTexels >> level) - 1;
      const int depthMask = (kDepthTexels >> level) - 1;
      const int aroundFixed = around >> level;
      const int depthFixed = depth >> level;
      const int u0 = aroundFixed >> kAroundFractionBits;
      const int v0 = (depthFixed >> kDepthFractionBits) & depthMask;
      const int u1 = (u0 + 1) & aroundMask;
      const int v1 = (v0 + 1) & depthMask;
      const int uWeight = aroundFixed & ((1 << kAroundFractionBits) - 1);
      const int vWeight = depthFixed & ((1 << kDepthFractionBits) - 1);
      const uint16_t* texels = tiles_.data() + levelStart_[static_cast<size_t>(level)];
      const int stride = aroundMask + 1;
      const uint16_t nearest = texels[v0 * stride + u0];
      const int top = (nearest >> 8) * ((1 << kAroundFractionBits) - uWeight) +
                      (texels[v0 * stride + u1] >> 8) * uWeight;
      const int bottom = (texels[v1 * stride + u0] >> 8) * ((1 << kAroundFractionBits) - uWeight) +
                         (texels[v1 * stride + u1] >> 8) * uWeight;
      const int brightness = (top * ((1 << kDepthFractionBits) - vWeight) + bottom * vWeight) >>
                             (kAroundFractionBits + kDepthFractionBits);
      const uint32_t colour = kPalette[static_cast<size_t>(
          ((nearest & 0xFF) + (depth >> kDepthHueShift) + hueDrift) & 0xFF)];
      const auto light = static_cast<uint32_t>(brightness * (point->fog + 1) >> 8);  // 0..255
      *out++ = ShadePacked(colour, light);
    }
  }
}

namespace {

void BuildTunnel(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<TunnelFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawTunnelPicture() {
  Picture pic;
  const V2 centre{138, 116};
  constexpr float kNear = 300.0f, kStep = 0.42f;
  auto fog = [](float r) { return std::exp(-(kNear / std::max(r, 0.5f) - 1.0f) * 0.32f); };
  // The rings, the fog down the tunnel and the light at its end all depend on the radius.
  const Radial<Colour> walls(200.0f, [&](float r) {
    r = std::max(r, 0.5f);
    const float z = kNear / r;  // how deep down the tunnel this radius lies
    Colour c = Mix(Hex(0x07061A), Hex(0x1A1242), fog(r));
    const float ring = std::max(0.0f, std::round((z - 1.0f) / kStep));
    const float ringR = kNear / (1.0f + ring * kStep);
    const float half = ringR * 0.045f + 0.3f;
    const float d = std::fabs(r - ringR) - half;
    const Colour tint = Ramp(Hex(0x4DE3FF), Hex(0x6F7BFF), Hex(0xE15BFF), Clamp01(ring / 9.0f));
    Glow(c, tint,
         fog(r) * (0.95f * Coverage(d) + 0.45f * std::exp(-std::max(d, 0.0f) / (half + 3.0f))));
    Glow(c, Hex(0xFFD6F5), 0.8f * std::exp(-r / 9.0f));
    return c;
  });
  const Radial<float> panelLight(200.0f, [&](float r) { return 0.18f * fog(r); });
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - centre;
    const float r = Len(q);
    c = walls(r);
    // Panels between the rings, alternating by angle and depth.
    const float a = Angle(q) * 12.0f / kTau;
    const int panel =
        static_cast<int>(std::floor(a) + std::floor(kNear / std::max(r, 0.5f) * 1.2f)) & 1;
    if (panel) Glow(c, Hex(0x3B2C8C), panelLight(r));
  });
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry TunnelEntry() {
  return {.name = "Tunnel", .build = BuildTunnel, .picture = DrawTunnelPicture};
}

}  // namespace kestrel
