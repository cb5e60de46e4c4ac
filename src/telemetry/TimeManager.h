// The server clock: once per start it reads the date and time from the app's time service,
// retrying every 10 seconds until an answer comes, and keeps them as text. It offers the
// date as a number and the time as text; it shows nothing and never throws: a date that is
// no number is a problem handed to the caller.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Result.h"
#include "platform/core/Routine.h"

namespace kestrel {

class TimeManager : public platform::ComponentOf<TimeManager> {
 public:
  static constexpr std::string_view kTypeName = "TimeManager";
  static inline TimeManager* sharedInstance = nullptr;

  // The time service: the time server (a setting) + "/time/getTime.php".
  std::string _url;
  // The last answer as received, its date part and its time part: empty before one came.
  std::string _timeData;
  std::string _currentTime;
  std::string _currentDate;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // 0 while no date is stored; else the first three "-"-separated pieces of the date joined
  // and read as a decimal number (2024-05-17 gives 20240517). A problem when the date has
  // fewer than three pieces or they make no number that fits.
  platform::Result<int> getCurrentDateNow() const;
  const std::string& getCurrentTimeNow() const { return _currentTime; }
  // Keeps an answer of the time service, "date/time": the answer as it came, its date part
  // and its time part. An answer without "/" keeps only its date part, and is the problem.
  platform::Result<void> TakeAnswer(std::string answer);
  // One attempt; a failed one starts the next after 10 seconds.
  platform::Routine getTime();

  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
