// The enlargement of an FX's live texture: 270 x 480 four times each way into a 1080 x 1920
// frame, the step every pixel-painted FX frame ends with. It runs on AVX2 where the
// processor has it (chosen when the program starts, so one build runs everywhere).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_summary.h"
#include "platform/ui/Upscale.h"

namespace kestrel::bench {
namespace {

constexpr int kWidth = 270;
constexpr int kHeight = 480;
constexpr int kFactor = 4;

void EnlargeFxTexture(benchmark::State& state) {
  std::vector<uint32_t> source(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> target(source.size() * kFactor * kFactor);
  platform::Upscaler upscaler;
  for (auto _ : state) {
    upscaler.Enlarge(source.data(), kWidth, kHeight, kFactor, target.data(), kWidth * kFactor * 4);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(EnlargeFxTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintUpscaleSummary(const Timings& timings) {
  const auto seconds = timings.Seconds("EnlargeFxTexture");
  if (!seconds) {
    std::printf("FX texture enlargement: not measured (EnlargeFxTexture did not run)\n");
    return;
  }
  std::printf("FX texture enlargement, %dx%d x%d to 1080x1920: %.2f ms a frame (%s)\n", kWidth,
              kHeight, kFactor, *seconds * 1e3,
              __builtin_cpu_supports("avx2") ? "AVX2 on this processor" : "no AVX2 here: SSE2");
}
const bool kUpscaleSummary = AddSummary("4 upscale", PrintUpscaleSummary);

}  // namespace
}  // namespace kestrel::bench
