// Kaleidoscope: eight mirrored segments of stained glass, bands of jewel colours leaded with
// soft dark lines, slowly turning while the glass beneath the mirrors flows and reshapes; the
// corners fade into a soft vignette. A faster speed turns the mirrors and moves the glass
// faster.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

class KaleidoscopeFX : public platform::ComponentOf<KaleidoscopeFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "KaleidoscopeFX";

  KaleidoscopeFX() = default;
  // The tables are derived state: a copy works out its own at its Awake.
  KaleidoscopeFX(const KaleidoscopeFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // Where a pixel is seen from the centre; worked out once for the upper half of the
  // screen, since the lower half is the same turned through half a turn.
  struct Polar {
    float radius;    // pixels
    float vignette;  // 1 = untouched, less towards the corners
    uint16_t angle;  // a whole turn = 65536
  };
  std::vector<Polar> polar_;
};

// Eight segments, mirrored in pairs: the picture repeats four times a turn, so it is also
// the same turned through half a turn, which lets the lower half copy the upper one.
constexpr int kSegments = 8;
constexpr int kTurnUnits = 65536;
constexpr int kPairUnits = kTurnUnits / (kSegments / 2);
constexpr int kSegmentUnits = kPairUnits / 2;
static_assert(kSegments % 4 == 0, "the half-turn copy needs an even number of mirrored pairs");

// Sine by table: a whole period in kSineSteps steps, read as a power-of-two ring.
constexpr int kSineSteps = 4096;
constexpr float kStepsPerRadian = kSineSteps / kTau;
// Added to every phase so that it stays positive and truncation works as floor.
constexpr float kPhaseBias = kSineSteps * 512.0f;
// The folded angle, 0 to one segment, in steps of this many angle units.
constexpr int kFoldShift = 3;
constexpr int kFoldSteps = kSegmentUnits >> kFoldShift;

// The glass is a sum of plane waves in the plane beneath the mirrors; its level lines are the
// leading between the pieces.
struct Wave {
  float directionDegrees;
  float periodPixels;  // at a 270-pixel-wide screen
  float amplitude;
  double radiansPerSecond;  // how fast it flows
  double swellRate;         // how fast its strength waxes and wanes
};
constexpr Wave kWaves[] = {
    {0.0f, 110.0f, 1.0f, 0.37, 0.051},
    {73.0f, 90.0f, 0.9f, -0.29, 0.037},
    {141.0f, 140.0f, 0.8f, 0.23, 0.063},
    {28.0f, 63.0f, 0.45f, -0.41, 0.029},
};
constexpr int kWaveCount = static_cast<int>(std::size(kWaves));
constexpr float kReferenceWidth = 270.0f;
constexpr float kSwell = 0.3f;  // share of a wave's strength that comes and goes

constexpr float kBandsPerUnit = 1.15f;  // pieces per unit of the wave sum
constexpr int kHueStepPerBand = 37;     // of 256: neighbouring pieces get well-apart colours
constexpr double kHueStepsPerSecond = 2.5;

// The leading, in pixels at the painted resolution.
constexpr float kLeadHalfWidth = 0.8f;
constexpr float kLeadSoftness = 0.7f;
constexpr float kLeadBrightness = 0.12f;
// Where pieces get narrower than this the leading fades out rather than crowding them.
constexpr float kNarrowestLeadedPiece = 3.0f;
constexpr float kWidestUnleadedPiece = 6.0f;
// Light through a piece is a little stronger at its middle, and each piece is rounded like a
// cabochon: its rim catches the light on one side and is shaded on the other.
constexpr float kPieceEdgeLight = 0.82f;
constexpr float kRimWidth = 5.0f;  // pixels
constexpr float kRimLight = 0.22f;
constexpr float kLightX = 0.6f;  // the direction the light comes from, under the mirrors
constexpr float kLightY = 0.8f;

// The mirrors turn, and the glass beneath them drifts round a slow loop (shares of the width).
constexpr double kTurnsPerSecond = 0.022;
constexpr double kDriftRadiusX = 0.22;
constexpr double kDriftRadiusY = 0.17;
constexpr double kDriftRateX = 0.045;
constexpr double kDriftRateY = 0.033;

// Vignette, by distance from the centre as a share of the distance to a corner.
constexpr float kVignetteStart = 0.45f;
constexpr float kVignetteDepth = 0.6f;

// Jewel colours: sapphire, turquoise, emerald, gold, coral, rose and amethyst. None is a
// saturated red, so the pieces never count towards a red flash.
constexpr std::array<Colour, 7> kPaletteStops{{
    {0.18f, 0.32f, 0.78f},
    {0.16f, 0.60f, 0.70f},
    {0.14f, 0.54f, 0.40f},
    {0.88f, 0.68f, 0.28f},
    {0.86f, 0.46f, 0.38f},
    {0.74f, 0.28f, 0.48f},
    {0.50f, 0.30f, 0.74f},
}};

