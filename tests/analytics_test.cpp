// Analytics: the desktop client's spool (it survives a restart, an event leaves it only once
// the collector took it, the cap, the ids), its uploads to the local services' collector
// through the real HTTP client (accepted, refused with back-off, unreachable), the
// bootstrap's check, and the telemetry switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/KestrelManager.h"
#include "app_harness.h"
#include "local_services.h"
#include "platform/analytics/DesktopAnalytics.h"
#include "platform/backends/curl/CurlHttp.h"
#include "platform/core/Log.h"
#include "scoped_env.h"
#include "telemetry/AnalyticsManager.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;
using platform::AnalyticsStatus;
using platform::DesktopAnalytics;
using platform::LogLevel;

std::vector<nlohmann::json> JsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::vector<std::string> Values(const std::vector<nlohmann::json>& events) {
  std::vector<std::string> values;
  for (const auto& e : events) values.push_back(e["properties"]["n"].get<std::string>());
  return values;
}

class SpoolFolder : public ::testing::Test {
 protected:
  SpoolFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrel-spool-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~SpoolFolder() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path spool() const { return dir_ / "analytics-spool.jsonl"; }
  std::filesystem::path dir_;
};

// A clock the test moves by hand, for the back-off.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  auto fn() {
    return [this] { return now; };
  }
};

// Pumps the client and the HTTP client (which settles every transfer in its Pump) until
// `done` or a few seconds of wall time; then once more, so that the client has taken the
// answer that made `done` true.
template <class Done>
bool PumpUntil(DesktopAnalytics& client, platform::HttpClient& http, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    client.Pump();
    http.Pump();
    std::this_thread::sleep_for(1ms);
  }
  http.Pump();
  client.Pump();
  return done();
}

TEST_F(SpoolFolder, EventsSurviveARestartWithTheirIdsAndLeaveOnlyOnceAccepted) {
  {
    DesktopAnalytics client({.spoolFile = spool()});
    for (const char* n : {"1", "2", "3"}) client.LogEvent("ShareButton", "n", n);
    client.Flush();
  }
  const auto spooled = JsonLines(spool());
  ASSERT_EQ(Values(spooled), (std::vector<std::string>{"1", "2", "3"}));
  std::set<std::string> ids;
  for (const auto& e : spooled) {
    EXPECT_EQ(e["event"], "ShareButton");
    EXPECT_EQ(e["uuid"].get<std::string>().size(), 36u);
    ids.insert(e["uuid"].get<std::string>());
    EXPECT_EQ(e["properties"]["distinct_id"], spooled[0]["properties"]["distinct_id"]);
  }
  EXPECT_EQ(ids.size(), 3u) << "each event its own id";

  // A kill may cut the line being written: the next start drops it and keeps the rest.
  std::ofstream(spool(), std::ios::app) << R"({"event":"Share)";
  LocalServices services({.switches = {"analyticsFailCount=1"}});
  platform::CurlHttpClient http(
      {.caFile = services.caFile(), .settle = platform::Settle::EveryFrame});
  ManualClock clock;
  DesktopAnalytics client({.spoolFile = spool(),
                           .http = &http,
                           .endpoint = services.analyticsEndpoint(),
                           .firstBackOff = 10s,
                           .now = clock.fn()});
  client.LogEvent("ShareButton", "n", "4");
  client.Flush();
  ASSERT_TRUE(
      PumpUntil(client, http, [&] { return services.Counters()["analytics"]["refused"] == 1; }));
  EXPECT_EQ(client.Pending(), 4u) << "a refused batch stays in the spool";
  EXPECT_EQ(Values(JsonLines(spool())), (std::vector<std::string>{"1", "2", "3", "4"}));

  clock.now += 10s;
  ASSERT_TRUE(PumpUntil(client, http, [&] { return client.Pending() == 0; }));
  const auto received = JsonLines(services.analyticsEvents());
  EXPECT_EQ(Values(received), (std::vector<std::string>{"1", "2", "3", "4"}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(received[i]["uuid"], spooled[i]["uuid"]);
  client.Flush();
  std::this_thread::sleep_for(50ms);  // the thread writes the emptied spool after the answer
  EXPECT_TRUE(JsonLines(spool()).empty());
}

// The kill trial counts an event as safe once the ledger names it: the ledger holds exactly
// the lines that reached the spool, and nothing while the spool cannot be written.
TEST_F(SpoolFolder, TheLedgerNamesOnlyWhatReachedTheSpool) {
  const auto ledger = dir_ / "ledger.jsonl";
  {
    DesktopAnalytics client({.spoolFile = spool(), .durableLedger = ledger});
    for (const char* n : {"1", "2"}) {
      client.LogEvent("ShareButton", "n", n);
      client.Flush();
    }
    client.LogEvent("ShareButton", "n", "3");
  }
  EXPECT_EQ(Values(JsonLines(ledger)), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(JsonLines(ledger), JsonLines(spool()));

  std::ofstream(dir_ / "file") << "x";
  const auto unwritten = dir_ / "unwritten-ledger.jsonl";
  platform::ScopedLogCapture log;
  {
    DesktopAnalytics client(
        {.spoolFile = dir_ / "file" / "spool.jsonl", .durableLedger = unwritten});
    client.LogEvent("ShareButton", "n", "4");
    client.Flush();
    EXPECT_EQ(client.Pending(), 1u) << "kept in memory";
  }
  EXPECT_TRUE(JsonLines(unwritten).empty());
}

// A kill during a rewrite leaves the rewrite's temporary file: the next start removes it and
// nothing else.
TEST_F(SpoolFolder, TheNextStartRemovesWhatACutRewriteLeft) {
  std::ofstream(dir_ / "analytics-spool.jsonl.tmp-Xy12ab") << R"({"event":"ShareButton"})";
  std::ofstream(dir_ / "notes.jsonl.tmp-Xy12ab") << "someone else's";
  {
    DesktopAnalytics client({.spoolFile = spool()});
    client.LogEvent("ShareButton", "n", "1");
    client.Flush();
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"analytics-id", "analytics-spool.jsonl",
                                             "notes.jsonl.tmp-Xy12ab"}));
  EXPECT_EQ(Values(JsonLines(spool())), std::vector<std::string>{"1"});
}

