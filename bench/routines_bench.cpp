// What sleeping routines cost a frame. A scene of 10,000 objects, each with a component
// whose Update is trivial, is stepped with and without 10,000 routines that loop on
// 10-second waits. Goal: the sleeping routines add at most 10 % to the frame.
//
// The routines all start in the same frame, so every ten seconds of game time one frame
// wakes all of them at once. That frame is not a frame of sleeping routines: both
// variants leave it out of the timing (the same frames in both) and report it apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "platform/core/Clock.h"
#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"

namespace kestrel::bench {
namespace {

using platform::Engine;

constexpr int kObjects = 10000;
constexpr double kSleepSeconds = 10;
constexpr double kStep = 1.0 / 60.0;
constexpr double kOverheadGoalPercent = 10;

enum class RoutineLoad { None, SleepingRoutines };

// The small component every object carries.
class Ticker : public platform::ComponentOf<Ticker> {
 public:
  static constexpr std::string_view kTypeName = "Ticker";
  void Update() override { ++updates; }

  platform::Routine Sleep() {
    for (;;) {
      co_await platform::WaitForSeconds{kSleepSeconds};
      ++*wakeCount;
    }
  }

  uint64_t updates = 0;
  uint64_t* wakeCount = nullptr;
};

class Scene {
 public:
  explicit Scene(RoutineLoad load) {
    engine_ = std::make_unique<Engine>(platform::Services{&prefs_, &device_, nullptr},
                                       std::make_unique<platform::FixedClock>(kStep));
    // Every object first, then the routines, so that both variants lay out their objects
    // in memory the same way.
    std::vector<Ticker*> tickers;
    tickers.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) {
      auto& ticker = engine_->CreateObject("Object " + std::to_string(i)).AddComponent<Ticker>();
      ticker.wakeCount = &wakes;
      tickers.push_back(&ticker);
    }
    engine_->Step();  // Start runs on every component
    if (load == RoutineLoad::SleepingRoutines) {
      for (Ticker* ticker : tickers) ticker->StartCoroutine(ticker->Sleep());
    }
    nextWake_ = engine_->time() + kSleepSeconds;
  }

  Engine& engine() { return *engine_; }
  // True when the frame about to run is the one in which the routines wake, by the same
  // arithmetic as the clock and the scheduler.
  bool NextFrameWakes() const { return nextWake_ <= engine_->time() + kStep + 1e-7; }
  void PassWake() { nextWake_ = engine_->time() + kSleepSeconds; }

  uint64_t wakes = 0;

 private:
  platform::MemoryPreferences prefs_;
  platform::RecordingDevice device_;
  std::unique_ptr<Engine> engine_;
  double nextWake_ = 0;
};

void Frame(benchmark::State& state, RoutineLoad load) {
  Scene scene(load);
  Engine& engine = scene.engine();
  if (load == RoutineLoad::SleepingRoutines && engine.scheduler().RunningCount() != kObjects) {
    state.SkipWithError("the routines did not all start");
    return;
  }

  uint64_t wakeFrames = 0;
  std::chrono::steady_clock::duration wakeTime{};
  for (auto _ : state) {
    if (scene.NextFrameWakes()) {
      state.PauseTiming();
      const uint64_t before = scene.wakes;
      const auto start = std::chrono::steady_clock::now();
      engine.Step();
      wakeTime += std::chrono::steady_clock::now() - start;
      ++wakeFrames;
      scene.PassWake();
      if (load == RoutineLoad::SleepingRoutines && scene.wakes - before != kObjects) {
        state.SkipWithError("the routines did not wake in the frame they were due");
        break;
      }
      state.ResumeTiming();
      continue;
    }
    const uint64_t before = scene.wakes;
    engine.Step();
    if (scene.wakes != before) {
      state.SkipWithError("a routine woke in a frame that was timed as sleeping");
      break;
    }
  }

  if (load == RoutineLoad::SleepingRoutines && engine.scheduler().RunningCount() != kObjects) {
    state.SkipWithError("routines stopped while they slept");
    return;
  }
  state.counters["objects"] = kObjects;
  state.counters["routines"] = static_cast<double>(engine.scheduler().RunningCount());
  state.counters["wake_frames"] = static_cast<double>(wakeFrames);
  if (wakeFrames > 0) {
    state.counters["wake_frame_ms"] = std::chrono::duration<double, std::milli>(wakeTime).count() /
                                      static_cast<double>(wakeFrames);
  }
}
BENCHMARK_CAPTURE(Frame, without_routines, RoutineLoad::None)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Frame, with_sleeping_routines, RoutineLoad::SleepingRoutines)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void PrintRoutinesSummary(const Timings& timings) {
  const auto without = timings.Seconds("Frame/without_routines");
  const auto with = timings.Seconds("Frame/with_sleeping_routines");
  if (!without || !with) {
    std::printf("Sleeping routines: not measured (both Frame benchmarks must run)\n");
    return;
  }
  const double overhead = (*with / *without - 1) * 100;
  const std::string count = Thousands(kObjects);
  std::printf(
      "Frame of %s objects: %.2f us without routines, %.2f us with %s sleeping routines: "
      "%+.1f %% (goal: at most +%.0f %%: %s)\n",
      count.c_str(), *without * 1e6, *with * 1e6, count.c_str(), overhead, kOverheadGoalPercent,
      Verdict(overhead <= kOverheadGoalPercent));
}
const bool kRoutinesSummary = AddSummary("2 routines", PrintRoutinesSummary);

}  // namespace
}  // namespace kestrel::bench
