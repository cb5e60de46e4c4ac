// Plasma: slow, soft fields of colour flowing into each other. It flows faster as the
// speed rises.

#include <algorithm>
#include <array>
#include <cmath>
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

class PlasmaFX : public platform::ComponentOf<PlasmaFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "PlasmaFX";
  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // The field is a sum of four waves; each is split by the angle-sum identities into
  // parts that depend on one coordinate or on none, worked out once, so that a pixel costs
  // a few multiplications and a palette look-up instead of seven sines.
  std::vector<float> ringSin_, ringCos_;  // of the distance from the ring's centre, per pixel
  std::vector<float> column_, diagonalSin_, diagonalCos_;  // per column, scratch for one paint
  static constexpr int kPaletteSize = 1024;
  std::array<uint32_t, kPaletteSize> palette_{};
};

// The field's range: four waves of amplitude 1, scaled by a quarter.
constexpr float kFieldMin = -1.0f;
constexpr float kFieldMax = 1.0f;

float ColumnX(int col, int width) {
  return static_cast<float>(col) / static_cast<float>(width) * 6.0f;
}
float RowY(int row, int height) {
  return static_cast<float>(row) / static_cast<float>(height) * 10.0f;
}
}  // namespace

void PlasmaFX::Awake() {
  PixelFX::Awake();
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  ringSin_.resize(pixels);
  ringCos_.resize(pixels);
  for (int row = 0, i = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col, ++i) {
      const float dx = ColumnX(col, width) - 3.0f;
      const float dy = RowY(row, height) - 5.0f;
      const float ring = std::sqrt(dx * dx + dy * dy) * 0.9f;
      ringSin_[static_cast<size_t>(i)] = std::sin(ring);
      ringCos_[static_cast<size_t>(i)] = std::cos(ring);
    }
  }
  for (int i = 0; i < kPaletteSize; ++i) {
    const float p =
        kFieldMin + (kFieldMax - kFieldMin) * static_cast<float>(i) / (kPaletteSize - 1);
    palette_[static_cast<size_t>(i)] =
        Pack(0.55f + 0.45f * std::sin(kPi * p + 0.2f), 0.35f + 0.35f * std::sin(kPi * p + 2.2f),
             0.55f + 0.40f * std::sin(kPi * p + 4.0f));
  }
}

void PlasmaFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  // Even at speed 10 the colours change far slower than a flash.
  const auto t = static_cast<float>(time * 3.0);
  // The waves: sin(x + 1.3t), sin(0.7y - 0.9t), sin((x + y) / 2 + 0.7t), sin(ring - t).
  std::vector<float>& column = column_;
  std::vector<float>& diagSin = diagonalSin_;
  std::vector<float>& diagCos = diagonalCos_;
  column.resize(static_cast<size_t>(width));
  diagSin.resize(static_cast<size_t>(width));
  diagCos.resize(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    const float x = ColumnX(col, width);
    column[static_cast<size_t>(col)] = std::sin(x + t * 1.3f);
    diagSin[static_cast<size_t>(col)] = std::sin(x * 0.5f + t * 0.7f);
    diagCos[static_cast<size_t>(col)] = std::cos(x * 0.5f + t * 0.7f);
  }
  const float ringTimeCos = std::cos(t), ringTimeSin = std::sin(t);
  constexpr float kToIndex = (kPaletteSize - 1) / (kFieldMax - kFieldMin);
  size_t i = 0;
  for (int row = 0; row < height; ++row) {
    const float y = RowY(row, height);
    const float rowWave = std::sin(y * 0.7f - t * 0.9f);
    const float rowCos = std::cos(y * 0.5f), rowSin = std::sin(y * 0.5f);
    for (int col = 0; col < width; ++col, ++i) {
      const auto c = static_cast<size_t>(col);
      const float diagonal = diagSin[c] * rowCos + diagCos[c] * rowSin;
      const float ring = ringSin_[i] * ringTimeCos - ringCos_[i] * ringTimeSin;
      const float p = (column[c] + rowWave + diagonal + ring) * 0.25f;
      const auto index = static_cast<int>((p - kFieldMin) * kToIndex + 0.5f);
      *out++ = palette_[static_cast<size_t>(std::clamp(index, 0, kPaletteSize - 1))];
    }
  }
}

namespace {

void BuildPlasma(platform::Engine& /*engine*/, platform::GameObject& slot) {
  AddPixelFX<PlasmaFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawPlasmaPicture() {
  Picture pic;
  static const ColourLoop kLoop(std::array{Hex(0x2D1B69), Hex(0x8E2DA8), Hex(0xE8457C),
                                           Hex(0xFF9E5E), Hex(0xFFD97A), Hex(0x3BB8C9)});
  std::array<float, Picture::kSize> across{}, down{};
  for (size_t i = 0; i < across.size(); ++i) {
    const float v = static_cast<float>(i) + 0.5f;
    across[i] = std::sin(v * 0.034f + 0.6f);
    down[i] = std::sin(v * 0.041f - 1.2f);
  }
  pic.Fill([&](V2 p, Colour& c) {
    const float t = across[static_cast<size_t>(p.x)] + down[static_cast<size_t>(p.y)] +
                    std::sin((p.x + p.y) * 0.026f + 2.4f) + std::sin(Len(p - V2{170, 88}) * 0.05f);
    c = kLoop(t * 0.19f + 0.1f);
  });
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry PlasmaEntry() {
  return {.name = "Plasma", .build = BuildPlasma, .picture = DrawPlasmaPicture};
}

}  // namespace kestrel