// The install's id is written before the first event: the folder it makes is private too.
TEST_F(SpoolFolder, TheStateFolderItMakesIsTheUsersAlone) {
  const auto folder = dir_ / "state" / "kestrel";
  {
    DesktopAnalytics client({.spoolFile = folder / "analytics-spool.jsonl"});
    client.LogEvent("ShareButton", "n", "1");
    client.Flush();
  }
  ASSERT_TRUE(std::filesystem::exists(folder / "analytics-id"));
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(SpoolFolder, PastItsCapTheSpoolDropsTheOldestWithAWarning) {
  platform::ScopedLogCapture log;
  DesktopAnalytics client({.spoolFile = spool(), .spoolCap = 3});
  for (const char* n : {"1", "2", "3", "4", "5"}) {
    client.LogEvent("feedback_sent", "n", n);
    client.Flush();
  }
  EXPECT_EQ(Values(JsonLines(spool())), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(client.Pending(), 3u);
  EXPECT_TRUE(log.sink().Contains(
      LogLevel::Warning, "analytics: the spool is full (3 events); the oldest 1 were dropped"));
}

// Refusals back off twice as long each time, up to the cap; an unreachable collector keeps
// everything; nothing goes out before the wait is over.
TEST_F(SpoolFolder, FailedUploadsBackOffAndKeepTheEvents) {
  LocalServices services({.switches = {"analyticsFailCount=3"}});
  platform::CurlHttpClient http(
      {.caFile = services.caFile(), .settle = platform::Settle::EveryFrame});
  ManualClock clock;
  DesktopAnalytics client({.spoolFile = spool(),
                           .http = &http,
                           .endpoint = services.analyticsEndpoint(),
                           .firstBackOff = 1s,
                           .maxBackOff = 3s,
                           .now = clock.fn()});
  client.LogEvent("crosspromo_clicked", "n", "1");
  client.Flush();
  auto attempts = [&] {
    const auto counted = services.Counters()["analytics"];
    return counted["refused"].get<int>() + counted["batches"].get<int>();
  };
  const struct {
    std::chrono::seconds wait;  // the back-off after the refusals so far
    int attemptsAfter;
  } steps[] = {{1s, 2}, {2s, 3}, {3s, 4}};  // the third refusal waits the cap, not 4 s
  ASSERT_TRUE(PumpUntil(client, http, [&] { return attempts() == 1; }));
  for (const auto& step : steps) {
    clock.now += step.wait - 1ms;
    for (int i = 0; i < 5; ++i) {
      client.Pump();
      http.Pump();
    }
    EXPECT_EQ(attempts(), step.attemptsAfter - 1) << "not before " << step.wait.count() << " s";
    clock.now += 1ms;
    ASSERT_TRUE(PumpUntil(client, http, [&] { return attempts() == step.attemptsAfter; }));
  }
  ASSERT_TRUE(PumpUntil(client, http, [&] { return client.Pending() == 0; }));
  EXPECT_EQ(Values(JsonLines(services.analyticsEvents())), std::vector<std::string>{"1"});

  services.Stop();
  client.LogEvent("crosspromo_clicked", "n", "2");
  client.Flush();
  for (int i = 0; i < 5; ++i) {
    client.Pump();
    http.Pump();
  }
  EXPECT_EQ(client.Pending(), 1u) << "kept while the collector is away";
}

// The check: the spool first, then the collector; the handler runs off the caller's thread.
TEST_F(SpoolFolder, TheCheckNamesWhatIsMissing) {
  LocalServices services;
  platform::CurlHttpClient http(
      {.caFile = services.caFile(), .settle = platform::Settle::EveryFrame});
  std::filesystem::create_directories(dir_ / "blocked");
  std::ofstream(dir_ / "file") << "x";
  const struct {
    const char* what;
    std::filesystem::path spool;
    std::string endpoint;
    AnalyticsStatus expected;
  } cases[] = {
      {"spool only", spool(), "", AnalyticsStatus::Available},
      {"the collector takes a batch", spool(), services.analyticsEndpoint(),
       AnalyticsStatus::Available},
      {"the spool's folder is a file", dir_ / "file" / "spool.jsonl", "",
       AnalyticsStatus::SpoolNotWritable},
      {"nothing listens", spool(), "http://127.0.0.1:1/batch/",
       AnalyticsStatus::CollectorUnreachable},
      {"the collector refuses", spool(), services.httpsOrigin() + "/nowhere/",
       AnalyticsStatus::CollectorRefused},
  };
  for (const auto& c : cases) {
    DesktopAnalytics client({.spoolFile = c.spool, .http = &http, .endpoint = c.endpoint});
    std::optional<AnalyticsStatus> status;
    std::thread::id ranOn;
    std::mutex mutex;
    client.CheckDependencies([&](AnalyticsStatus s) {
      std::lock_guard lock(mutex);
      status = s;
      ranOn = std::this_thread::get_id();
    });
    PumpUntil(client, http, [&] {
      std::lock_guard lock(mutex);
      return status.has_value();
    });
    std::lock_guard lock(mutex);
    ASSERT_TRUE(status) << c.what;
    EXPECT_EQ(*status, c.expected) << c.what;
    EXPECT_NE(ranOn, std::this_thread::get_id()) << c.what;
  }
}

// --- The bootstrap and the switch, in the app --------------------------------------------

TEST(AnalyticsManagerTest, AFailedCheckIsOneErrorLineWithTheStatusName) {
  for (const AnalyticsStatus status :
       {AnalyticsStatus::Available, AnalyticsStatus::SpoolNotWritable,
        AnalyticsStatus::CollectorUnreachable, AnalyticsStatus::CollectorRefused}) {
    const std::string name(platform::AnalyticsStatusName(status));
    AppHarness h;
    h.analytics.SetCheckStatus(status);
    h.RunFor(3);
    h.analytics.WaitForChecks();
    EXPECT_EQ(h.analytics.checksStarted(), 1) << name;
    EXPECT_EQ(h.analytics.logLevel(), platform::AnalyticsLogLevel::Error) << name;
    size_t errors = 0;
    for (const auto& line : h.log().Lines()) errors += line.level == LogLevel::Error;
    const bool failed = status != AnalyticsStatus::Available;
    EXPECT_EQ(errors, failed ? 1u : 0u) << name;
    EXPECT_EQ(
        h.log().Count(LogLevel::Error, "Could not resolve all analytics dependencies: " + name),
        failed ? 1u : 0u);
    h.RunFor(3);
    EXPECT_EQ(KestrelManager::Instance->State, "GALLERY") << name << ": the app runs on";
  }
}

TEST(TelemetrySwitch, DoNotTrackOrTheSettingStopsEventsPingsAndTheClock) {
  const struct {
    const char* doNotTrack;
    const char* telemetrySetting;  // null: not in the settings
    bool off;
  } cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true}, {nullptr, "false", true},
      {"1", "false", true},      {"0", "true", false}, {nullptr, "true", false},
  };
  for (const auto& c : cases) {
    const std::string label = std::string("DO_NOT_TRACK=") + (c.doNotTrack ? c.doNotTrack : "-") +
                              " telemetry=" + (c.telemetrySetting ? c.telemetrySetting : "-");
    ScopedEnv env("DO_NOT_TRACK", c.doNotTrack);
    std::ifstream in(std::string(KESTREL_SOURCE_ASSETS) + "/settings.json");
    nlohmann::json settings = nlohmann::json::parse(in);
    if (c.telemetrySetting) settings["telemetry"] = std::string(c.telemetrySetting) == "true";
    AppHarness::Options options;
    options.assets = {{"settings.json", settings.dump()}};
    AppHarness h(options);
    h.RunFor(4);
    h.engine().analytics().LogEvent("ShareButton", "Share", "share");
    EXPECT_EQ(h.analytics.Events().empty(), c.off) << label;
    EXPECT_EQ(h.http.RequestsTo("http://kestrel.invalid/time/getTime.php").empty(), c.off) << label;
    EXPECT_EQ(h.http.RequestsTo("https://counter.kestrel.invalid/widget/kestrel").empty(), c.off)
        << label;
    EXPECT_EQ(h.log().Count(LogLevel::Information,
                            "Telemetry is off (DO_NOT_TRACK=1 or telemetry: false): no analytics "
                            "events, visit pings or server-clock request"),
              c.off ? 1u : 0u)
        << label;
    EXPECT_EQ(KestrelManager::Instance->State, "GALLERY") << label << ": the app works as before";
  }
}

}  // namespace
}  // namespace kestrel::testing
