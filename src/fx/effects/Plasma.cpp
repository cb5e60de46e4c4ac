#include "fx/effects/Plasma.h"

#include <algorithm>
#include <cmath>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Maths.h"
#include "platform/core/GameObject.h"

namespace kestrel {

void BuildPlasma(platform::Engine& /*engine*/, platform::GameObject& slot) { AddPixelFX<PlasmaFX>(slot); }

namespace {
// The field's range: four waves of amplitude 1, scaled by a quarter.
constexpr float kFieldMin = -1.0f;
constexpr float kFieldMax = 1.0f;

float ColumnX(int col, int width) { return static_cast<float>(col) / static_cast<float>(width) * 6.0f; }
float RowY(int row, int height) { return static_cast<float>(row) / static_cast<float>(height) * 10.0f; }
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
    const float p = kFieldMin + (kFieldMax - kFieldMin) * static_cast<float>(i) / (kPaletteSize - 1);
    palette_[static_cast<size_t>(i)] = Pack(0.55f + 0.45f * std::sin(kPi * p + 0.2f), 0.35f + 0.35f * std::sin(kPi * p + 2.2f),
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

}  // namespace kestrel
