#include "fx/effects/Plasma.h"

#include <cmath>
#include <vector>

#include "platform/GameObject.h"

namespace kestrel {

void BuildPlasma(platform::Engine& /*engine*/, platform::GameObject& slot) { AddPixelFX<PlasmaFX>(slot); }

void PlasmaFX::Paint(uint32_t* out, double time, double /*sinceLastPaint*/) {
  // Even at speed 10 the colours change far slower than a flash.
  const auto t = static_cast<float>(time * 3.0);
  // The terms that depend on one coordinate only are worked out once a column or row.
  std::vector<float> columnTerm(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    columnTerm[static_cast<size_t>(col)] =
        std::sin(static_cast<float>(col) / static_cast<float>(width) * 6.0f + t * 1.3f);
  }
  for (int row = 0; row < height; ++row) {
    const float y = static_cast<float>(row) / static_cast<float>(height) * 10.0f;
    const float rowTerm = std::sin(y * 0.7f - t * 0.9f);
    for (int col = 0; col < width; ++col) {
      const float x = static_cast<float>(col) / static_cast<float>(width) * 6.0f;
      const float a = columnTerm[static_cast<size_t>(col)] + rowTerm + std::sin((x + y) * 0.5f + t * 0.7f) +
                      std::sin(std::sqrt((x - 3) * (x - 3) + (y - 5) * (y - 5)) * 0.9f - t);
      const float p = a * 0.25f;
      *out++ = Rgb(0.55f + 0.45f * std::sin(3.1416f * p + 0.2f), 0.35f + 0.35f * std::sin(3.1416f * p + 2.2f),
                   0.55f + 0.40f * std::sin(3.1416f * p + 4.0f));
    }
  }
}

}  // namespace kestrel
