// The analytics collector of the local services: PostHog's batch capture endpoint
// (POST /batch/ with {"api_key", "batch": [event...]}), each event {"event", "uuid",
// "timestamp", "properties": {"distinct_id", ...}}. An accepted batch is appended to a JSON
// lines file, one event a line as it came; a batch that is not of that shape is answered
// 400 and written nowhere. Safe to use from every connection's thread. It keeps counts, not
// events, in memory, so that no stream of batches grows it.
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrel::services {

class Collector {
 public:
  // `eventsFile` empty: the events are counted and checked, and kept nowhere.
  explicit Collector(std::filesystem::path eventsFile);

  struct Answer {
    int status;
    std::string body;
  };
  // Checks a batch, stores its events and answers {"status": 1}; or 400 with the reason.
  Answer Receive(std::string_view body);
  // Counts one batch that a fault switch refused (answered `status`).
  void Refused();

  // {"batches", "events", "refused", "invalid"}.
  nlohmann::json ToJson() const;

 private:
  const std::filesystem::path eventsFile_;
  mutable std::mutex mutex_;
  long batches_ = 0, events_ = 0, refused_ = 0, invalid_ = 0;
};

}  // namespace kestrel::services
