// What one frame's step costs (input, clock, start, update, routines, physics, end of frame,
// destruction: everything but drawing) while the idle gallery shows a catalogue of 1,000,
// 10,000 or 100,000 entries, against the shipped catalogue's handful. A frame should not pay
// for what it does not show: the step should cost the same, within 20 %, with 10,000
// entries as with the shipped ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_summary.h"
#include "gallery/Gallery.h"
#include "platform/ui/Layout.h"
#include "running_app.h"

namespace kestrel::bench {
namespace {

constexpr int kItemsPerLevel = 250;
constexpr double kGrowthGoal = 1.2;

void GalleryStep(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  RunningApp app;
  if (items > 0 && !app.RebuildGallery(items, kItemsPerLevel)) {
    state.SkipWithError("the gallery did not rebuild with that many item buttons");
    return;
  }
  app.RunUntil(kGalleryIdleAt);
  for (auto _ : state) app.engine().Step();
  state.counters["entries"] = items > 0 ? items : static_cast<double>(app.gallery()->bts.size());
}
// 0: the shipped catalogue.
BENCHMARK(GalleryStep)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The first frame of a gallery of that many entries: the frame in which it is built, then
// the frame that starts its components and lays it out (the catalogue is made outside the
// timing).
void GalleryFirstFrames(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  RunningApp app;
  Gallery* gallery = app.gallery();
  if (!gallery) {
    state.SkipWithError("the app built no gallery");
    return;
  }
  app.RunUntil(kGalleryIdleAt);
  const ShopRef shop = app.Catalogue(items, kItemsPerLevel);
  for (auto _ : state) {
    state.PauseTiming();
    gallery->shop = shop;
    gallery->Clear();
    app.engine().Step();  // the old content goes at the end of this frame
    state.ResumeTiming();
    app.engine().Step();  // PopulateGallery
    app.engine().Step();  // its components start; the layout runs
    platform::LayoutPass::Run(app.engine(), platform::kLogicalScreen);
  }
  if (static_cast<int>(gallery->bts.size()) != items) {
    state.SkipWithError("the gallery did not rebuild with that many item buttons");
  }
}
BENCHMARK(GalleryFirstFrames)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PrintStepSummary(const Timings& timings) {
  const auto shipped = timings.Seconds("GalleryStep/0");
  if (!shipped) {
    std::printf("Frame step with the gallery: not measured (GalleryStep/0 must run)\n");
    return;
  }
  std::printf("Frame step (everything but drawing), idle gallery, by catalogue size:\n");
  std::printf("  shipped catalogue: %.1f us\n", *shipped * 1e6);
  for (const int items : {1000, 10000, 100000}) {
    const auto step = timings.Seconds("GalleryStep/" + std::to_string(items));
    if (!step) continue;
    const double growth = *step / *shipped;
    std::printf("  %s entries: %.1f us = %.2f times the shipped one", Thousands(items).c_str(),
                *step * 1e6, growth);
    if (items == 10000) {
      std::printf(" (goal: at most %.1f: %s)", kGrowthGoal, Verdict(growth <= kGrowthGoal));
    }
    std::printf("\n");
  }
  const auto first10k = timings.Seconds("GalleryFirstFrames/10000");
  const auto first100k = timings.Seconds("GalleryFirstFrames/100000");
  if (first10k && first100k) {
    const double growth = *first100k / *first10k;
    std::printf(
        "  first frames of a new gallery: 10,000 entries %.0f ms, 100,000 entries %.0f ms = "
        "%.1f times (goal: at most linear, 10 times: %s)\n",
        *first10k * 1e3, *first100k * 1e3, growth, Verdict(growth <= 10.5));
  }
}
const bool kStepSummary = AddSummary("2 step", PrintStepSummary);

}  // namespace
}  // namespace kestrel::bench
