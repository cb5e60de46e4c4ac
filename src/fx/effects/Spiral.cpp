// Spiral: four soft logarithmic arms of gradient colour winding into a glowing centre,
// turning slowly while their winding loosens and tightens and a fainter counter-spiral
// ripples through them. The arms differ in hue far more than in brightness, so however it
// turns no point on the screen flickers. A faster speed turns it faster.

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
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"

namespace kestrel {

namespace {

class SpiralFX : public platform::ComponentOf<SpiralFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "SpiralFX";

  SpiralFX() = default;
  // The tables are derived state: a copy works out its own at its Awake.
  SpiralFX(const SpiralFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  void BuildPalette(float hueCentre);

  // Where a pixel is seen from the centre, and the light that does not change.
  struct Polar {
    float logRadius;  // natural log of the distance, in screen widths
    float shade;      // brightness: a soft vignette and glow
    float detail;     // 1 where the arms show, down to 0 at the centre where they crowd
    uint16_t angle;   // a whole turn = 65536
  };
  std::vector<Polar> polar_;
  // One colour period, rebuilt when the hues have drifted by a visible step.
  std::vector<uint32_t> palette_;
  uint32_t meanColour_ = 0;
  float paletteHue_ = -1.0f;  // the hue it was built for, radians; none yet
};

constexpr int kPeriodUnits = 65536;  // one colour period (one arm) in phase units
constexpr float kUnitsPerRadian = kPeriodUnits / kTau;

// The arms: phase = arms x angle + twist x log(distance) - spin. The twist breathes
// between looser and tighter winding.
constexpr int kArms = 4;
constexpr double kTwist = 9.0;  // radians of phase per unit of log distance
constexpr double kTwistSwing = 2.0;
constexpr double kTwistSwingRate = 0.07;
// Colour periods that pass a point per FX second: 0.6 a second at the top speed, far from a
// flicker even if the arms differed in brightness.
constexpr double kPeriodsPerSecond = 0.3;

// A fainter spiral winding the other way nudges the colours, so that the arms ripple.
constexpr int kCounterArms = 5;
constexpr float kCounterTwist = -5.0f;
constexpr double kCounterPeriodsPerSecond = -0.11;
constexpr float kCounterStrength = 0.05f;  // of a colour period

// Sine by table, a whole period in kSineSteps steps.
constexpr int kSineSteps = 4096;
constexpr int kSineShift = 4;  // phase units per sine step: 65536 / 4096
static_assert(kPeriodUnits >> kSineShift == kSineSteps);

constexpr int kPaletteSize = 1024;
constexpr int kPaletteShift = 6;  // phase units per palette step: 65536 / 1024
static_assert(kPeriodUnits >> kPaletteShift == kPaletteSize);

// The colours of one period: a smooth sweep from one hue to another and back, so that each
// arm is a gradient. Their lightness is set so that relative luminance follows a gentle wave:
// the arms differ far more in hue than in brightness, and nowhere by more than
// kArmLuminanceSwing.
constexpr float kLuminance = 0.32f;
constexpr float kArmLuminanceSwing = 0.05f;
constexpr float kChroma = 0.13f;  // OKLab chroma: rich, and inside the sRGB gamut at this luminance
constexpr float kHueSpreadDegrees = 120.0f;
// The sweep's middle hue wanders between blue and magenta, so that the colours run from teal
// to coral and never through the muddy yellows and olives.
constexpr double kHueCentreDegrees = 285.0;
constexpr double kHueWanderDegrees = 35.0;
constexpr double kHueWanderRate = 0.05;
// A hue step too small to see; the palette is rebuilt only when the hues move further.
constexpr float kHueRebuildStep = 0.2f / 360.0f * kTau;

// Light that does not move: a vignette, and a soft glow where the arms meet.
constexpr float kVignetteStart = 0.5f;  // share of the distance to a corner
constexpr float kVignetteDepth = 0.4f;
constexpr float kBaseLight = 0.84f;
constexpr float kGlowRadius = 0.14f;  // screen widths
// The arms blur into one colour where they come closer than this many pixels a period.
constexpr float kSharpestPeriodPixels = 3.0f;
constexpr float kFullDetailPeriodPixels = 9.0f;

// The relative luminance of a linear colour.
float Luminance(const Colour& c) {
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// OKLab lightness, chroma and hue (radians) to linear sRGB, clipped into the gamut.
Colour FromOkLch(float lightness, float chroma, float hue) {
  const float a = chroma * std::cos(hue);
  const float b = chroma * std::sin(hue);
  auto cube = [](float x) { return x * x * x; };
  const float l = cube(lightness + 0.3963377774f * a + 0.2158037573f * b);
  const float m = cube(lightness - 0.1055613458f * a - 0.0638541728f * b);
  const float s = cube(lightness - 0.0894841775f * a - 1.2914855480f * b);
  return {std::clamp(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s, 0.0f, 1.0f),
          std::clamp(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s, 0.0f, 1.0f),
          std::clamp(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s, 0.0f, 1.0f)};
}

// The colour of a hue and chroma whose relative luminance is `luminance`. Luminance grows
// nearly as the cube of OKLab lightness, so two corrections by the cube root land within a
// fraction of a percent.
uint32_t WithLuminance(float luminance, float chroma, float hue) {
  float lightness = std::cbrt(luminance);
  Colour colour = FromOkLch(lightness, chroma, hue);
  for (int i = 0; i < 2; ++i) {
    lightness *= std::cbrt(luminance / std::max(Luminance(colour), 1e-4f));
    colour = FromOkLch(lightness, chroma, hue);
  }
  auto encode = [](float x) {
    const float e = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint32_t>(e * 255.0f + 0.5f);
  };
  return encode(colour.r) | encode(colour.g) << 8 | encode(colour.b) << 16;
}

const std::array<float, kSineSteps>& SineTable() {
  static const std::array<float, kSineSteps> table = [] {
    std::array<float, kSineSteps> t{};
    for (int i = 0; i < kSineSteps; ++i)
      t[static_cast<size_t>(i)] = std::sin(kTau * static_cast<float>(i) / kSineSteps);
    return t;
  }();
  return table;
}

}  // namespace

void SpiralFX::Awake() {
  PixelFX::Awake();
  polar_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  palette_.assign(kPaletteSize, 0);
  const float w = static_cast<float>(width);
  const float centreX = 0.5f * w;
  const float centreY = 0.5f * static_cast<float>(height);
  const float cornerDistance = std::hypot(centreX, centreY);
  // How far apart the colour periods lie at a distance r: the phase changes by the length of
  // (arms, twist) per unit of angle-times-distance; the tightest winding sets the blur.
  const float periodPixelsPerPixel =
      kTau / std::hypot(static_cast<float>(kArms), static_cast<float>(kTwist + kTwistSwing));
  Polar* out = polar_.data();
  for (int row = 0; row < height; ++row) {
    const float dy = static_cast<float>(row) + 0.5f - centreY;
    for (int col = 0; col < width; ++col) {
      const float dx = static_cast<float>(col) + 0.5f - centreX;
      const float radius = std::max(std::hypot(dx, dy), 0.5f);
      const float turn = std::atan2(dy, dx) / kTau + 0.5f;
      const float glow = std::exp(-(radius / (kGlowRadius * w)) * (radius / (kGlowRadius * w)));
      const float vignette =
          1.0f - kVignetteDepth * Smoothstep(kVignetteStart, 1.0f, radius / cornerDistance);
      *out++ = Polar{
          std::log(radius / w), (kBaseLight + (1.0f - kBaseLight) * glow) * vignette,
          Smoothstep(kSharpestPeriodPixels, kFullDetailPeriodPixels, radius * periodPixelsPerPixel),
          static_cast<uint16_t>(static_cast<uint32_t>(turn * kPeriodUnits) & 0xFFFFu)};
    }
  }
}

void SpiralFX::BuildPalette(float hueCentre) {
  constexpr float kHueSpread = kHueSpreadDegrees / 360.0f * kTau;
  uint32_t sum[3] = {0, 0, 0};
  for (int i = 0; i < kPaletteSize; ++i) {
    const float along = std::cos(kTau * static_cast<float>(i) / kPaletteSize);
    const float blend = 0.5f - 0.5f * along;
    const uint32_t colour = WithLuminance(kLuminance + 0.5f * kArmLuminanceSwing * along, kChroma,
                                          hueCentre + kHueSpread * (blend - 0.5f));
    palette_[static_cast<size_t>(i)] = colour;
    for (int c = 0; c < 3; ++c) sum[c] += colour >> (8 * c) & 0xFFu;
  }
  // Where the arms crowd together they blur into the mean colour of the period.
  meanColour_ =
      (sum[0] / kPaletteSize) | (sum[1] / kPaletteSize) << 8 | (sum[2] / kPaletteSize) << 16;
  paletteHue_ = hueCentre;
}

void SpiralFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  // The colours of one period, for the hues' place on their wander.
  const auto hueCentre = static_cast<float>(
      (kHueCentreDegrees + kHueWanderDegrees * std::sin(kHueWanderRate * time)) / 360.0 * kTauD);
  if (paletteHue_ < 0 || std::abs(hueCentre - paletteHue_) > kHueRebuildStep)
    BuildPalette(hueCentre);

