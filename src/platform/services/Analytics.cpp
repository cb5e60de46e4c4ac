/*
 * Holds two clients that work without a collector, one keeping events and one dropping them. Both
 * run each check's handler on a new thread held in checks_. Their destructors join those threads,
 * so destruction waits for handlers still running.
 */
#include "platform/services/Analytics.h"

namespace kestrel::platform {

std::string_view AnalyticsStatusName(AnalyticsStatus status) {
  switch (status) {
    case AnalyticsStatus::Available:
      return "Available";
    case AnalyticsStatus::SpoolNotWritable:
      return "SpoolNotWritable";
    case AnalyticsStatus::CollectorUnreachable:
      return "CollectorUnreachable";
    case AnalyticsStatus::CollectorRefused:
      return "CollectorRefused";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return "Unknown";
}

RecordingAnalytics::~RecordingAnalytics() {
  WaitForChecks();
}

void RecordingAnalytics::LogEvent(std::string_view name, std::string_view parameter,
                                  std::string_view value) {
  events_.push_back({std::string(name), std::string(parameter), std::string(value)});
}

void RecordingAnalytics::CheckDependencies(std::function<void(AnalyticsStatus)> done) {
  // The status is copied when the check starts, so SetCheckStatus does not alter a check already
  // running.
  checks_.emplace_back([done = std::move(done), status = status_] {
    if (done) done(status);
  });
}

void RecordingAnalytics::WaitForChecks() {
  for (std::thread& check : checks_)
    if (check.joinable()) check.join();
}

DiscardingAnalytics::~DiscardingAnalytics() {
  for (std::thread& check : checks_) check.join();
}

void DiscardingAnalytics::CheckDependencies(std::function<void(AnalyticsStatus)> done) {
  // Nothing to check; the handler still runs off the caller's thread, as every client's does.
  checks_.emplace_back([done = std::move(done)] {
    if (done) done(AnalyticsStatus::Available);
  });
}

}  // namespace kestrel::platform
