// How long the gallery takes to build a large catalogue. The gallery is the real one: the
// app is launched headless with the real scene set-up, so the button, section, divider and
// promotion templates are exactly those the app clones. Only the catalogue is made here,
// in code, because the shipped one holds a handful of entries.
// Goals: 10,000 entries build in at most 25 ms, and at most 12 times 1,000 entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/KestrelManager.h"
#include "bench_summary.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryManager.h"
#include "host/AppHost.h"
#include "model/Catalogue.h"
#include "platform/core/Engine.h"
#include "platform/services/Assets.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "running_app.h"

namespace kestrel::bench {
namespace {

using platform::GameObject;

constexpr double kBuildGoalMs = 25;
constexpr double kScalingGoal = 12;
// A level break after every so many items, so that a large catalogue has headings too.
constexpr int kItemsPerLevel = 250;
constexpr int kSmall = 1000;
constexpr int kLarge = 10000;

size_t CountSubtree(const GameObject& o) {
  size_t n = 1;
  for (size_t i = 0; i < o.childCount(); ++i) n += CountSubtree(*o.GetChild(i));
  return n;
}

// One iteration: the content panel is emptied the way ClearGallery empties it (destroyed,
// gone when the frame ends), outside timing; then PopulateGallery alone is timed.
void GalleryBuild(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  RunningApp app;
  Gallery* gallery = app.gallery();
  if (!gallery || !gallery->contentPanel) {
    state.SkipWithError("the app built no gallery with a content panel");
    return;
  }
  gallery->shop = app.Catalogue(items, kItemsPerLevel);
  GameObject& panel = *gallery->contentPanel;

  for (auto _ : state) {
    state.PauseTiming();
    // The frame after a build, as the app runs it: the new components start.
    app.engine().Step();
    for (size_t i = 0; i < panel.childCount(); ++i) app.engine().Destroy(*panel.GetChild(i));
    app.engine().Step();
    gallery->bts.clear();
    if (panel.childCount() != 0) {
      state.SkipWithError("the content panel was not empty after its children were destroyed");
      break;
    }
    state.ResumeTiming();

    gallery->PopulateGallery();
  }

  // A build that made nothing would be fast and wrong.
  if (static_cast<int>(gallery->bts.size()) != items) {
    state.SkipWithError(("the build made " + std::to_string(gallery->bts.size()) +
                         " item buttons instead of " + std::to_string(items))
                            .c_str());
    return;
  }
  state.counters["entries"] = items;
  state.counters["objects"] = static_cast<double>(CountSubtree(panel) - 1);
  state.counters["per_entry"] = benchmark::Counter(
      items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(GalleryBuild)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintGallerySummary(const Timings& timings) {
  const auto small = timings.Seconds("GalleryBuild/" + std::to_string(kSmall));
  const auto large = timings.Seconds("GalleryBuild/" + std::to_string(kLarge));
  if (!small || !large) {
    std::printf("Gallery build: not measured (both GalleryBuild/%d and /%d must run)\n", kSmall,
                kLarge);
    return;
  }
  const double smallMs = *small * 1e3;
  const double largeMs = *large * 1e3;
  const double ratio = *large / *small;
  std::printf(
      "Gallery build (PopulateGallery): %s entries %.2f ms, %s entries %.2f ms "
      "(goal: %s in at most %.0f ms: %s)\n",
      Thousands(kSmall).c_str(), smallMs, Thousands(kLarge).c_str(), largeMs,
      Thousands(kLarge).c_str(), kBuildGoalMs, Verdict(largeMs <= kBuildGoalMs));
  std::printf("Gallery build scaling: t(%d)/t(%d) = %.2f (goal: at most %.0f: %s)\n", kLarge,
              kSmall, ratio, kScalingGoal, Verdict(ratio <= kScalingGoal));
}
const bool kGallerySummary = AddSummary("1 gallery", PrintGallerySummary);

}  // namespace
}  // namespace kestrel::bench
