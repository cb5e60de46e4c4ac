// The fault switches of the local services: what a test turns on to make the feed, the icons
// or the time misbehave, read from "name=value" texts (the command line's --switch, the
// query of /control) and shown as JSON. Data and parsing only: the routes act on them.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrel::services {

// What the feed's body is made of instead of the promoted apps.
enum class FeedBody {
  Normal,
  Empty,       // ""
  NotJson,     // "hello"
  NoItems,     // {"items": []}: the member's name in the wrong case
  EmptyItems,  // {"Items": []}
  NonString,   // the first record's "name" is a number
};

struct Switches {
  // The feed answers this status (500 when only a count or a time limit is given) ...
  std::optional<int> feedStatus;
  // ... for this many more feed requests (absent: no limit of count) ...
  std::optional<int> feedFailCount;
  // ... and until this many seconds after the server started (absent: no limit of time).
  std::optional<double> feedFailUntil;
  FeedBody feedBody = FeedBody::Normal;
  // The feed lists this many generated records, their icons cycling through the real ones.
  std::optional<int> feedCount;
  // Every answer waits this long before its headers.
  int slowMs = 0;
  // Bodies are sent at this many bytes a second (0: at once).
  int trickle = 0;
  // The feed and the icons announce their length, send half and close the connection.
  bool cutBody = false;
  // The feed's body is padded with JSON whitespace to this many bytes (0: not padded).
  size_t oversize = 0;
  // Bodies are sent with chunked transfer encoding, without a Content-Length.
  bool chunked = false;
  // Icons (file names without ".png") that answer 404, and that answer after a delay.
  std::set<std::string> icon404;
  std::map<std::string, int> iconDelayMs;
  // The feed's icons finish in reverse feed order, 100 ms apart: timed from the first icon
  // request of a load of the feed (plus 200 ms for the others to arrive), the last icon of
  // the feed first.
  bool iconReverse = false;
  // Requests whose path starts with this are answered by closing the connection.
  std::string drop;
  // The feed answers 302 to this address.
  std::string redirect;
  // This many more time requests answer 503.
  int timeFailCount = 0;
  // The feed says "Content-Encoding: gzip" and sends its bytes as they are.
  bool badEncoding = false;

  // This many more analytics batches are refused with analyticsStatus (503 when not given);
  // analyticsStatus alone refuses every batch.
  std::optional<int> analyticsFailCount;
  std::optional<int> analyticsStatus;

  // Whether a feed failure is asked for by any of the three feed failure switches.
  bool feedFails() const { return feedStatus || feedFailCount || feedFailUntil; }
};

// Sets switch `name` from `value`; an unknown name or a value the switch does not take
// comes back as a message naming the switch and what it takes, and changes nothing.
std::optional<std::string> SetSwitch(Switches& switches, std::string_view name,
                                     std::string_view value);
// Sets every (name, value) of a control query, all or none: the first bad one comes back as
// its message. "reset=1" among them clears every switch before the others are set.
std::optional<std::string> SetSwitches(Switches& switches,
                                       const std::multimap<std::string, std::string>& query);

// The switches that are on, by name, with their values (feedFailCount: the failures left).
nlohmann::json ToJson(const Switches& switches);

// An icon's file name as the switches and the counters know it: without ".png".
std::string IconStem(std::string_view file);

}  // namespace kestrel::services