struct Tables {
  std::array<float, kSineSteps> sine{};
  std::array<float, kFoldSteps + 1> foldCos{};
  std::array<float, kFoldSteps + 1> foldSin{};
  std::array<uint32_t, 256> palette = PackedLoopedRamp<256>(kPaletteStops);  // 0x00BBGGRR

  Tables() {
    for (int i = 0; i < kSineSteps; ++i) {
      sine[static_cast<size_t>(i)] = std::sin(static_cast<float>(i) / kStepsPerRadian);
    }
    for (int i = 0; i <= kFoldSteps; ++i) {
      const float angle = static_cast<float>(i << kFoldShift) / kTurnUnits * kTau;
      foldCos[static_cast<size_t>(i)] = std::cos(angle);
      foldSin[static_cast<size_t>(i)] = std::sin(angle);
    }
  }
};

const Tables& SharedTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

void KaleidoscopeFX::Awake() {
  PixelFX::Awake();
  const int rows = (height + 1) / 2;
  polar_.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
  const float centreX = 0.5f * static_cast<float>(width);
  const float centreY = 0.5f * static_cast<float>(height);
  const float cornerDistance = std::hypot(centreX, centreY);
  Polar* out = polar_.data();
  for (int row = 0; row < rows; ++row) {
    const float dy = static_cast<float>(row) + 0.5f - centreY;
    for (int col = 0; col < width; ++col) {
      const float dx = static_cast<float>(col) + 0.5f - centreX;
      const float radius = std::hypot(dx, dy);
      const float turn = std::atan2(dy, dx) / kTau + 0.5f;
      *out++ = Polar{
          radius, 1.0f - kVignetteDepth * Smoothstep(kVignetteStart, 1.0f, radius / cornerDistance),
          static_cast<uint16_t>(static_cast<uint32_t>(turn * kTurnUnits) & 0xFFFFu)};
    }
  }
}

void KaleidoscopeFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  const Tables& tables = SharedTables();
  const float scale = static_cast<float>(width) / kReferenceWidth;

  // Each wave's phase is a linear function of the position under the mirrors, in sine steps.
  struct LiveWave {
    float stepsPerX, stepsPerY, phase, amplitude;
    float slopeX, slopeY;  // the gradient per unit of cosine, per pixel
  };
  std::array<LiveWave, kWaveCount> waves{};
  const double driftX = kDriftRadiusX * width * std::sin(kDriftRateX * time);
  const double driftY = kDriftRadiusY * width * std::cos(kDriftRateY * time);
  for (int i = 0; i < kWaveCount; ++i) {
    const Wave& w = kWaves[i];
    const float direction = w.directionDegrees / 360.0f * kTau;
    const float radiansPerPixel = kTau / (w.periodPixels * scale);
    const float cx = std::cos(direction) * radiansPerPixel;
    const float cy = std::sin(direction) * radiansPerPixel;
    const double phase = std::fmod(w.radiansPerSecond * time + cx * driftX + cy * driftY, kTauD);
    const float amplitude =
        w.amplitude *
        (1.0f - kSwell + kSwell * static_cast<float>(std::sin(w.swellRate * time + i)));
    waves[static_cast<size_t>(i)] = {cx * kStepsPerRadian,
                                     cy * kStepsPerRadian,
                                     static_cast<float>(phase) * kStepsPerRadian + kPhaseBias,
                                     amplitude,
                                     amplitude * cx,
                                     amplitude * cy};
  }
  const auto turnUnits =
      static_cast<int>(std::lround(std::fmod(kTurnsPerSecond * time, 1.0) * kTurnUnits));
  const auto hueDrift = static_cast<int>(std::fmod(kHueStepsPerSecond * time, 256.0));
  constexpr int kSineMask = kSineSteps - 1;
  constexpr int kQuarter = kSineSteps / 4;
  // Keeps the band number positive so that truncation works as floor.
  constexpr float kBandBias = 64.0f;

  const int rows = (height + 1) / 2;
  const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  const Polar* polar = polar_.data();
  for (size_t index = 0; index < static_cast<size_t>(width) * static_cast<size_t>(rows);
       ++index, ++polar) {
    // Fold the angle into one segment, mirroring every other one.
    int folded = (polar->angle + turnUnits) & (kPairUnits - 1);
    if (folded > kSegmentUnits) folded = kPairUnits - folded;
    const auto fold = static_cast<size_t>(folded >> kFoldShift);
    const float x = polar->radius * tables.foldCos[fold];
    const float y = polar->radius * tables.foldSin[fold];

    float level = 0.0f, gradientX = 0.0f, gradientY = 0.0f;
    for (const LiveWave& w : waves) {
      const int step = static_cast<int>(x * w.stepsPerX + y * w.stepsPerY + w.phase);
      const float cosine = tables.sine[static_cast<size_t>((step + kQuarter) & kSineMask)];
      level += w.amplitude * tables.sine[static_cast<size_t>(step & kSineMask)];
      gradientX += w.slopeX * cosine;
      gradientY += w.slopeY * cosine;
    }
    const float bands = level * kBandsPerUnit + kBandBias;
    const int band = static_cast<int>(bands);
    const float within = bands - static_cast<float>(band);
    // Pixels across one piece, and this pixel's distance to the nearest leading.
    const float pieceWidth =
        1.0f / (std::sqrt(gradientX * gradientX + gradientY * gradientY) * kBandsPerUnit + 1e-6f);
    const float toLead = std::min(within, 1.0f - within) * pieceWidth;
    const float lead =
        Smoothstep(kLeadHalfWidth - kLeadSoftness, kLeadHalfWidth + kLeadSoftness, toLead);
    const float leadShown = Smoothstep(kNarrowestLeadedPiece, kWidestUnleadedPiece, pieceWidth);
    const float leading = 1.0f - leadShown * (1.0f - kLeadBrightness) * (1.0f - lead);
    const float glow = kPieceEdgeLight + (1.0f - kPieceEdgeLight) * 4.0f * within * (1.0f - within);
    // The rim slopes down towards the leading: up the wave sum on the low side of a piece,
    // down it on the high side.
    const float facing = (gradientX * kLightX + gradientY * kLightY) * pieceWidth * kBandsPerUnit;
    const float rim = (within < 0.5f ? -1.0f : 1.0f) * (1.0f - Smoothstep(0.0f, kRimWidth, toLead));
    const float shade = 1.0f + kRimLight * facing * rim * leadShown;

    const uint32_t colour =
        tables.palette[static_cast<size_t>((band * kHueStepPerBand + hueDrift) & 0xFF)];
    const auto light =
        static_cast<uint32_t>(std::min(leading * glow * shade, 1.0f) * polar->vignette * 256.0f);
    const uint32_t pixel = ShadePacked(colour, light);
    out[index] = pixel;
    out[pixelCount - 1 - index] = pixel;
  }
}

