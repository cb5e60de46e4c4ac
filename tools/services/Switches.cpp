/*
 * Turns switch names and value texts into fields of a Switches, and those fields back into JSON.
 * Rules() pairs each name with a setter, which stores a value only after the small parsers have
 * accepted its text. SetSwitch runs one setter on a copy, and SetSwitches passes a whole query
 * through SetSwitch on a copy of its own, so a refusal leaves the caller's switches as they were.
 * ToJson does not read the rule table, so a new switch needs a row there and a line in ToJson.
 * Nothing here locks: threads sharing a Switches must guard it themselves.
 */
#include "services/Switches.h"

#include <charconv>
#include <functional>
#include <limits>
#include <vector>

namespace kestrel::services {

namespace {

std::optional<long long> Integer(std::string_view text, long long lo, long long hi) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing text: "12ms" parses as 12 but stops before the "m". Empty text
  // and overflow come back as errors. The int switches' limits all fit an int, so their casts lose
  // nothing.
  if (error != std::errc{} || end != text.data() + text.size() || value < lo || value > hi)
    return std::nullopt;
  return value;
}

std::optional<double> Seconds(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Written as !(value >= 0) rather than value < 0 because from_chars accepts "nan", for which
  // every comparison is false; "inf" fails the upper limit.
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0) || value > 86400.0)
    return std::nullopt;
  return value;
}

std::optional<bool> Flag(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

// The pieces are views into `text` and must not outlive it. Empty text gives no piece, and a
// trailing comma adds none: "a," gives "a", while "a,,b" gives "a", "" and "b", whose empty piece
// IsFileName then refuses.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    pieces.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return pieces;
}

// Leaves out comma and colon, which separate the list values, and the slash, so a name cannot be a
// path. The 64 characters include any ".png".
bool IsFileName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return name != "." && name != "..";
}

