// Palettes from colour stops: a loop through the stops, eased from each to the next (a
// smooth step, so the colour never turns a corner), sampled into a table once so that a
// pixel's colour is one look-up. Made when an FX or a picture is made, never per frame.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Maths.h"

namespace kestrel {

// `Steps` colours round the loop through `stops`: entry i lies i / Steps of the way round,
// so entry 0 is the first stop and the last entry is nearly back at it.
template <size_t Steps, size_t N>
std::array<Colour, Steps> LoopedRamp(const std::array<Colour, N>& stops) {
  std::array<Colour, Steps> ramp{};
  for (size_t i = 0; i < Steps; ++i) {
    const float position =
        static_cast<float>(i) / static_cast<float>(Steps) * static_cast<float>(N);
    const auto from = static_cast<size_t>(position);
    ramp[i] = Mix(stops[from % N], stops[(from + 1) % N],
                  Smoothstep(0.0f, 1.0f, position - static_cast<float>(from)));
  }
  return ramp;
}

// The same loop packed for shading in whole numbers (ShadePacked): red in the lowest byte,
// each channel rounded, alpha 0. The stops lie in 0..1, so no channel needs holding there.
template <size_t Steps, size_t N>
std::array<uint32_t, Steps> PackedLoopedRamp(const std::array<Colour, N>& stops) {
  std::array<uint32_t, Steps> packed{};
  const std::array<Colour, Steps> ramp = LoopedRamp<Steps>(stops);
  const auto byte = [](float x) { return static_cast<uint32_t>(x * 255.0f + 0.5f); };
  for (size_t i = 0; i < Steps; ++i)
    packed[i] = byte(ramp[i].r) | byte(ramp[i].g) << 8 | byte(ramp[i].b) << 16;
  return packed;
}

// A looped ramp read anywhere: t and t + 1 give the same colour.
class ColourLoop {
 public:
  template <size_t N>
  explicit ColourLoop(const std::array<Colour, N>& stops) : table_(LoopedRamp<kSteps>(stops)) {}
  Colour operator()(float t) const {
    const float f = t - std::floor(t);
    return table_[std::min(kSteps - 1, static_cast<size_t>(f * kSteps))];
  }

 private:
  static constexpr size_t kSteps = 1024;
  std::array<Colour, kSteps> table_;
};

}  // namespace kestrel