namespace {

void BuildKaleidoscope(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<KaleidoscopeFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawKaleidoscopePicture() {
  Picture pic;
  constexpr float kWedge = kTau / 8.0f;
  const V2 jewel = Polar(100.0f, kWedge / 2), pearl = Polar(44.0f, kWedge / 2);
  std::array<V2, 9> turns{};  // cos and sin of minus each wedge's angle, wedges -4..4
  for (size_t k = 0; k < turns.size(); ++k)
    turns[k] = Polar(1.0f, -(static_cast<float>(k) - 4.0f) * kWedge);
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - V2{128, 128};
    const float r = Len(q);
    // Fold every direction into half a wedge so each shape repeats mirrored all round.
    const V2 turn = turns[static_cast<size_t>(std::round(Angle(q) / kWedge) + 4.0f)];
    const V2 f{q.x * turn.x - q.y * turn.y, std::fabs(q.x * turn.y + q.y * turn.x)};
    c = Mix(Hex(0x2E1460), Hex(0x0C0A24), Smoothstep(20.0f, 190.0f, r));
    Over(c, Hex(0x3C1E7A), 0.6f * Coverage(std::fabs(r - 118.0f) - 16.0f));
    if (r > 96.0f) Over(c, Hex(0x2EC4B6), Coverage(SdEllipse(f - V2{128, 0}, 22.0f, 12.0f)));
    if (r > 30.0f && r < 114.0f)
      Over(c, Hex(0xFF6B6B), Coverage(SdEllipse(f - V2{72, 0}, 34.0f, 11.0f)));
    if (std::fabs(r - 100.0f) < 14.0f) {
      const float toJewel = Len(f - jewel);
      Over(c, Hex(0xFFC857), Coverage(toJewel - 13.0f));
      Over(c, Hex(0xFFF3D6), Coverage(toJewel - 5.0f));
    }
    if (std::fabs(r - 44.0f) < 8.0f) Over(c, Hex(0xF7F3E3), Coverage(Len(f - pearl) - 6.5f));
    if (std::fabs(r - 168.0f) < 10.0f) Over(c, Hex(0x9B5DE5), Coverage(Len(f - V2{168, 0}) - 9.0f));
    if (r < 28.0f) {
      Over(c, Hex(0xFFC857), Coverage(std::fabs(r - 24.0f) - 3.0f));
      Over(c, Hex(0xFFF3D6), Coverage(r - 11.0f));
    }
  });
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry KaleidoscopeEntry() {
  return {.name = "Kaleidoscope", .build = BuildKaleidoscope, .picture = DrawKaleidoscopePicture};
}

}  // namespace kestrel
