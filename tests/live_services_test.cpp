// The whole app against the local services, through the real HTTP client, on the fixed
// clock: the promotion feed and its icons, the visit pings and the server clock as a user's
// run meets them, faults included (a feed that fails for a minute, icons out of order or
// missing, bodies that are no feed, a server that comes up after the app).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/AppHost.h"
#include "local_services.h"
#include "platform/backends/curl/CurlHttp.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "process.h"
#include "promo/Crosspromotion.h"
#include "telemetry/TimeManager.h"

namespace kestrel {
namespace {

using platform::LogLevel;
using testing::LocalServices;
using testing::LocalServicesOptions;

constexpr const char* kFeedRetry = "JSON DOWNLOAD ERROR, TRYING AGAIN in 10s...";
constexpr const char* kFixedTime = "2024-06-01/12:00:00";

LocalServicesOptions WithSettings(LocalServicesOptions options) {
  options.settingsBase = std::filesystem::path(KESTREL_SOURCE_ASSETS) / "settings.json";
  if (options.time.empty()) options.time = kFixedTime;
  return options;
}

// The app as the command line runs it headless, pointed at `services`.
class LiveApp {
 public:
  explicit LiveApp(const LocalServices& services, platform::HttpClient* http = nullptr) {
    device_.SetIdentity({"Kestrel", "0.1.0", "app.kestrel.fx"});
    HostSetup setup;
    setup.assetsDir = KESTREL_SOURCE_ASSETS;
    setup.settingsFile = services.settingsFile();
    setup.prefs = &prefs_;
    setup.device = &device_;
    setup.log = &log_.sink();
    setup.network = Network::Live;
    setup.http = http;
    host_ = std::make_unique<AppHost>(setup);
    host_->Launch();
  }
  platform::Engine& engine() { return host_->engine(); }
  void RunFor(double seconds) { engine().RunFor(seconds); }
  const platform::MemoryLogSink& log() const { return log_.sink(); }
  const Crosspromotion& feed() const {
    EXPECT_NE(Crosspromotion::instance, nullptr);
    return *Crosspromotion::instance;
  }

