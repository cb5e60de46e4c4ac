/*
 * Sorts each reported request into a tally by its port and path, and writes the tallies out as
 * JSON under the same mutex, so a snapshot never shows half a request. Headers are kept for paths
 * without a tally too.
 */
#include "services/Counters.h"

#include "services/Switches.h"

namespace kestrel::services {

namespace {
constexpr size_t kMaxHeaderLength = 1024;

// An absent header stays absent, so that it still reads as null and not as an empty text.
std::optional<std::string> Bounded(std::optional<std::string> text) {
  if (text && text->size() > kMaxHeaderLength) text->resize(kMaxHeaderLength);
  return text;
}
}  // namespace

void Counters::Received(Port port, std::string_view path, std::optional<std::string> referer,
                        std::optional<std::string> userAgent) {
  std::lock_guard lock(mutex_);
  if (port == Port::Https) {
    if (path == "/stat/android") ++android_;
    if (path == "/stat/ios") ++ios_;
    if (path == "/widget/kestrel") ++hits_;
    if (path.starts_with("/crosspromo/")) ++feed_;
    if (path.starts_with("/icons/")) {
      const std::string stem = IconStem(path.substr(7));
      // With 256 names held, a known one goes on counting and a new one is dropped.
      if (icons_.contains(stem) || icons_.size() < kMaxKeys) ++icons_[stem];
    }
  } else if (path == "/time/getTime.php") {
    ++time_;
  }
  // Paths alike in their first 1024 bytes share one entry.
  const std::string key(path.substr(0, kMaxHeaderLength));
  if (lastHeaders_.contains(key) || lastHeaders_.size() < kMaxKeys)
    lastHeaders_[key] = {Bounded(std::move(referer)), Bounded(std::move(userAgent))};
}

nlohmann::json Counters::ToJson() const {
  std::lock_guard lock(mutex_);
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [path, seen] : lastHeaders_) {
    headers[path] = {{"referer", seen.referer ? nlohmann::json(*seen.referer) : nullptr},
                     {"User-Agent", seen.userAgent ? nlohmann::json(*seen.userAgent) : nullptr}};
  }
  return {{"visits", {{"android", android_}, {"ios", ios_}}},
          {"hits", hits_},
          {"feed", feed_},
          {"icons", icons_},
          {"time", time_},
          {"lastHeaders", headers}};
}

}  // namespace kestrel::services