// No control characters: the value goes into a header or a prefix test.
bool IsPrintable(std::string_view text) {
  // Unsigned, because where char is signed the bytes of UTF-8 text above 0x7F would be negative
  // and count as control characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Read in both directions, by the feedBody rule and by ToJson. Normal has no row, so no value of
// feedBody selects it; reset=1 brings it back.
constexpr std::pair<std::string_view, FeedBody> kFeedBodies[] = {
    {"empty", FeedBody::Empty},         {"notjson", FeedBody::NotJson},
    {"noitems", FeedBody::NoItems},     {"emptyitems", FeedBody::EmptyItems},
    {"nonstring", FeedBody::NonString},
};

// One switch: how it reads its value, and what it takes, for the message.
struct SwitchRule {
  std::string_view name;
  // Ends the refusal message after "is not", so it must read as a noun phrase.
  std::string_view takes;
  // Returns false when the value is refused.
  std::function<bool(Switches&, std::string_view)> set;
};

const std::vector<SwitchRule>& Rules() {
  // Built once, on the first call. The row order is also the order of the names in the unknown
  // switch message.
  static const std::vector<SwitchRule> rules = {
      {"feedStatus", "an HTTP status from 200 to 599",
       [](Switches& s, std::string_view v) {
         const auto status = Integer(v, 200, 599);
         if (status) s.feedStatus = static_cast<int>(*status);
         return status.has_value();
       }},
      {"feedFailCount", "a count from 0 (no limit) to 1000000",
       [](Switches& s, std::string_view v) {
         const auto count = Integer(v, 0, 1000000);
         if (!count) return false;
         // Zero removes the limit instead of storing a count of 0, so feedFails() no longer counts
         // this switch as given.
         if (*count == 0)
           s.feedFailCount.reset();
         else
           s.feedFailCount = static_cast<int>(*count);
         return true;
       }},
      {"feedFailUntil", "seconds after the start, from 0 to 86400",
       [](Switches& s, std::string_view v) {
         const auto seconds = Seconds(v);
         if (seconds) s.feedFailUntil = *seconds;
         return seconds.has_value();
       }},
      {"feedBody", "one of empty, notjson, noitems, emptyitems, nonstring",
       [](Switches& s, std::string_view v) {
         for (const auto& [name, body] : kFeedBodies) {
           if (v == name) {
             s.feedBody = body;
             return true;
           }
         }
         return false;
       }},
      {"feedCount", "a count of records from 0 to 10000",
       [](Switches& s, std::string_view v) {
         const auto count = Integer(v, 0, 10000);
         if (count) s.feedCount = static_cast<int>(*count);
         return count.has_value();
       }},
      {"slowMs", "milliseconds from 0 to 60000",
       [](Switches& s, std::string_view v) {
         const auto ms = Integer(v, 0, 60000);
         if (ms) s.slowMs = static_cast<int>(*ms);
         return ms.has_value();
       }},
      {"trickle", "bytes a second from 0 (off) to 100000000",
       [](Switches& s, std::string_view v) {
         const auto rate = Integer(v, 0, 100000000);
         if (rate) s.trickle = static_cast<int>(*rate);
         return rate.has_value();
       }},
      {"cutBody", "0 or 1",
       [](Switches& s, std::string_view v) {
         const auto on = Flag(v);
         if (on) s.cutBody = *on;
         return on.has_value();
       }},
      {"oversize", "a length in bytes from 0 (off) to 1073741824",
       [](Switches& s, std::string_view v) {
         const auto bytes = Integer(v, 0, 1LL << 30);
         if (bytes) s.oversize = static_cast<size_t>(*bytes);
         return bytes.has_value();
       }},
      {"chunked", "0 or 1",
       [](Switches& s, std::string_view v) {
         const auto on = Flag(v);
         if (on) s.chunked = *on;
         return on.has_value();
       }},
      {"icon404", "a comma list of icon files (empty: none)",
       [](Switches& s, std::string_view v) {
         // Collected apart and then moved in, so a new list replaces the old one instead of adding
         // to it, and an empty value clears it.
         std::set<std::string> files;
         for (auto file : SplitCommas(v)) {
           if (!IsFileName(file)) return false;
           files.insert(IconStem(file));
         }
         s.icon404 = std::move(files);
         return true;
       }},
      {"iconDelayMs", "a comma list of file:ms, ms from 0 to 60000 (empty: none)",
       [](Switches& s, std::string_view v) {
         std::map<std::string, int> delays;
         for (auto piece : SplitCommas(v)) {
           const size_t colon = piece.rfind(':');
           if (colon == std::string_view::npos) return false;
           const auto file = piece.substr(0, colon);
           const auto ms = Integer(piece.substr(colon + 1), 0, 60000);
           if (!IsFileName(file) || !ms) return false;
           // Keyed by stem, so a repeated icon keeps its last delay: "a.png:100,a:200" leaves only
           // a = 200.
           delays[IconStem(file)] = static_cast<int>(*ms);
         }
         s.iconDelayMs = std::move(delays);
         return true;
       }},
      {"iconReverse", "0 or 1",
       [](Switches& s, std::string_view v) {
         const auto on = Flag(v);
         if (on) s.iconReverse = *on;
         return on.has_value();
       }},
      {"drop", "a path prefix starting with / (empty: none)",
       [](Switches& s, std::string_view v) {
         // The empty test comes first because front() on an empty view is undefined.
         if (!v.empty() && (v.front() != '/' || !IsPrintable(v))) return false;
         s.drop = std::string(v);
         return true;
       }},
      {"redirect", "an address without control characters (empty: none)",
       [](Switches& s, std::string_view v) {
         if (!IsPrintable(v)) return false;
         s.redirect = std::string(v);
         return true;
       }},
      {"timeFailCount", "a count from 0 to 1000000",
       [](Switches& s, std::string_view v) {
         const auto count = Integer(v, 0, 1000000);
         if (count) s.timeFailCount = static_cast<int>(*count);
         return count.has_value();
       }},
      {"analyticsFailCount", "a count from 0 to 1000000",
       [](Switches& s, std::string_view v) {
         const auto count = Integer(v, 0, 1000000);
         // Zero is stored here, not cleared as in feedFailCount, so a count of 0 stays distinct
         // from an absent one.
         if (count) s.analyticsFailCount = static_cast<int>(*count);
         return count.has_value();
       }},
      {"analyticsStatus", "an HTTP status from 400 to 599",
       [](Switches& s, std::string_view v) {
         const auto status = Integer(v, 400, 599);
         if (status) s.analyticsStatus = static_cast<int>(*status);
         return status.has_value();
       }},
      {"badEncoding", "0 or 1",
       [](Switches& s, std::string_view v) {
         const auto on = Flag(v);
         if (on) s.badEncoding = *on;
         return on.has_value();
       }},
  };
  return rules;
}

}  // namespace

