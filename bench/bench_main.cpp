// The entry point of kestrel_bench: runs the benchmarks with the console reporter (output
// as usual, in colour on a terminal), keeps each one's time, then prints the summaries that
// compare the figures with their goals.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench_summary.h"

namespace kestrel::bench {
namespace {

std::map<std::string, Summary>& Summaries() {
  static std::map<std::string, Summary> summaries;
  return summaries;
}

// The console output, unchanged, plus a note of every run's real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(Timings& timings)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), timings_(timings) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      for (const auto& [counter, value] : run.counters) {
        timings_.RecordCounter(name, counter, value.value);
      }
      // The figure the console prints, in seconds.
      timings_.Record(std::move(name),
                      run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
    }
    ConsoleReporter::ReportRuns(reports);
  }

 private:
  Timings& timings_;
};

}  // namespace

bool AddSummary(std::string name, Summary summary) {
  Summaries()[std::move(name)] = std::move(summary);
  return true;
}

}  // namespace kestrel::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  kestrel::bench::Timings timings;
  kestrel::bench::RecordingReporter reporter(timings);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n--- Goals ---\n");
  for (const auto& [name, summary] : kestrel::bench::Summaries()) summary(timings);
  std::fflush(stdout);
  return 0;
}
