// Contrast as WCAG 2.x measures it (success criterion 1.4.3): the relative luminance of
// sRGB colours and the ratio (L1 + 0.05) / (L2 + 0.05), from 1 to 21. Shared by the tests
// that check that texts read on what lies beneath them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/Math.h"

namespace kestrel::testing {

// Channels from 0 to 1, sRGB; alpha is not looked at.
inline double RelativeLuminance(double r, double g, double b) {
  auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

inline double RelativeLuminance(platform::Color c) {
  return RelativeLuminance(c.r, c.g, c.b);
}

// A pixel 0xAARRGGBB.
inline double RelativeLuminance(uint32_t argb) {
  return RelativeLuminance((argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0,
                           (argb & 0xFF) / 255.0);
}

inline double ContrastRatio(double luminanceA, double luminanceB) {
  return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

// The contrast ratio of two opaque colours.
inline double Contrast(platform::Color a, platform::Color b) {
  return ContrastRatio(RelativeLuminance(a), RelativeLuminance(b));
}

}  // namespace kestrel::testing