std::string IconStem(std::string_view file) {
  constexpr std::string_view kPng = ".png";
  // The strict size test keeps a file named just ".png" whole, so a stem is empty only for an
  // empty name.
  if (file.size() > kPng.size() && file.substr(file.size() - kPng.size()) == kPng)
    file.remove_suffix(kPng.size());
  return std::string(file);
}

std::optional<std::string> SetSwitch(Switches& switches, std::string_view name,
                                     std::string_view value) {
  for (const auto& rule : Rules()) {
    if (rule.name != name) continue;
    // The setter works on a copy, so it may fail halfway without touching `switches`.
    Switches changed = switches;
    if (!rule.set(changed, value)) {
      return "switch " + std::string(name) + ": \"" + std::string(value) + "\" is not " +
             std::string(rule.takes);
    }
    switches = std::move(changed);
    return std::nullopt;
  }
  // "reset" is added to the list by hand because it has no rule; SetSwitches handles it.
  std::string known;
  for (const auto& rule : Rules()) known += (known.empty() ? "" : ", ") + std::string(rule.name);
  return "unknown switch \"" + std::string(name) + "\" (the switches: " + known + ", reset)";
}

std::optional<std::string> SetSwitches(Switches& switches,
                                       const std::multimap<std::string, std::string>& query) {
  Switches changed = switches;
  // Looked up before the loop because the multimap is sorted by name: met in order, reset would
  // wipe what "badEncoding" had just set. With both given, badEncoding stays on.
  if (const auto reset = query.find("reset"); reset != query.end()) {
    if (reset->second != "1") return "switch reset: \"" + reset->second + "\" is not 1";
    changed = Switches{};
  }
  for (const auto& [name, value] : query) {
    if (name == "reset") continue;
    // A name given twice is set twice, and the later value stands.
    if (auto problem = SetSwitch(changed, name, value)) return problem;
  }
  switches = std::move(changed);
  return std::nullopt;
}

nlohmann::json ToJson(const Switches& s) {
  // Starts as an object so that no switch on gives {} and not null.
  nlohmann::json json = nlohmann::json::object();
  if (s.feedStatus) json["feedStatus"] = *s.feedStatus;
  if (s.feedFailCount) json["feedFailCount"] = *s.feedFailCount;
  if (s.feedFailUntil) json["feedFailUntil"] = *s.feedFailUntil;
  for (const auto& [name, body] : kFeedBodies)
    if (s.feedBody == body) json["feedBody"] = name;
  // An optional is tested for presence, so feedCount=0 is shown as 0, whereas a plain number such
  // as slowMs is left out at 0.
  if (s.feedCount) json["feedCount"] = *s.feedCount;
  if (s.slowMs) json["slowMs"] = s.slowMs;
  if (s.trickle) json["trickle"] = s.trickle;
  if (s.cutBody) json["cutBody"] = 1;
  if (s.oversize) json["oversize"] = s.oversize;
  if (s.chunked) json["chunked"] = 1;
  // The set becomes a JSON array of stems, and the delay map below an object from stem to
  // milliseconds.
  if (!s.icon404.empty()) json["icon404"] = s.icon404;
  if (!s.iconDelayMs.empty()) json["iconDelayMs"] = s.iconDelayMs;
  if (s.iconReverse) json["iconReverse"] = 1;
  if (!s.drop.empty()) json["drop"] = s.drop;
  if (!s.redirect.empty()) json["redirect"] = s.redirect;
  if (s.timeFailCount) json["timeFailCount"] = s.timeFailCount;
  if (s.badEncoding) json["badEncoding"] = 1;
  if (s.analyticsFailCount) json["analyticsFailCount"] = *s.analyticsFailCount;
  if (s.analyticsStatus) json["analyticsStatus"] = *s.analyticsStatus;
  return json;
}

}  // namespace kestrel::services
