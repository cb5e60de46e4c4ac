/*
 * Asks a web service for the date and time and keeps the answer, whole and in its two parts.
 * `Start` launches `getTime`, which passes a successful answer to `TakeAnswer` and then has
 * `getCurrentDateNow` turn the stored date into one number for the log. A failed request is tried
 * again after a wait; an answer that can't be read is logged as an error and not asked for again.
 */
#include "telemetry/TimeManager.h"

#include <charconv>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/net/Http.h"

namespace kestrel {

using platform::Log;

namespace {

// Seconds between a failed request and the next one.
constexpr double kRetryWait = 10;

// Returns at least one piece, even for empty text, and keeps empty pieces: "a--b" gives "a", ""
// and "b". The pieces are views into `text`, which must outlive them unchanged.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal integer with an optional sign, spaces around it allowed.
platform::Result<int> DecimalNumber(std::string_view text) {
  std::string_view digits = text;
  while (!digits.empty() && IsSpace(digits.front())) digits.remove_prefix(1);
  while (!digits.empty() && IsSpace(digits.back())) digits.remove_suffix(1);
  // `from_chars` reads a minus sign but not a plus.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // `stop != end` refuses trailing characters, as in "12a"; `error` covers text without a number
  // and values too large for an int.
  if (digits.empty() || error != std::errc() || stop != end) {
    return platform::Problem{"\"" + std::string(text) + "\" is not a decimal number that fits"};
  }
  return value;
}

}  // namespace

void TimeManager::Awake() {
  platform::ClaimInstance(sharedInstance, this);
}

void TimeManager::Start() {
  StartCoroutine(getTime());
}

void TimeManager::OnDestroy() {
  platform::ReleaseInstance(sharedInstance, this);
}

// Gives 0 while no date is stored. Otherwise the first three pieces are joined as they stand, so
// "2024-05-07" becomes "20240507" and then 20240507; further pieces are ignored.
platform::Result<int> TimeManager::getCurrentDateNow() const {
  if (_currentDate.empty()) return 0;
  const std::vector<std::string_view> pieces = Split(_currentDate, '-');
  if (pieces.size() < 3) {
    return platform::Problem{"The server date \"" + _currentDate +
                             "\" has fewer than three pieces separated by \"-\""};
  }
  std::string joined;
  for (size_t i = 0; i < 3; ++i) joined += pieces[i];
  platform::Result<int> number = DecimalNumber(joined);
  if (!number) {
    return platform::Problem{"The server date \"" + _currentDate +
                             "\" gives no number: " + number.problem()};
  }
  return number;
}

platform::Result<void> TimeManager::TakeAnswer(std::string answer) {
  // Stored before splitting, since the pieces point into `_timeData`. "2024-05-07/12:30" gives the
  // date "2024-05-07" and the time "12:30".
  _timeData = std::move(answer);
  const std::vector<std::string_view> pieces = Split(_timeData, '/');
  _currentDate = std::string(pieces[0]);
  // By now the whole answer and the date have been replaced; without a "/" only `_currentTime`
  // keeps its former value.
  if (pieces.size() < 2) {
    return platform::Problem{"The time service's answer \"" + _timeData +
                             "\" has no \"/\" between the date and the time"};
  }
  _currentTime = std::string(pieces[1]);
  return {};
}

platform::Routine TimeManager::getTime() {
  const auto request = engine().http().Get({.url = _url, .headers = {}});
  co_await *request;
  const platform::HttpResult& answer = request->result();
  if (!answer.ok()) {
    Log::Info("INTERNET OFF");
    co_await platform::WaitForSeconds{kRetryWait};
    StartCoroutine(getTime());
  } else if (const platform::Result<void> taken = TakeAnswer(answer.body.value_or("")); !taken) {
    // A successful answer without a body also ends here: it counts as empty text, which has no
    // "/".
    Log::Error(taken.problem());
    co_return;
  }
  const platform::Result<int> date = getCurrentDateNow();
  if (!date) {
    Log::Error(date.problem());
    co_return;
  }
  Log::Info(std::to_string(*date));
}

void TimeManager::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("_url", _url);
  v.Field("_timeData", _timeData, FieldFlags::NullWhenEmpty);
  v.Field("_currentTime", _currentTime, FieldFlags::NullWhenEmpty);
  v.Field("_currentDate", _currentDate, FieldFlags::NullWhenEmpty);
}

}  // namespace kestrel
