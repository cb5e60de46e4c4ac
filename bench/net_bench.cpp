// What transfers in flight cost the frame loop. An engine on the fixed clock, with a scene of
// small components, pumps the libcurl client in every frame, as the host does; in one
// variant the client has no transfer, in the other 100 that the local services hold open
// (their slowMs switch keeps every answer back for longer than the benchmark runs). The
// network thread does the waiting, so a frame should hardly notice. Goal: a frame with 100
// transfers in flight takes at most 0.2 ms more than one with none.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.h"
#include "local_services.h"
#include "platform/backends/curl/CurlHttp.h"
#include "platform/core/Clock.h"
#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"

namespace kestrel::bench {
namespace {

using platform::Engine;

constexpr int kObjects = 1000;
constexpr int kTransfers = 100;
constexpr double kGoalMs = 0.2;

enum class Traffic { None, HundredInFlight };

class Ticker : public platform::ComponentOf<Ticker> {
 public:
  static constexpr std::string_view kTypeName = "Ticker";
  void Update() override { ++updates; }
  uint64_t updates = 0;
};

void NetFrame(benchmark::State& state, Traffic traffic) {
  std::optional<testing::LocalServices> services;
  try {
    services.emplace(testing::LocalServicesOptions{.switches = {"slowMs=60000"}});
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  platform::CurlHttpClient client({.caFile = services->caFile()});
  platform::MemoryPreferences prefs;
  platform::RecordingDevice device;
  Engine engine(platform::Services{.prefs = &prefs, .device = &device, .http = &client},
                std::make_unique<platform::FixedClock>(1.0 / 60.0));
  engine.AddServicePump([&client] { client.Pump(); });
  for (int i = 0; i < kObjects; ++i) {
    engine.CreateObject("Object " + std::to_string(i)).AddComponent<Ticker>();
  }
  std::vector<std::unique_ptr<platform::HttpRequest>> requests;
  if (traffic == Traffic::HundredInFlight) {
    for (int i = 0; i < kTransfers; ++i) {
      requests.push_back(client.Get({.url = services->httpsOrigin() + "/widget/kestrel"}));
    }
    // The connections are made and the requests sent before the timing starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  engine.Step();

  for (auto _ : state) engine.Step();

  if (client.InFlight() != requests.size()) {
    state.SkipWithError("transfers finished while the frames were timed");
    return;
  }
  state.counters["in_flight"] = static_cast<double>(client.InFlight());
  requests.clear();
}
BENCHMARK_CAPTURE(NetFrame, no_transfers, Traffic::None)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(NetFrame, hundred_transfers_in_flight, Traffic::HundredInFlight)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void PrintNetSummary(const Timings& timings) {
  const auto none = timings.Seconds("NetFrame/no_transfers");
  const auto busy = timings.Seconds("NetFrame/hundred_transfers_in_flight");
  if (!none || !busy) {
    std::printf("Transfers in flight: not measured (both NetFrame benchmarks must run)\n");
    return;
  }
  const double extraMs = (*busy - *none) * 1e3;
  std::printf(
      "Frame of %s objects with the client's pump: %.3f ms with no transfer, %.3f ms with %d in "
      "flight: %+.3f ms (goal: at most +%.1f ms: %s)\n",
      Thousands(kObjects).c_str(), *none * 1e3, *busy * 1e3, kTransfers, extraMs, kGoalMs,
      Verdict(extraMs <= kGoalMs));
}
const bool kNetSummary = AddSummary("net", PrintNetSummary);

}  // namespace
}  // namespace kestrel::bench
