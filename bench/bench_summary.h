// The figures that the benchmarks' goals name, printed after every benchmark has run, so
// that a reader compares each with its goal without doing arithmetic. A benchmark file
// registers a summary; bench_main.cpp collects the timings and prints the summaries.
// Nothing here times anything: the figures are Google Benchmark's own measurements, and
// the user counters that a benchmark sets (a median of its iterations, say) as it reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::bench {

// Real seconds per iteration, by benchmark name without the "/real_time" suffix
// ("GalleryBuild/10000", "Frame/with_sleeping_routines"). With repetitions, the median.
class Timings {
 public:
  void Record(std::string name, double secondsPerIteration) {
    seconds_[std::move(name)] = secondsPerIteration;
  }
  // None when the benchmark did not run (filtered out, or skipped with an error).
  std::optional<double> Seconds(std::string_view name) const {
    const auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    return it->second;
  }

  // A user counter of the same run (state.counters["median_ms"]), as the console shows it.
  void RecordCounter(const std::string& name, const std::string& counter, double value) {
    counters_[name + "#" + counter] = value;
  }
  std::optional<double> Counter(std::string_view name, std::string_view counter) const {
    const auto it = counters_.find(std::string(name) + "#" + std::string(counter));
    if (it == counters_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, double, std::less<>> seconds_;
  std::map<std::string, double, std::less<>> counters_;
};

// Prints a few lines from the timings; says so when a figure it needs did not run.
using Summary = std::function<void(const Timings&)>;

// Called from a static initialiser in each benchmark file; summaries print in name order.
bool AddSummary(std::string name, Summary summary);

// 10000 as "10,000", as the goals write their sizes.
inline std::string Thousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (auto at = static_cast<long long>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return n < 0 ? "-" + digits : digits;
}

// The middle of a benchmark's own per-iteration readings (a user counter such as
// "median_ms"); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// "met" or "MISSED", for the goal lines.
inline const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

}  // namespace kestrel::bench
