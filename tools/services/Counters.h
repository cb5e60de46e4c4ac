// What the local services have received, for the tests to read back through /counters:
// visits, hits, feed, icon and time requests (every one as it arrives, those that then fail
// too) and the "referer" and "User-Agent" headers of the latest request to each path. Safe
// to use from every connection's thread; bounded, so that no stream of requests grows it.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::services {

// Which of the two ports a request came in on: each port serves its own paths.
enum class Port { Https, Http };

class Counters {
 public:
  // Counts a request for `path` (the query left out) on `port`, and keeps its headers.
  void Received(Port port, std::string_view path, std::optional<std::string> referer,
                std::optional<std::string> userAgent);

  // {"visits": {"android", "ios"}, "hits", "feed", "icons": {stem: n}, "time",
  //  "lastHeaders": {path: {"referer", "User-Agent"}}}; a header not sent is null.
  nlohmann::json ToJson() const;

 private:
  // Distinct icon names and paths kept at most; later new ones are not recorded.
  static constexpr size_t kMaxKeys = 256;

  struct Headers {
    std::optional<std::string> referer, userAgent;
  };
  mutable std::mutex mutex_;
  long android_ = 0, ios_ = 0, hits_ = 0, feed_ = 0, time_ = 0;
  std::map<std::string, long> icons_;
  std::map<std::string, Headers> lastHeaders_;
};

}  // namespace kestrel::services
