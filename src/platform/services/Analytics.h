// The analytics service: the app's events, each with one named string parameter, handed to
// an analytics client. Logging an event never blocks the frame and never fails where the
// app can see it; nothing here decides which events exist (their owners do).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

class Analytics {
 public:
  virtual ~Analytics() = default;
  // Frame-loop thread only.
  virtual void LogEvent(std::string_view name, std::string_view parameter,
                        std::string_view value) = 0;
};

// The double for tests and for runs without a client: keeps every event, in order.
class RecordingAnalytics final : public Analytics {
 public:
  struct Event {
    std::string name;
    std::string parameter;
    std::string value;
    bool operator==(const Event&) const = default;
  };

  void LogEvent(std::string_view name, std::string_view parameter, std::string_view value) override;
  const std::vector<Event>& Events() const { return events_; }

 private:
  std::vector<Event> events_;
};

}  // namespace kestrel::platform