  const float twistUnits = static_cast<float>(
      (kTwist + kTwistSwing * std::sin(kTwistSwingRate * time)) * kPeriodUnits / kTauD);
  const auto spinUnits =
      static_cast<int>(std::lround(std::fmod(kPeriodsPerSecond * time, 1.0) * kPeriodUnits));
  const auto counterSpinUnits =
      static_cast<int>(std::lround(std::fmod(kCounterPeriodsPerSecond * time, 1.0) * kPeriodUnits));
  constexpr float kCounterTwistUnits = kCounterTwist * kUnitsPerRadian;
  constexpr float kCounterUnits = kCounterStrength * kPeriodUnits;
  const std::array<float, kSineSteps>& sine = SineTable();

  const Polar* polar = polar_.data();
  const size_t pixelCount = polar_.size();
  for (size_t index = 0; index < pixelCount; ++index, ++polar) {
    const int angle = polar->angle;
    const int counterPhase = kCounterArms * angle +
                             static_cast<int>(polar->logRadius * kCounterTwistUnits) -
                             counterSpinUnits;
    const auto ripple = static_cast<int>(
        kCounterUnits * sine[static_cast<size_t>((counterPhase >> kSineShift) & (kSineSteps - 1))]);
    const int phase =
        kArms * angle + static_cast<int>(polar->logRadius * twistUnits) - spinUnits + ripple;
    uint32_t colour = palette_[static_cast<size_t>((phase >> kPaletteShift) & (kPaletteSize - 1))];
    if (polar->detail < 1.0f)
      colour = MixPacked(meanColour_, colour, static_cast<uint32_t>(polar->detail * 256.0f));
    const auto light = static_cast<uint32_t>(polar->shade * 256.0f);
    const uint32_t redBlue = ((colour & 0x00FF00FFu) * light >> 8) & 0x00FF00FFu;
    const uint32_t green = ((colour & 0x0000FF00u) * light >> 8) & 0x0000FF00u;
    out[index] = 0xFF000000u | redBlue | green;
  }
}

namespace {

void BuildSpiral(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<SpiralFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawSpiralPicture() {
  Picture pic;
  static constexpr std::array<uint32_t, 5> kPictureArms{0xFF6B6B, 0xFFB84D, 0x2EC4B6, 0x4D7CFE,
                                                        0x9B5DE5};
  constexpr float kPictureArmCount = 5.0f, kPictureTwist = 2.3f;
  const float slope = std::sqrt(kPictureArmCount * kPictureArmCount / (kTau * kTau) +
                                kPictureTwist * kPictureTwist);
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - V2{128, 128};
    const float r = std::max(Len(q), 0.5f);
    c = Mix(Hex(0x1C1538), Hex(0x0D0A1E), Smoothstep(0.0f, 180.0f, r));
    const float s = Angle(q) / kTau * kPictureArmCount + kPictureTwist * std::log(r);
    const float band = std::floor(s);
    const float edge = 0.36f - std::fabs(s - band - 0.5f);  // inside a band when positive
    int arm = static_cast<int>(band) % 5;
    if (arm < 0) arm += 5;
    const Colour tint =
        Mix(Hex(kPictureArms[static_cast<size_t>(arm)]) * 0.75f,
            Hex(kPictureArms[static_cast<size_t>(arm)]), Smoothstep(10.0f, 150.0f, r));
    Over(c, tint, Coverage(-edge * r / slope));
    Over(c, Hex(0xFFF3E0), Coverage(r - 12.0f));
  });
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry SpiralEntry() {
  return {.name = "Spiral", .build = BuildSpiral, .picture = DrawSpiralPicture};
}

}  // namespace kestrel
