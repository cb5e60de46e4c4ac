/*
 * Checks a posted batch in full before it has an effect: parsing and shape checks run without the
 * lock, then one lock covers both the append to the file and the counters, so the lines of two
 * batches do not mix. A batch ends as one more invalid, as stored and counted, or as a 503 that
 * leaves the counters alone. Refusals decided elsewhere come in through a call of their own.
 */
#include "services/Collector.h"

#include <fstream>

namespace kestrel::services {

namespace {

// Why `event` is not an event of the batch API; empty when it is one.
std::string Problem(const nlohmann::json& event) {
  if (!event.is_object()) return "an event is not an object";
  if (!event.contains("event") || !event["event"].is_string()) return "an event has no name";
  if (!event.contains("uuid") || !event["uuid"].is_string()) return "an event has no uuid";
  if (event.contains("timestamp") && !event["timestamp"].is_string())
    return "an event's timestamp is not a text";
  if (!event.contains("properties") || !event["properties"].is_object())
    return "an event has no properties";
  const auto& properties = event["properties"];
  if (!properties.contains("distinct_id") || !properties["distinct_id"].is_string())
    return "an event has no distinct_id";
  return {};
}

}  // namespace

Collector::Collector(std::filesystem::path eventsFile) : eventsFile_(std::move(eventsFile)) {
  if (eventsFile_.has_parent_path()) {
    // With an error code, a directory that cannot be made does not throw here; it shows later as
    // the 503 of a batch with events.
    std::error_code ec;
    std::filesystem::create_directories(eventsFile_.parent_path(), ec);
  }
}

Collector::Answer Collector::Receive(std::string_view body) {
  // With exceptions off, text that does not parse gives a discarded value, which is not an object
  // and so fails the first test.
  const auto batch = nlohmann::json::parse(body, nullptr, false);
  std::string problem;
  if (!batch.is_object()) {
    problem = "the body is not a JSON object";
  } else if (!batch.contains("api_key") || !batch["api_key"].is_string() ||
             batch["api_key"].get_ref<const std::string&>().empty()) {
    problem = "no api_key";
  } else if (!batch.contains("batch") || !batch["batch"].is_array()) {
    problem = "no batch array";
  } else {
    for (const auto& event : batch["batch"]) {
      problem = Problem(event);
      // One bad event rejects the whole batch, the good ones before it included.
      if (!problem.empty()) break;
    }
  }
  std::lock_guard lock(mutex_);
  if (!problem.empty()) {
    ++invalid_;
    return {400, nlohmann::json{{"type", "validation_error"}, {"detail", problem}}.dump()};
  }
  if (!eventsFile_.empty() && !batch["batch"].empty()) {
    std::ofstream out(eventsFile_, std::ios::app | std::ios::binary);
    for (const auto& event : batch["batch"]) out << event.dump() << '\n';
    // Flushed before the test, so that a failed write is known while the answer can still be 503.
    out.flush();
    if (!out) return {503, R"({"type":"server_error","detail":"the events could not be stored"})"};
  }
  ++batches_;
  events_ += static_cast<long>(batch["batch"].size());
  return {200, R"({"status":1})"};
}

void Collector::Refused() {
  std::lock_guard lock(mutex_);
  ++refused_;
}

nlohmann::json Collector::ToJson() const {
  std::lock_guard lock(mutex_);
  return {{"batches", batches_}, {"events", events_}, {"refused", refused_}, {"invalid", invalid_}};
}

}  // namespace kestrel::services
