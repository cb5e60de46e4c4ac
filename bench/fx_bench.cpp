// What one frame of each FX costs: every FX of the collection (FxCollection(), whatever it
// holds) plays in a fresh headless app through host::FxStage on the full 1080 x 1920 surface
// at speed 10, the fastest. A frame is FxStage::Step(): one frame of the app (input,
// update, routines, the FX's own work) and then that frame drawn by the headless software
// renderer. The first 60 frames are not timed, so that the renderer's caches (textures at
// their shown size, vertex lists, captions) and the FX's own buffers are filled; then each
// benchmark iteration is one frame, and its wall and process CPU times are kept for their
// medians ("FxFrame/<name without spaces>", counters median_ms and median_cpu_ms).
// After the timed frames, 60 more frames of the app are stepped without drawing them,
// timed the same way (update_ms): the app's share of a frame; the rest is the drawing.
// An FX drawn pixel by pixel (PixelFX) paints only when a frame is about to be shown, so its
// painting counts as drawing here, not as the app's step.
// Goal: every FX's frame in at most 8 ms (the 120 Hz budget); its share of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "fx/effects/Collection.h"
#include "host/FxStage.h"
#include "platform/core/Engine.h"

namespace kestrel::bench {
namespace {

constexpr double kFrameGoalMs = 8;
constexpr double kSixtyHertzMs = 1000.0 / 60.0;
constexpr int kSurfaceWidth = 1080;
constexpr int kSpeed = 10;
constexpr int kWarmUpFrames = 60;
constexpr int kTimedFrames = 120;
constexpr int kUpdateFrames = 60;

std::string BenchmarkName(std::string_view fxName) {
  std::string name = "FxFrame/";
  for (const char c : fxName) {
    if (c != ' ') name += c;
  }
  return name;
}

// Process CPU time, so that work on any thread of the app counts.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct FrameTimes {
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  explicit FrameTimes(size_t frames) {
    wallMs.reserve(frames);
    cpuMs.reserve(frames);
  }
  template <class Frame>
  void Time(Frame&& frame) {
    const double cpuStart = CpuMs();
    const auto wallStart = std::chrono::steady_clock::now();
    frame();
    const auto wallEnd = std::chrono::steady_clock::now();
    cpuMs.push_back(CpuMs() - cpuStart);
    wallMs.push_back(std::chrono::duration<double, std::milli>(wallEnd - wallStart).count());
  }
};

void FxFrame(benchmark::State& state, const FxEntry* entry) {
  auto opened = host::FxStage::Open(*entry, host::StageSetup{.assetsDir = KESTREL_SOURCE_ASSETS,
                                                             .surfaceWidth = kSurfaceWidth,
                                                             .speed = kSpeed});
  if (!opened) {
    state.SkipWithError(("the FX did not start: " + opened.problem()).c_str());
    return;
  }
  const std::unique_ptr<host::FxStage>& stage = *opened;
  if (stage->width() != kSurfaceWidth) {
    state.SkipWithError(("the surface is " + std::to_string(stage->width()) + " wide, not " +
                         std::to_string(kSurfaceWidth))
                            .c_str());
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) stage->Step();

  FrameTimes frames(kTimedFrames);
  for (auto _ : state) frames.Time([&] { stage->Step(); });

  // Outside the timed loop: the app's frames alone, the FX going on where it was.
  platform::Engine& engine = stage->engine();
  FrameTimes updates(kUpdateFrames);
  for (int i = 0; i < kUpdateFrames; ++i) updates.Time([&] { engine.Step(); });

  state.counters["median_ms"] = Median(frames.wallMs);
  state.counters["median_cpu_ms"] = Median(frames.cpuMs);
  state.counters["update_ms"] = Median(updates.wallMs);
}

const bool kFxRegistered = [] {
  for (const FxEntry& entry : FxCollection()) {
    benchmark::RegisterBenchmark(BenchmarkName(entry.name).c_str(), FxFrame, &entry)
        ->Iterations(kTimedFrames)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

void PrintFxSummary(const Timings& timings) {
  std::printf(
      "FX frame (one app frame + drawn), 1080x1920, headless software renderer, speed %d; "
      "median of %d frames after %d warm-up frames:\n",
      kSpeed, kTimedFrames, kWarmUpFrames);
  std::printf("  %-16s %9s %9s  %-26s %-22s %s\n", "FX", "median ms", "cpu ms",
              "share of a 60 Hz frame", "goal: at most 8 ms", "app step / drawing");
  int measured = 0;
  std::vector<std::string> missed;
  std::string slowest;
  double slowestMs = -1;
  for (const FxEntry& entry : FxCollection()) {
    const std::string name = BenchmarkName(entry.name);
    const auto ms = timings.Counter(name, "median_ms");
    if (!ms) {
      std::printf("  %-16.*s not measured (%s must run)\n", static_cast<int>(entry.name.size()),
                  entry.name.data(), name.c_str());
      continue;
    }
    ++measured;
    const bool met = *ms <= kFrameGoalMs;
    if (!met) missed.emplace_back(entry.name);
    if (*ms > slowestMs) {
      slowestMs = *ms;
      slowest = entry.name;
    }
    char share[64];
    std::snprintf(share, sizeof share, "%.2f of a 16.67 ms frame", *ms / kSixtyHertzMs);
    const auto cpu = timings.Counter(name, "median_cpu_ms");
    const auto update = timings.Counter(name, "update_ms");
    char split[64] = "";
    if (update) {
      std::snprintf(split, sizeof split, "%.2f / about %.2f ms", *update,
                    std::max(0.0, *ms - *update));
    }
    std::printf("  %-16.*s %9.2f %9.2f  %-26s %-22s %s\n", static_cast<int>(entry.name.size()),
                entry.name.data(), *ms, cpu.value_or(0), share, Verdict(met), split);
  }
  if (measured == 0) {
    std::printf("  no FX measured\n");
    return;
  }
  std::printf(
      "  (app step: median of %d frames stepped alone after the timed ones; drawing: the "
      "frame's median less that, including the painting of the FX drawn pixel by pixel, "
      "which paint only for a frame that is shown)\n",
      kUpdateFrames);
  if (missed.empty()) {
    std::printf("  overall: all %d FX measured are within 8 ms (met); slowest %s at %.2f ms\n",
                measured, slowest.c_str(), slowestMs);
  } else {
    std::string names;
    for (const std::string& n : missed) names += (names.empty() ? "" : ", ") + n;
    std::printf("  overall: %zu of %d FX over 8 ms (MISSED): %s; slowest %s at %.2f ms\n",
                missed.size(), measured, names.c_str(), slowest.c_str(), slowestMs);
  }
}
const bool kFxSummary = AddSummary("7 fx", PrintFxSummary);

}  // namespace
}  // namespace kestrel::bench
