// What logging an analytics event costs the frame loop with the desktop client: the goal is
// at most 5 µs an event. The client's thread writes the spool meanwhile, as in the app.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/analytics/DesktopAnalytics.h"

namespace {

void BM_LogEvent(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  {
    kestrel::platform::DesktopAnalytics client({.spoolFile = dir / "spool.jsonl"});
    for (auto _ : state) client.LogEvent("crosspromo_clicked", "app", "Mossy Hollow");
    client.Flush();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LogEvent)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