 private:
  platform::ScopedLogCapture log_;
  platform::MemoryPreferences prefs_;
  platform::RecordingDevice device_;
  std::unique_ptr<AppHost> host_;
};

size_t FilledSlots(const Crosspromotion& feed) {
  size_t filled = 0;
  for (const auto& sprite : feed.sprites) filled += sprite ? 1 : 0;
  return filled;
}

TEST(LiveServices, AFeedThatFailsForAMinuteLoadsOnceItAnswers) {
  LocalServices services(WithSettings({.switches = {"feedStatus=500", "feedFailCount=6"}}));
  LiveApp app(services);
  app.RunFor(59);
  EXPECT_EQ(app.log().Count(LogLevel::Warning, kFeedRetry), 6u) << "one warning each 10 s";
  EXPECT_TRUE(app.feed().data.empty());
  app.RunFor(16);
  const Crosspromotion& feed = app.feed();
  ASSERT_EQ(feed.data.size(), 8u);
  EXPECT_EQ(feed.links.size(), 8u) << "the records appear once, with no duplicate slots";
  EXPECT_EQ(feed.names.size(), 8u);
  EXPECT_EQ(feed.sprites.size(), 8u);
  EXPECT_EQ(FilledSlots(feed), 8u);
  EXPECT_EQ(app.log().Count(LogLevel::Warning, kFeedRetry), 6u);
  EXPECT_EQ(services.Counters()["feed"], 7);
}

TEST(LiveServices, IconsFinishingInReverseOrderFillTheirOwnSlotsAndA404IsNotRetried) {
  LocalServices services(WithSettings({.switches = {"iconReverse=1", "icon404=tideglass"}}));
  LiveApp app(services);
  app.RunFor(30);
  const Crosspromotion& feed = app.feed();
  ASSERT_EQ(feed.data.size(), 8u);
  for (size_t i = 0; i < feed.data.size(); ++i) {
    if (feed.data[i].name == "Tideglass") {
      EXPECT_EQ(feed.sprites[i], nullptr) << "the 404 icon's slot stays empty";
    } else {
      ASSERT_NE(feed.sprites[i], nullptr) << feed.data[i].name;
      EXPECT_EQ(feed.sprites[i]->name, feed.data[i].icon) << "record " << i << "'s own icon";
    }
  }
  EXPECT_EQ(services.Counters()["icons"]["tideglass"], 1) << "a failed icon is not tried again";
}

TEST(LiveServices, ABodyThatIsNoFeedStopsTheLoader) {
  struct Case {
    const char* body;
    bool readerError;  // an empty "Items" is a feed, of nothing
  };
  for (const Case c : {Case{"notjson", true}, Case{"noitems", true}, Case{"emptyitems", false},
                       Case{"empty", true}}) {
    LocalServices services(WithSettings({.switches = {std::string("feedBody=") + c.body}}));
    LiveApp app(services);
    app.RunFor(35);
    EXPECT_TRUE(app.feed().data.empty()) << c.body;
    EXPECT_TRUE(app.feed().sprites.empty()) << c.body;
    EXPECT_EQ(services.Counters()["feed"], 1) << c.body << ": no further attempt";
    EXPECT_EQ(app.log().Count(LogLevel::Warning, kFeedRetry), 0u) << c.body;
    bool readerError = false;
    for (const auto& line : app.log().Lines()) {
      readerError = readerError || (line.level == LogLevel::Error &&
                                    line.text.find("promotion feed") != std::string::npos);
    }
    EXPECT_EQ(readerError, c.readerError) << c.body;
  }
}

TEST(LiveServices, TheServicesComingUpAfterTheAppAreUsedAtTheNextAttempt) {
  LocalServices services(WithSettings({}));
  services.Stop();
  LiveApp app(services);
  app.RunFor(35);
  EXPECT_EQ(app.log().Count(LogLevel::Warning, kFeedRetry), 4u);
  EXPECT_EQ(app.log().Count(LogLevel::Information, "INTERNET OFF"), 4u);
  EXPECT_EQ(app.log().Count(LogLevel::Information, "0"), 3u)
      << "each failed clock attempt, after its wait, logs the date it has: none yet";
  EXPECT_TRUE(app.feed().data.empty());
  services.Start();
  app.RunFor(8);
  EXPECT_EQ(app.feed().data.size(), 8u) << "the feed loads at the first attempt after";
  EXPECT_EQ(app.log().Count(LogLevel::Information, "INTERNET OFF"), 4u)
      << "the fifth clock attempt succeeds";
  EXPECT_EQ(app.log().Count(LogLevel::Information, "0"), 4u);
  ASSERT_NE(TimeManager::sharedInstance, nullptr);
  EXPECT_EQ(TimeManager::sharedInstance->getCurrentTimeNow(), "12:00:00");
  const platform::Result<int> date = TimeManager::sharedInstance->getCurrentDateNow();
  ASSERT_TRUE(date) << date.problem();
  EXPECT_EQ(*date, 20240601);
  EXPECT_TRUE(app.log().Contains(LogLevel::Information, "20240601"));
}

TEST(LiveServices, TheCountersSeeOneVisitEachWithTheAppsHeaders) {
  LocalServices services(WithSettings({}));
  LiveApp app(services);
  app.RunFor(1);
  const nlohmann::json counters = services.Counters();
  EXPECT_EQ(counters["visits"]["android"], 1);
  EXPECT_EQ(counters["visits"]["ios"], 0) << "an Android build pings only its own counter";
  EXPECT_EQ(counters["hits"], 1);
  for (const char* path : {"/stat/android", "/widget/kestrel"}) {
    const nlohmann::json& seen = counters["lastHeaders"][path];
    EXPECT_EQ(seen["referer"], "Kestrel Android") << path;
    EXPECT_EQ(seen["User-Agent"],
              "Mozilla/5.0 (Linux; Android 7.0; SM-G892A Build/NRD90M; wv) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Version/4.0 Chrome/60.0.3112.107 Mobile Safari/537.36")
        << path;
  }
  app.RunFor(30);
  EXPECT_EQ(services.Counters()["hits"], 1) << "no retry, no second ping";
}

// In a window the client does not settle transfers each frame: a ping is still in flight
// when its object goes, and is released without calling back.
TEST(LiveServices, APingWhoseObjectIsDestroyedMidRequestIsReleased) {
  LocalServices services(WithSettings({.switches = {"slowMs=1500"}}));
  platform::CurlHttpClient client({.caFile = services.caFile()});
  {
    LiveApp app(services, &client);
    for (int frame = 0; frame < 600 && !app.engine().FindPath("Track"); ++frame) {
      app.engine().Step();
    }
    platform::GameObject* track = app.engine().FindPath("Track");
    ASSERT_NE(track, nullptr);
    app.engine().Step();  // the pings go out
    EXPECT_GT(client.InFlight(), 0u);
    app.engine().Destroy(*track);
    app.engine().Step();
    app.RunFor(2);
    for (const auto& line : app.log().Lines()) {
      EXPECT_EQ(line.text.find("/stat/android"), std::string::npos) << line.text;
    }
  }
  EXPECT_EQ(client.InFlight(), 0u);
}

// Headless runs wait for each frame's transfers before the clock moves on: the same tour
// against the same services gives the same dump every time, however the network's timing
// falls.
TEST(LiveServices, AHeadlessRunGivesTheSameDumpEveryTime) {
  LocalServices services(WithSettings({.switches = {"iconDelayMs=tideglass:150,moonquill:40"}}));
  const std::filesystem::path script = services.folder() / "tour.kes";
  std::ofstream(script) << "wait 0.1\ndump " << (services.folder() / "early.json").string()
                        << "\nwait 8\ndump " << (services.folder() / "dump.json").string() << "\n";
  std::vector<nlohmann::json> dumps;
  for (int run = 0; run < 2; ++run) {
    const auto result = testing::RunProcess(
        {KESTREL_BINARY, "--headless", "--script", script.string(), "--settings",
         services.settingsFile().string(), "--prefs", (services.folder() / "prefs.json").string()},
        services.folder());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::filesystem::remove(services.folder() / "prefs.json");
    std::ifstream in(services.folder() / "dump.json");
    dumps.push_back(nlohmann::json::parse(in));
  }
  EXPECT_TRUE(dumps[0] == dumps[1]) << "the two runs' dumps differ";

  // A tenth of a second of app time is a few milliseconds of the machine's: the icons the
  // server holds back for 150 ms are in their slots all the same.
  std::ifstream early(services.folder() / "early.json");
  const nlohmann::json first = nlohmann::json::parse(early);
  const nlohmann::json* sprites = nullptr;
  for (const auto& root : first["roots"]) {
    for (const auto& component : root["components"]) {
      if (component["type"] == "Crosspromotion") sprites = &component["sprites"];
    }
  }
  ASSERT_NE(sprites, nullptr);
  ASSERT_EQ(sprites->size(), 8u);
  for (const auto& sprite : *sprites) EXPECT_TRUE(sprite.is_string()) << sprites->dump();
  // And the run saw the services: the feed's eight apps, each icon in its slot.
  const std::string text = dumps[0].dump();
  EXPECT_NE(text.find("Cobalt Orbit"), std::string::npos);
  EXPECT_EQ(services.Counters()["feed"], 2);
}

}  // namespace
}  // namespace kestrel
