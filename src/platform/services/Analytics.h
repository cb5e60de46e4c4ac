// The analytics service: the app's events, each with one named string parameter, handed to
// an analytics client, the client's own log level, and its start-up check of what it needs.
// Logging an event never blocks the frame and never fails where the app can see it;
// nothing here decides which events exist (their owners do).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrel::platform {

// How much of its own diagnostics a client writes to the log: the given level and those
// above it.
enum class AnalyticsLogLevel { Verbose, Debug, Info, Warning, Error, Assert };

// What the dependency check found.
enum class AnalyticsStatus {
  Available,
  // The local spool cannot be created or written: events are kept in memory only.
  SpoolNotWritable,
  // The collector gave no answer (no connection, refused, timed out, certificate refused).
  CollectorUnreachable,
  // The collector answered, but refused the client's batch (an error status).
  CollectorRefused,
};

// "Available", "SpoolNotWritable", "CollectorUnreachable", "CollectorRefused".
std::string_view AnalyticsStatusName(AnalyticsStatus status);

class Analytics {
 public:
  virtual ~Analytics() = default;
  // Frame-loop thread only.
  virtual void LogEvent(std::string_view name, std::string_view parameter,
                        std::string_view value) = 0;
  // Frame-loop thread only.
  virtual void SetLogLevel(AnalyticsLogLevel level) = 0;
  // Starts the check and returns at once; `done` runs once, on a thread of the client's own
  // (never the frame loop), with the status. A client destroyed first may never run it.
  virtual void CheckDependencies(std::function<void(AnalyticsStatus)> done) = 0;
};

// The double for tests and for runs without a client: keeps every event, in order, and
// answers the check with the status it is given, from a thread of its own.
class RecordingAnalytics final : public Analytics {
 public:
  struct Event {
    std::string name;
    std::string parameter;
    std::string value;
    bool operator==(const Event&) const = default;
  };

  ~RecordingAnalytics() override;

  void LogEvent(std::string_view name, std::string_view parameter, std::string_view value) override;
  void SetLogLevel(AnalyticsLogLevel level) override { level_ = level; }
  void CheckDependencies(std::function<void(AnalyticsStatus)> done) override;

  const std::vector<Event>& Events() const { return events_; }
  AnalyticsLogLevel logLevel() const { return level_; }
  // What later checks report (Available unless set).
  void SetCheckStatus(AnalyticsStatus status) { status_ = status; }
  // Waits until every check started so far has run its handler.
  void WaitForChecks();
  int checksStarted() const { return static_cast<int>(checks_.size()); }

 private:
  std::vector<Event> events_;
  AnalyticsLogLevel level_ = AnalyticsLogLevel::Warning;
  AnalyticsStatus status_ = AnalyticsStatus::Available;
  std::vector<std::thread> checks_;
};

// The client of a user who said no to telemetry: events go nowhere, the check finds
// everything available.
class DiscardingAnalytics final : public Analytics {
 public:
  ~DiscardingAnalytics() override;
  void LogEvent(std::string_view, std::string_view, std::string_view) override {}
  void SetLogLevel(AnalyticsLogLevel) override {}
  void CheckDependencies(std::function<void(AnalyticsStatus)> done) override;

 private:
  std::vector<std::thread> checks_;
};

}  // namespace kestrel::platform
