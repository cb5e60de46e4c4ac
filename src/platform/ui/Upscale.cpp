#include "platform/ui/Upscale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kestrel::platform {

namespace {

// The two loops over every channel of the frame are built twice, for AVX2 and for the
// baseline x86-64 (SSE2); the loader picks one when the program starts (an ifunc), so one
// build runs everywhere and uses the wider lanes where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTREL_WIDE_LANES __attribute__((target_clones("avx2", "default")))
#else
#define KESTREL_WIDE_LANES
#endif

// For output position j of `factor` within a source pixel, the centre lies at
// (j + 0.5) / factor - 0.5 source pixels from the source pixel's centre: toward the previous
// pixel for the first half, the next for the second. The weight of the neighbour, in 1/16ths.
constexpr int kParts = 16;  // kParts * kParts is 256: the mix ends with a shift by 8
struct Tap {
  int neighbour;  // -1 or +1
  int weight;     // of the neighbour, 0..kParts; the pixel itself has kParts - weight
};

std::array<Tap, Upscaler::kLargestFactor> Taps(int factor) {
  std::array<Tap, Upscaler::kLargestFactor> taps{};
  for (int j = 0; j < factor; ++j) {
    const double offset = (j + 0.5) / factor - 0.5;
    taps[static_cast<size_t>(j)] = {offset < 0 ? -1 : 1,
                                    static_cast<int>(std::lround(std::abs(offset) * kParts))};
  }
  return taps;
}

// One source row widened `factor` times, each channel times kParts (at most 4080). Each
// position within a source pixel is worked out for the whole row at once (a loop the
// compiler vectorizes), then its pixels are dealt into place.
KESTREL_WIDE_LANES void Widen(const uint8_t* row, int width, int factor,
                              const std::array<Tap, Upscaler::kLargestFactor>& taps,
                              uint16_t* position, uint16_t* out) {
  const int channels = width * 4;
  for (int j = 0; j < factor; ++j) {
    const Tap& tap = taps[static_cast<size_t>(j)];
    const auto self = static_cast<uint16_t>(kParts - tap.weight);
    const auto other = static_cast<uint16_t>(tap.weight);
    // The pixel at the row's end toward the neighbour has none: it mixes with itself.
    const int edge = tap.neighbour < 0 ? 0 : channels - 4;
    const int from = tap.neighbour < 0 ? 4 : 0;
    const int to = tap.neighbour < 0 ? channels : channels - 4;
    const int shift = tap.neighbour * 4;
    for (int i = from; i < to; ++i) {
      position[i] = static_cast<uint16_t>(row[i] * self + row[i + shift] * other);
    }
    for (int i = edge; i < edge + 4; ++i) position[i] = static_cast<uint16_t>(row[i] * kParts);
    for (int x = 0; x < width; ++x) {
      std::memcpy(out + (static_cast<ptrdiff_t>(x) * factor + j) * 4,
                  position + static_cast<ptrdiff_t>(x) * 4, 4 * sizeof(uint16_t));
    }
  }
}

// One output row: `a` and `b` widened rows mixed with weights that sum to kParts, back to
// bytes (rounded). A widened channel is at most 255 * kParts, so the whole sum stays below
// 65536 and the loop runs on 16-bit lanes.
KESTREL_WIDE_LANES void Mix(const uint16_t* a, const uint16_t* b, int count, int weightA,
                            uint8_t* out) {
  const auto wa = static_cast<uint16_t>(weightA);
  const auto wb = static_cast<uint16_t>(kParts - weightA);
  constexpr uint16_t kHalf = kParts * kParts / 2;
  for (int i = 0; i < count; ++i) {
    const auto sum = static_cast<uint16_t>(a[i] * wa + b[i] * wb + kHalf);
    out[i] = static_cast<uint8_t>(sum >> 8);
  }
}

}  // namespace

bool Upscaler::Enlarge(const uint32_t* source, int width, int height, int factor, uint32_t* target,
                       int targetPitch) {
  if (factor < 1 || factor > kLargestFactor || width <= 0 || height <= 0 || !source || !target)
    return false;
  const auto taps = Taps(factor);
  const int outWidth = width * factor;
  const auto channels = static_cast<size_t>(outWidth) * 4;
  rows_.resize(channels * 3 + static_cast<size_t>(width) * 4);
  uint16_t* previous = rows_.data();
  uint16_t* current = previous + channels;
  uint16_t* next = current + channels;
  auto widen = [&](int y, uint16_t* out) {
    Widen(reinterpret_cast<const uint8_t*>(
              source + static_cast<std::ptrdiff_t>(std::clamp(y, 0, height - 1)) * width),
          width, factor, taps, rows_.data() + channels * 3, out);
  };
  widen(-1, previous);
  widen(0, current);
  auto* out = reinterpret_cast<uint8_t*>(target);
  for (int y = 0; y < height; ++y) {
    widen(y + 1, next);
    for (int j = 0; j < factor; ++j) {
      const Tap& tap = taps[static_cast<size_t>(j)];
      Mix(current, tap.neighbour < 0 ? previous : next, static_cast<int>(channels),
          kParts - tap.weight, out);
      out += targetPitch;
    }
    std::swap(previous, current);
    std::swap(current, next);
  }
  return true;
}

}  // namespace kestrel::platform
