// The answers of the local services: the routes of both ports, the counting of every
// request as it arrives, and the fault switches acting on the answers (delays, dropped
// connections, broken, slow, cut or padded bodies). One Services object serves both ports'
// servers from their connection threads. Its own channel, /counters and /control, is never
// touched by a fault, so that a test can always read and reset it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "services/Collector.h"
#include "services/Counters.h"
#include "services/Feed.h"
#include "services/Switches.h"

namespace kestrel::services {

struct ServiceSetup {
  Origins origins;
  // The application identifier whose feed is served; any other answers 404.
  std::string identifier;
  // The icon files by stem ("tideglass"), their bytes as read at start.
  std::map<std::string, std::string> icons;
  // What the time service answers; absent: the local time now.
  std::optional<std::string> time;
  Switches switches;
  // Where the analytics collector appends the events it accepts; empty: nowhere.
  std::filesystem::path analyticsEvents;
  // One line per request on standard error unless set.
  bool quiet = false;
};

class Services {
 public:
  explicit Services(ServiceSetup setup);

  // Adds the routes of `port` and the hooks that count, log and delay to `server`.
  void Serve(httplib::Server& server, Port port);
  // Wakes every answer that waits or trickles, which then ends at once: for stopping.
  void Stop();

 private:
  // A body to send: a text, then `padding` spaces made as they are sent.
  struct Body {
    std::shared_ptr<const std::string> text;
    size_t padding = 0;
    size_t size() const { return text->size() + padding; }
  };
  // How a body goes out, as the switches say.
  struct Delivery {
    bool chunked = false;
    int bytesPerSecond = 0;
    bool cutHalf = false;
  };

  Switches SwitchesNow() const;
  // The feed's document as the switches make it, built once for each way they make it.
  std::shared_ptr<const std::string> FeedText(const Switches& now);
  Delivery DeliveryNow(const Switches& now, bool cuttable) const;
  // The status the feed answers now instead of its document, if a failure switch holds;
  // counts one failure off feedFailCount.
  std::optional<int> TakeFeedFailure();
  bool TakeTimeFailure();
  // The status an analytics batch is refused with now, if a switch says so; counts one off
  // analyticsFailCount.
  std::optional<int> TakeAnalyticsRefusal();
  // When the icon at `position` of a feed with `count` distinct icons is to finish, so that
  // the icons of one load of the feed finish last first (see iconReverse).
  std::chrono::steady_clock::time_point ReverseRelease(size_t position, size_t count);
  // Waits `ms`; false when the server stops meanwhile.
  bool Pause(std::chrono::milliseconds ms);
  bool PauseUntil(std::chrono::steady_clock::time_point until);
  void Send(httplib::Response& res, Body body, const std::string& contentType, Delivery delivery);

  void Feed(const httplib::Request& req, httplib::Response& res);
  void Icon(const httplib::Request& req, httplib::Response& res);
  void Time(httplib::Response& res);
  void Control(const httplib::Request& req, httplib::Response& res);

  const ServiceSetup setup_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Counters counters_;
  Collector collector_{setup_.analyticsEvents};
  mutable std::mutex mutex_;
  Switches switches_;
  bool stopping_ = false;
  // The load of the feed's icons that iconReverse is ordering: when its first icon was asked
  // for and the positions asked for since.
  struct ReverseRound {
    std::chrono::steady_clock::time_point start;
    std::set<size_t> asked;
  };
  std::optional<ReverseRound> round_;
  struct FeedCache {
    FeedBody body;
    std::optional<int> count;
    std::shared_ptr<const std::string> text;
  };
  std::optional<FeedCache> feedCache_;
  std::condition_variable wake_;
};

}  // namespace kestrel::services
