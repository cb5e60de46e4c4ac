// Visit pings and the server clock in the running app, on the fixed clock, with the HTTP
// double: what each ping sends and logs, when the configuration lacks a counter, how the
// clock retries, and how its answer becomes a date number and a time text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "platform/core/Log.h"
#include "telemetry/TimeManager.h"
#include "telemetry/Track.h"

namespace kestrel::testing {
namespace {

using platform::HttpError;
using platform::LogLevel;
using platform::RecordingHttpClient;
using Answer = RecordingHttpClient::Answer;

// The addresses the shipped configuration and settings give.
const std::string kAndroidCounter = "https://stats.kestrel.invalid/stat/android";
const std::string kHitCounter = "https://counter.kestrel.invalid/widget/kestrel";
const std::string kTimeService = "http://kestrel.invalid/time/getTime.php";
const char* const kUserAgent =
    "Mozilla/5.0 (Linux; Android 7.0; SM-G892A Build/NRD90M; wv) AppleWebKit/537.36 (KHTML, "
    "like Gecko) Version/4.0 Chrome/60.0.3112.107 Mobile Safari/537.36";
constexpr const char* kNoCounter = "DON'T FORGET TO ADD STATCOUNTER!";

// Runs until the main scene's components have started (they ask for the time at once).
void RunUntilStarted(AppHarness& h) {
  while (h.http.RequestsTo(kTimeService).empty() && h.engine().time() < 5) h.Step();
  // The loop above also gives up after 5 s of engine time, so this tells a started app from one
  // that never asked. Failing here leaves only the helper, not the calling test.
  ASSERT_FALSE(h.http.RequestsTo(kTimeService).empty());
}

// The shipped config.json with the two visit counters replaced.
std::string ConfigWithCounters(const std::string& android, const std::string& ios) {
  // Starting from the shipped file keeps all its other settings as they are, so only the counters
  // differ. A file that cannot be read makes parse() throw.
  std::ifstream in(std::string(KESTREL_SOURCE_ASSETS) + "/config.json");
  nlohmann::json config = nlohmann::json::parse(in);
  config["android_stat"] = android;
  config["ios_stat"] = ios;
  return config.dump();
}

// --- Visit pings -------------------------------------------------------------------------

TEST(TrackTest, BothPingsGoOutOnceWithTheRefererAndTheBrowserIdentity) {
  AppHarness h;
  RunUntilStarted(h);
  // A minute of the app's time gives a repeated ping ample room to show up in the counts below.
  h.RunFor(60);
  // Compared as a whole list, so the order matters and an additional header fails too.
  const std::vector<std::pair<std::string, std::string>> headers = {{"referer", "Kestrel Android"},
                                                                    {"User-Agent", kUserAgent}};
  for (const std::string& address : {kAndroidCounter, kHitCounter}) {
    const auto sent = h.http.RequestsTo(address);
    ASSERT_EQ(sent.size(), 1u) << address << ": once per start, no retry";
    EXPECT_EQ(sent[0].request.headers, headers) << address;
    EXPECT_EQ(sent[0].request.body, platform::HttpBody::Text);
  }
  // The missing-counter warning must stay out of the log when neither address is empty.
  EXPECT_EQ(h.log().Count(LogLevel::Warning, kNoCounter), 0u) << "both counters configured";
}

TEST(TrackTest, AnEmptyCounterAddressIsPingedAllTheSameAndAskedForInTheLog) {
  struct Case {
    const char* android;
    const char* ios;
    bool warned;
  };
  const Case cases[] = {
      {"/stat/android", "/stat/ios", false},
      {"/stat/android", "", true},
      {"", "/stat/ios", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("android_stat \"") + c.android + "\", ios_stat \"" + c.ios + "\"");
    AppHarness::Options options;
    // The replaced asset has to be in the options before the harness is built from them.
    options.assets["config.json"] = ConfigWithCounters(c.android, c.ios);
    AppHarness h(options);
    RunUntilStarted(h);
    h.RunFor(1);
    // "/stat/android" is expected at the full address on the statistics host, but an empty setting
    // as a request to the empty address, not to the bare host.
    const std::string android = *c.android ? kAndroidCounter : "";
    EXPECT_EQ(h.http.RequestsTo(android).size(), 1u) << "the Android counter, however empty";
    EXPECT_EQ(h.http.RequestsTo(kHitCounter).size(), 1u);
    EXPECT_TRUE(h.http.RequestsTo("https://stats.kestrel.invalid/stat/ios").empty())
        << "the iOS counter is never asked";
    // One warning at most: two empty counters are reported together, not once each.
    EXPECT_EQ(h.log().Count(LogLevel::Warning, kNoCounter), c.warned ? 1u : 0u);
  }
}

TEST(TrackTest, OnlyAFailureToReachTheServerIsLoggedAndNoPingIsSentAgain) {
  // A transfer that breaks off after the status arrived: it carries an error although the status
  // is 200, so it separates "failed" from "could not be reached".
  platform::HttpResult broken;
  broken.error = HttpError::DataProcessing;
  broken.status = 200;
  broken.errorText = "GET " + kHitCounter + ": the transfer broke off";
  struct Case {
    const char* what;
    platform::HttpResult answer;
    bool logged;
  };
  const Case cases[] = {
      {"unreachable", RecordingHttpClient::Unreachable(kHitCounter), true},
      {"an error status", RecordingHttpClient::StatusError(404, "Not Found"), false},
      {"a broken transfer", broken, false},
      {"an answer", RecordingHttpClient::Body("<html>counted</html>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppHarness h;
    // Scripted before the app starts, so the answer is in place when the ping goes out.
    h.http.Script(kHitCounter, Answer{c.answer});
    RunUntilStarted(h);
    h.RunFor(30);
    EXPECT_EQ(h.http.RequestsTo(kHitCounter).size(), 1u);
    // Counts each line that mentions the address, whatever its level, so a failure logged as a
    // warning or in other words is caught by the checks inside the loop.
    size_t mentioned = 0;
    for (const platform::LogLine& line : h.log().Lines()) {
      if (line.text.find(kHitCounter) == std::string::npos) continue;
      ++mentioned;
      EXPECT_EQ(line.level, LogLevel::Information) << line.text;
      // The line is the client's own error text with nothing added.
      EXPECT_EQ(line.text, c.answer.errorText);
    }
    EXPECT_EQ(mentioned, c.logged ? 1u : 0u);
  }
}

TEST(TrackTest, PingsAbandonedMidRequestAreReleasedAndHearNoAnswer) {
  AppHarness h;
  // Both answers take 5 s, so the two pings are still waiting when their object is destroyed about
  // a second after the start.
  h.http.Script(kAndroidCounter, Answer{RecordingHttpClient::Unreachable(kAndroidCounter), 5});
  h.http.Script(kHitCounter, Answer{RecordingHttpClient::Unreachable(kHitCounter), 5});
  RunUntilStarted(h);
  h.RunFor(1);
  platform::GameObject* track = h.Find("Track");
  ASSERT_NE(track, nullptr);
  h.engine().Destroy(*track);
  // The frame after Destroy lets the removal take effect before the cancelled requests are
  // counted.
  h.Step();
  EXPECT_EQ(h.http.CancelledCount(), 2u);
  // Runs well past the moment when the answers were due; a ping that still listened would now log
  // its failure.
  h.RunFor(10);
  for (const platform::LogLine& line : h.log().Lines()) {
    EXPECT_EQ(line.text.find("stat/android"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("widget/kestrel"), std::string::npos) << line.text;
  }
}

// --- The server clock --------------------------------------------------------------------

TimeManager& Clock() {
  // Call this once the app has started, when sharedInstance is set. It is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  EXPECT_NE(TimeManager::sharedInstance, nullptr);
  return *TimeManager::sharedInstance;
}

// The clock's own lines: "INTERNET OFF", the date numbers, and its errors.
std::vector<std::string> ClockLines(const AppHarness& h) {
  // Keeps the order of the log, so tests can compare the whole sequence of what the clock did.
  std::vector<std::string> lines;
  for (const platform::LogLine& line : h.log().Lines()) {
    const bool number =
        !line.text.empty() && line.text.find_first_not_of("0123456789-") == std::string::npos;
    // A date number is recognised as an information line made of digits and "-" alone, since it
    // carries no other mark. Another component logging a bare number at that level would be picked
    // up here too.
    if (line.text == "INTERNET OFF" || (line.level == LogLevel::Information && number)) {
      lines.push_back(line.text);
    } else if (line.level == LogLevel::Error && (line.text.starts_with("The server date") ||
                                                 line.text.starts_with("The time service"))) {
      // The prefix keeps errors apart from ordinary lines in the combined list.
      lines.push_back("error: " + line.text);
    }
  }
  return lines;
}

TEST(TimeManagerTest, AnAnswerGivesTheDateAsANumberAndTheTimeAsItCame) {
  struct Case {
    const char* answer;
    const char* date;
    const char* time;
    int number;
  };
  // The date is what comes before the first "/" and the time what follows up to the next one, so
  // "/UTC" is dropped while a trailing line break stays. The number joins the first three pieces
  // of the date as they are, without padding: "1999-1-2" gives 199912, and the "Fri" in a fourth
  // piece is ignored.
  const Case cases[] = {
      {"2024-05-17/12:34:56", "2024-05-17", "12:34:56", 20240517},
      {"2024-05-17/12:34:56/UTC", "2024-05-17", "12:34:56", 20240517},
      {"2024-05-17-Fri/08:00:00\n", "2024-05-17-Fri", "08:00:00\n", 20240517},
      {"1999-1-2/9:05", "1999-1-2", "9:05", 199912},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    AppHarness h;
    // The delay of 1 s leaves time to look at the clock before its answer arrives.
    h.http.Script(kTimeService, Answer{RecordingHttpClient::Body(c.answer), 1});
    RunUntilStarted(h);
    EXPECT_EQ(*Clock().getCurrentDateNow(), 0) << "0 before any answer";
    EXPECT_EQ(Clock().getCurrentTimeNow(), "");
    // Retries are 10 s apart, so 30 s would show another request if a success did not end them.
    h.RunFor(30);
    // The raw answer is kept whole beside the pieces cut from it.
    EXPECT_EQ(Clock()._timeData, c.answer);
    EXPECT_EQ(Clock()._currentDate, c.date);
    EXPECT_EQ(Clock().getCurrentTimeNow(), c.time);
    const platform::Result<int> number = Clock().getCurrentDateNow();
    ASSERT_TRUE(number) << number.problem();
    EXPECT_EQ(*number, c.number);
    EXPECT_EQ(ClockLines(h), std::vector<std::string>{std::to_string(c.number)});
    EXPECT_EQ(h.http.RequestsTo(kTimeService).size(), 1u) << "no request after a success";
  }
}

TEST(TimeManagerTest, ADateThatMakesNoNumberIsAProblemAndEndsTheRoutineBeforeItsLine) {
  struct Case {
    const char* answer;
    const char* date;
    const char* time;
    const char* error;
  };
  // One case for each way to fail: no "/", too few pieces, a piece that is not a number, and a
  // number too large. The last joins to 20241231999, above the largest 32-bit int, 2147483647.
  const Case cases[] = {
      {"2024-05-17", "2024-05-17", "",
       "The time service's answer \"2024-05-17\" has no \"/\" between the date and the time"},
      {"2024-05/12:00", "2024-05", "12:00",
       "The server date \"2024-05\" has fewer than three pieces separated by \"-\""},
      {"20x4-05-17/12:00", "20x4-05-17", "12:00",
       "The server date \"20x4-05-17\" gives no number: \"20x40517\" is not a decimal number "
       "that fits"},
      {"2024-12-31999/12:00", "2024-12-31999", "12:00",
       "The server date \"2024-12-31999\" gives no number: \"20241231999\" is not a decimal "
       "number that fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    AppHarness h;
    h.http.Script(kTimeService, Answer{RecordingHttpClient::Body(c.answer)});
    RunUntilStarted(h);
    h.RunFor(30);
    // The date and time are stored even when no number can be made of them; without a "/" the
    // whole answer is the date and the time stays empty.
    EXPECT_EQ(Clock()._currentDate, c.date);
    EXPECT_EQ(Clock().getCurrentTimeNow(), c.time);
    // The error is the only line: no date number follows it and no "INTERNET OFF", as the service
    // did answer.
    EXPECT_EQ(ClockLines(h), std::vector<std::string>{std::string("error: ") + c.error});
    EXPECT_EQ(h.http.RequestsTo(kTimeService).size(), 1u) << "not tried again";
    const platform::Result<int> number = Clock().getCurrentDateNow();
    // Where the answer has a "/", asking for the number later gives the same problem text as the
    // log. The answer without one is left out, because its date is well-formed by itself.
    if (std::string(c.answer).find('/') != std::string::npos) {
      ASSERT_FALSE(number);
      EXPECT_EQ(number.problem(), std::string(c.error));
    }
  }
}

TEST(TimeManagerTest, AServiceDownFor35SecondsGivesFourFailedAttemptsAndTheFifthSucceeds) {
  AppHarness h;  // nothing scripted: the service is unreachable
  RunUntilStarted(h);
  // Later attempts are timed from the first request, not from the start of the app.
  const double start = h.http.RequestsTo(kTimeService).front().time;
  h.RunFor(35);
  EXPECT_EQ(*Clock().getCurrentDateNow(), 0);
  // The service comes back between two attempts. Those at 0, 10, 20 and 30 s have failed by now,
  // and the one at 40 s is the first to meet this answer.
  h.http.Script(kTimeService, Answer{RecordingHttpClient::Body("2024-05-17/12:34:56")});
  h.RunFor(30);
  // Every failed attempt logs two lines, "INTERNET OFF" and the unchanged number 0; the success
  // logs its number alone.
  EXPECT_EQ(ClockLines(h),
            (std::vector<std::string>{"INTERNET OFF", "0", "INTERNET OFF", "0", "INTERNET OFF", "0",
                                      "INTERNET OFF", "0", "20240517"}));
  const auto sent = h.http.RequestsTo(kTimeService);
  // The run goes on to about 65 s, so five requests also mean that none followed the success.
  ASSERT_EQ(sent.size(), 5u);
  for (size_t i = 0; i < sent.size(); ++i) {
    // The tolerance of 0.1 s allows for requests going out on frame boundaries: attempt 3, for
    // example, is expected 20 s after the first.
    EXPECT_NEAR(sent[i].time - start, 10.0 * static_cast<double>(i), 0.1) << "attempt " << i + 1;
  }
  EXPECT_EQ(Clock().getCurrentTimeNow(), "12:34:56");
}

TEST(TimeManagerTest, ASecondClockRemovesItselfAndTheFirstStays) {
  AppHarness h;
  RunUntilStarted(h);
  // Remembered before the copy exists, so the check below can tell whether the copy took over the
  // shared instance.
  TimeManager* first = TimeManager::sharedInstance;
  platform::GameObject& copy = h.engine().CreateObject("TimeManager copy");
  // The copy gets the real address, so a request from it would be counted with the first clock's.
  copy.AddComponent<TimeManager>()._url = kTimeService;
  h.RunFor(1);
  EXPECT_EQ(TimeManager::sharedInstance, first);
  // The copy's whole object is gone, not only its component.
  EXPECT_TRUE(h.engine().FindObjectsNamed("TimeManager copy").empty());
  // The first clock's next attempt would come 10 s after its first, so within this one second a
  // second request could only be the copy's.
  EXPECT_EQ(h.http.RequestsTo(kTimeService).size(), 1u) << "the copy asked for nothing";
}

}  // namespace
}  // namespace kestrel::testing
