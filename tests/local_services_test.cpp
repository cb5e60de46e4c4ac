// The local services' own behaviour, through cpp-httplib's client: the feed, its icons and
// the apps' pages, the time, the counters and the headers they saw, every fault switch
// doing what it says, bad control input refused, and a port in use refused.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "local_services.h"
#include "process.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The path holds the identifier whose feed the server offers by default. A server started with
// another identifier answers 404 here.
constexpr const char* kFeed = "/crosspromo/app.kestrel.fx.json";

// Makes a new client for the HTTPS port that accepts the server only through the fixture's own
// certificate. It connects on the first request, not here, so a test that times a request also
// times the TLS handshake.
httplib::Client Https(const LocalServices& services) {
  httplib::Client client(services.httpsOrigin());
  client.set_ca_cert_path(services.caFile().c_str());
  client.enable_server_certificate_verification(true);
  // The switches' bodies are checked as sent, not as a client would decode them.
  client.set_decompress(false);
  client.set_connection_timeout(2s);
  client.set_read_timeout(5s);
  return client;
}

// The plain HTTP counterpart, for the time and the apps' pages. The short timeouts turn a hanging
// server into a failed request instead of a hanging test.
httplib::Client Http(const LocalServices& services) {
  httplib::Client client(services.httpOrigin());
  client.set_decompress(false);
  client.set_connection_timeout(2s);
  client.set_read_timeout(5s);
  return client;
}

// The width and height that a PNG's header gives.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  // Reads four bytes, highest first: 00 00 01 00 gives 256. The cast matters because a plain char
  // may be signed, and a byte from 0x80 up would then set all the higher bits. at() throws when
  // the body is too short to hold a header.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png.at(at + i));
    return v;
  };
  // The 8-byte signature, the chunk length and the name IHDR take 16 bytes, so the width starts at
  // 16 and the height at 20.
  return {be32(16), be32(20)};
}

std::string Path(const std::string& url, const std::string& origin) {
  EXPECT_EQ(url.rfind(origin + "/", 0), 0u) << url << " is not on " << origin;
  return url.substr(origin.size());
}

// Follows the feed as the app would: every icon link is fetched over HTTPS and every page link
// over HTTP, each from the origin that its URL must start with.
TEST(LocalServices, FeedListsPromotedAppsWhoseIconsAndPagesAreServed) {
  LocalServices services;
  auto https = Https(services);
  auto http = Http(services);
  const auto feed = https.Get(kFeed);
  ASSERT_TRUE(feed) << httplib::to_string(feed.error());
  ASSERT_EQ(feed->status, 200);
  const auto document = nlohmann::json::parse(feed->body);
  ASSERT_TRUE(document.contains("Items"));
  const auto& items = document["Items"];
  ASSERT_GE(items.size(), 6u);
  std::set<std::string> names, icons;
  for (const auto& item : items) {
    // Checked first because the conversions to std::string below throw on a value of another type.
    ASSERT_TRUE(item["name"].is_string() && item["icon"].is_string() && item["link"].is_string())
        << item;
    const std::string name = item["name"];
    names.insert(name);
    const auto icon = https.Get(Path(item["icon"], services.httpsOrigin()));
    ASSERT_TRUE(icon) << item["icon"];
    EXPECT_EQ(icon->status, 200) << item["icon"];
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(PngSize(icon->body), std::make_pair(256u, 256u)) << item["icon"];
    // The set holds the image bytes, not the URLs, so two apps that share one picture under
    // different names would make it smaller than the feed.
    icons.insert(icon->body);
    const auto page = http.Get(Path(item["link"], services.httpOrigin()));
    ASSERT_TRUE(page) << item["link"];
    EXPECT_EQ(page->status, 200) << item["link"];
    EXPECT_NE(page->body.find("<h1>" + name + "</h1>"), std::string::npos) << page->body;
  }
  EXPECT_EQ(names.size(), items.size()) << "every app has its own name";
  EXPECT_EQ(icons.size(), items.size()) << "every app has its own icon";

  // Holds the client by reference, so each case can name the port it asks as well as the path.
  struct Missing {
    httplib::Client& client;
    const char* path;
  };
  // Besides unknown names, this covers an icon without its .png and known paths on the wrong port:
  // the feed is not served over HTTP, nor the time over HTTPS.
  for (const auto& [client, path] :
       {Missing{https, "/crosspromo/app.other.game.json"}, Missing{https, "/icons/unknown.png"},
        Missing{https, "/icons/tideglass"}, Missing{http, "/apps/unknown"}, Missing{http, kFeed},
        Missing{https, "/time/getTime.php"}}) {
    const auto answer = client.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404) << path;
  }
}

// The identifier replaces the default one rather than adding a second feed, so the usual path has
// to be gone.
TEST(LocalServices, TheFeedOfAnotherIdentifierIsServedWhenAsked) {
  LocalServices services({.identifier = "app.other.game"});
  auto https = Https(services);
  const auto other = https.Get("/crosspromo/app.other.game.json");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  const auto ours = https.Get(kFeed);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->status, 404);
}

// Two images for testing a client's limits: one is small to download but huge once decoded, the
// other starts like a PNG and has no header chunk.
TEST(LocalServices, BrokenIconFixturesAreServedAsImages) {
  LocalServices services;
  auto https = Https(services);
  const auto bomb = https.Get("/icons/bomb.png");
  ASSERT_TRUE(bomb);
  EXPECT_EQ(bomb->status, 200);
  EXPECT_EQ(bomb->get_header_value("Content-Type"), "image/png");
  EXPECT_LT(bomb->body.size(), 200u * 1024) << "small on the wire";
  EXPECT_EQ(PngSize(bomb->body), std::make_pair(20000u, 20000u));
  // A valid image: its pixel data inflates to every row of 20000 one-bit pixels.
  const size_t idat = bomb->body.find("IDAT");
  // The test has to stop here when the chunk is missing, because the next lines index backwards
  // from idat. A PNG chunk stores its length in the four bytes just before its name, highest byte
  // first.
  ASSERT_NE(idat, std::string::npos);
  const uint32_t idatLength =
      static_cast<uint32_t>((static_cast<unsigned char>(bomb->body[idat - 4]) << 24) |
                            (static_cast<unsigned char>(bomb->body[idat - 3]) << 16) |
                            (static_cast<unsigned char>(bomb->body[idat - 2]) << 8) |
                            static_cast<unsigned char>(bomb->body[idat - 1]));
  z_stream zs{};
  ASSERT_EQ(inflateInit(&zs), Z_OK);
  // The copy has to outlive the loop, since zlib keeps a pointer into it. The data starts after
  // the four letters of the chunk name.
  std::string compressed = bomb->body.substr(idat + 4, idatLength);
  zs.next_in = reinterpret_cast<Bytef*>(compressed.data());
  zs.avail_in = idatLength;
  // One buffer of 1 MiB is reused for each round, so about 50 MB of pixel data is counted without
  // ever being held in memory.
  std::vector<Bytef> out(1 << 20);
  size_t inflated = 0;
  int state = Z_OK;
  // inflate returns Z_OK while there is more to do. The end of the stream, corrupt data or input
  // that runs out each give another value, so the loop ends in every case and the check below
  // tells which it was.
  while (state == Z_OK) {
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    state = inflate(&zs, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is what this round produced.
    inflated += out.size() - zs.avail_out;
  }
  inflateEnd(&zs);
  EXPECT_EQ(state, Z_STREAM_END);
  // At one bit a pixel a row is 20000 / 8 = 2500 bytes, plus the filter byte that PNG puts before
  // each row: 2501 bytes times 20000 rows is 50,020,000.
  EXPECT_EQ(inflated, 20000u * (1 + 20000 / 8));

  const auto broken = https.Get("/icons/broken.png");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 200);
  // The length is passed explicitly, so exactly the eight signature bytes are compared.
  EXPECT_EQ(broken->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(broken->body.find("IHDR"), std::string::npos);
}

TEST(LocalServices, TimeIsTheLocalTimeNowOrTheTextItWasGiven) {
  {
    // The inner scope ends this server before the next one starts. A given text comes back
    // unchanged, even though it is not the present time.
    LocalServices services({.time = "2031-12-30/23:59:58"});
    const auto time = Http(services).Get("/time/getTime.php");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->body, "2031-12-30/23:59:58");
    EXPECT_EQ(time->get_header_value("Content-Type"), "text/plain");
  }
  LocalServices services;
  // The clock is read on both sides of the request, so the answer can be bounded without allowing
  // for any delay: it must lie between the two whole seconds, both included.
  const std::time_t before = std::time(nullptr);
  const auto time = Http(services).Get("/time/getTime.php");
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->status, 200);
  EXPECT_EQ(time->get_header_value("Content-Type"), "text/plain");
  // The exact form is settled before parsing, because strptime is more lenient and would, for
  // example, take a month of one digit.
  ASSERT_TRUE(std::regex_match(time->body, std::regex(R"(\d{4}-\d\d-\d\d/\d\d:\d\d:\d\d)")))
      << "\"" << time->body << "\"";
  std::tm local{};
  ASSERT_TRUE(strptime(time->body.c_str(), "%Y-%m-%d/%H:%M:%S", &local));
  // -1 lets mktime work out whether daylight saving applies on that date. The 0 left by the
  // initialisation would claim that it does not, and shift the result by an hour in summer.
  local.tm_isdst = -1;
  const std::time_t answered = std::mktime(&local);
  EXPECT_GE(answered, before);
  EXPECT_LE(answered, after);
}

// Sends a known mix of requests and then compares the totals. The counts below depend on every
// request in this test, so adding or moving one changes the expected numbers.
TEST(LocalServices, CountsEveryRequestAndKeepsTheHeadersLastSeen) {
  LocalServices services({.switches = {"feedFailCount=1"}});
  auto https = Https(services);
  auto http = Http(services);
  const httplib::Headers app = {{"referer", "Kestrel Android"}, {"User-Agent", "Mozilla/5.0 test"}};
  ASSERT_TRUE(https.Get("/stat/android", app));
  ASSERT_TRUE(https.Get("/stat/ios", {{"referer", "Kestrel iOS"}}));
  ASSERT_TRUE(https.Get("/widget/kestrel", app));
  // This second request sends no referer, and neither does the later one to the same path; the
  // recorded headers must not keep the value from the first.
  ASSERT_TRUE(https.Get("/widget/kestrel", {{"User-Agent", "second"}}));
  // feedFailCount without a feedStatus fails with 500. The one failure is used up here, so the
  // next feed request is answered normally.
  const auto failed = https.Get(kFeed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  ASSERT_TRUE(https.Get(kFeed));
  ASSERT_TRUE(https.Get("/icons/tideglass.png"));
  ASSERT_TRUE(https.Get("/icons/tideglass.png"));
  ASSERT_TRUE(https.Get("/icons/moonquill.png"));
  // An icon that does not exist is counted under its name all the same.
  ASSERT_TRUE(https.Get("/icons/nothing-here.png"));
  ASSERT_TRUE(http.Get("/time/getTime.php"));

  // The second visit from android. It and the widget request below come before the counters are
  // read, so they are part of the totals: 2 visits from android, and 3 hits.
  const auto stat = https.Get("/stat/android");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->status, 200);
  EXPECT_EQ(stat->body, "ok");
  const auto hit = https.Get("/widget/kestrel");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->status, 200);
  EXPECT_FALSE(hit->body.empty());

  const auto counters = services.Counters();
  EXPECT_EQ(counters["visits"], (nlohmann::json{{"android", 2}, {"ios", 1}}));
  EXPECT_EQ(counters["hits"], 3);
  EXPECT_EQ(counters["feed"], 2) << "the failed request counts too";
  EXPECT_EQ(counters["icons"],
            (nlohmann::json{{"tideglass", 2}, {"moonquill", 1}, {"nothing-here", 1}}));
  EXPECT_EQ(counters["time"], 1);
  const auto& headers = counters["lastHeaders"];
  EXPECT_EQ(headers["/stat/ios"]["referer"], "Kestrel iOS");
  // A header that was not sent is recorded as null, not left out.
  EXPECT_EQ(headers["/widget/kestrel"]["referer"], nullptr) << "the last request sent none";
  // The latest widget request set no headers of its own, so what is seen is the default of the
  // client library. This text changes with the library's version.
  EXPECT_EQ(headers["/widget/kestrel"]["User-Agent"], "cpp-httplib/0.11.4");
  EXPECT_FALSE(headers.contains("/counters")) << "the tests' own queries are not recorded";
  // The earlier android request carried no headers, so one with both is sent before they are
  // compared. It also raises the visits from 2 to 3.
  ASSERT_TRUE(https.Get("/stat/android", app));
  const auto again = services.Counters();
  EXPECT_EQ(again["lastHeaders"]["/stat/android"],
            (nlohmann::json{{"referer", "Kestrel Android"}, {"User-Agent", "Mozilla/5.0 test"}}));
  EXPECT_EQ(again["visits"]["android"], 3);
}

// One server for the switches, reset before every case.
class LocalServicesSwitches : public ::testing::Test {
 protected:
  // Starting a process for every case would be slow, so the suite shares one. The pointer lets it
  // be started and ended at fixed moments around the suite, instead of at program start and exit.
  static void SetUpTestSuite() { services_ = new LocalServices(); }
  static void TearDownTestSuite() {
    delete services_;
    services_ = nullptr;
  }
  // Control() throws unless the answer is 200, so a test cannot go on with switches left over from
  // the one before.
  void SetUp() override { services_->Control("reset=1"); }
  LocalServices& services() { return *services_; }
  // Gives an empty string when no answer came at all, which callers must check. It is the normal
  // feed only while no switch changes the feed's body.
  std::string NormalFeed() {
    const auto feed = Https(services()).Get(kFeed);
    return feed ? feed->body : "";
  }

  static LocalServices* services_;
};
LocalServices* LocalServicesSwitches::services_ = nullptr;

// Each case sends as many requests as it lists statuses and compares the whole sequence, so a
// failure that stops too early or too late shows in its place.
TEST_F(LocalServicesSwitches, FailuresAnswerTheirStatusForAsLongAsTheySay) {
  struct Case {
    const char* switches;
    bool feed;  // else the time service
    std::vector<int> statuses;
  };
  // A feedFailCount of 0 beside a feedStatus sets no limit, while a timeFailCount of 0 means no
  // failure. With both a count and a time, the count can end the failures first: one 500 and then
  // 200, long before the 3600 seconds are over.
  const Case cases[] = {
      {"feedStatus=500", true, {500, 500, 500}},
      {"feedStatus=404&feedFailCount=0", true, {404, 404}},
      {"feedStatus=503&feedFailCount=2", true, {503, 503, 200, 200}},
      {"feedFailCount=1", true, {500, 200}},
      {"feedStatus=502&feedFailUntil=3600", true, {502, 502}},
      {"feedStatus=502&feedFailUntil=0", true, {200}},
      {"feedStatus=500&feedFailCount=1&feedFailUntil=3600", true, {500, 200}},
      {"timeFailCount=2", false, {503, 503, 200}},
      {"timeFailCount=0", false, {200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    // The reset and the new switches go in one query, so each case starts with fresh failure
    // counts.
    services().Control(std::string("reset=1&") + c.switches);
    auto https = Https(services());
    auto http = Http(services());
    std::vector<int> seen;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      const auto answer = c.feed ? https.Get(kFeed) : http.Get("/time/getTime.php");
      // -1 marks a request without any answer. It matches no status, so a broken connection shows
      // up in the printed list.
      seen.push_back(answer ? answer->status : -1);
    }
    EXPECT_EQ(seen, c.statuses);
  }
}

// Has a server of its own because the time runs from the server's start. The first request must
// arrive within the half second.
TEST(LocalServices, FeedFailUntilCountsFromTheStart) {
  LocalServices services({.switches = {"feedFailUntil=0.5"}});
  auto https = Https(services);
  const auto early = https.Get(kFeed);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 500);
  // The 600 ms begin after the early answer, which is itself later than the start, so the 500 ms
  // are surely over when the second request goes out.
  std::this_thread::sleep_until(Clock::now() + 600ms);
  const auto late = https.Get(kFeed);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
}

// A broken body still comes with status 200, so a client cannot tell from the status and has to
// check the content.
TEST_F(LocalServicesSwitches, FeedBodiesAreBrokenAsAsked) {
  struct Case {
    const char* switches;
    std::function<void(const std::string&)> check;
  };
  const Case cases[] = {
      {"feedBody=empty", [](const std::string& body) { EXPECT_EQ(body, ""); }},
      {"feedBody=notjson", [](const std::string& body) { EXPECT_EQ(body, "hello"); }},
      {"feedBody=noitems",
       [](const std::string& body) {
         // The key is in lower case here, where the real feed has "Items". It is valid JSON in
         // which the expected list is missing.
         EXPECT_EQ(nlohmann::json::parse(body),
                   (nlohmann::json{{"items", nlohmann::json::array()}}));
       }},
      {"feedBody=emptyitems",
       [](const std::string& body) {
         EXPECT_EQ(nlohmann::json::parse(body),
                   (nlohmann::json{{"Items", nlohmann::json::array()}}));
       }},
      {"feedBody=nonstring",
       [](const std::string& body) {
         // Only the name of the first entry has the wrong type. Its icon and the second entry stay
         // valid, so a client that skips bad entries still has some to show.
         const auto items = nlohmann::json::parse(body)["Items"];
         ASSERT_GE(items.size(), 6u);
         EXPECT_TRUE(items[0]["name"].is_number());
         EXPECT_TRUE(items[0]["icon"].is_string());
         EXPECT_TRUE(items[1]["name"].is_string());
       }},
      {"feedCount=20",
       [](const std::string& body) {
         // A count above the number of real apps repeats the eight icons, so entry 8 has the icon
         // of entry 0 but a name of its own.
         const auto items = nlohmann::json::parse(body)["Items"];
         ASSERT_EQ(items.size(), 20u);
         EXPECT_EQ(items[8]["icon"], items[0]["icon"]) << "the icons cycle";
         EXPECT_NE(items[8]["name"], items[0]["name"]);
       }},
      {"feedCount=0",
       [](const std::string& body) {
         EXPECT_EQ(nlohmann::json::parse(body),
                   (nlohmann::json{{"Items", nlohmann::json::array()}}));
       }},
      {"feedCount=3&feedBody=nonstring",
       [](const std::string& body) {
         // The two switches combine: the list is cut to three and its first entry still has the
         // wrong type.
         const auto items = nlohmann::json::parse(body)["Items"];
         ASSERT_EQ(items.size(), 3u);
         EXPECT_TRUE(items[0]["name"].is_number());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    services().Control(std::string("reset=1&") + c.switches);
    const auto feed = Https(services()).Get(kFeed);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 200);
    // An ASSERT inside a check leaves only that lambda, so the remaining cases still run.
    c.check(feed->body);
  }
}

// The body is fetched once while nothing is switched on, and serves as the reference for what each
// switch may and may not alter. The checks hold it by reference.
TEST_F(LocalServicesSwitches, BodiesAreDeliveredAsTheSwitchesSay) {
  const std::string normal = NormalFeed();
  ASSERT_FALSE(normal.empty());
  struct Case {
    const char* switches;
    const char* path;
    std::function<void(const httplib::Result&, Clock::duration took)> check;
  };
  const Case cases[] = {
      {"slowMs=300", kFeed,
       [&](const httplib::Result& r, Clock::duration took) {
         // Asserted before any use of ->, since a result without a response must not be
         // dereferenced.
         ASSERT_TRUE(r);
         EXPECT_EQ(r->body, normal);
         EXPECT_GE(took, 300ms);
       }},
      {"trickle=4000", kFeed,
       [&](const httplib::Result& r, Clock::duration took) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->body, normal);
         // The switch gives bytes per second: a body of 2000 bytes takes 500 ms at 4000 a second,
         // and 400 ms are demanded. The 100 ms of slack allow for pieces that are sent without a
         // pause.
         EXPECT_GE(took, std::chrono::milliseconds(normal.size() * 1000 / 4000 - 100));
       }},
      {"chunked=1", kFeed,
       [&](const httplib::Result& r, Clock::duration) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->body, normal);
         EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
         // A chunked body has no length in advance, so the header must be absent and not just
         // wrong.
         EXPECT_FALSE(r->has_header("Content-Length"));
       }},
      {"oversize=2000000", kFeed,
       [&](const httplib::Result& r, Clock::duration) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->body.size(), 2000000u);
         EXPECT_EQ(r->get_header_value("Content-Length"), "2000000");
         // The parsed content is unchanged, so the padding is something a JSON parser ignores. The
         // document stays valid and only its size is out of the ordinary.
         EXPECT_EQ(nlohmann::json::parse(r->body), nlohmann::json::parse(normal));
       }},
      {"badEncoding=1", kFeed,
       [&](const httplib::Result& r, Clock::duration) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
         // The header claims gzip for plain text. This is visible only because the clients are
         // made with decompression off.
         EXPECT_EQ(r->body, normal) << "the bytes are not compressed";
       }},
      {"redirect=file:///etc/passwd", kFeed,
       [&](const httplib::Result& r, Clock::duration) {
         ASSERT_TRUE(r);
         // The client does not follow redirects unless told to, so the 302 and its target can be
         // read directly.
         EXPECT_EQ(r->status, 302);
         EXPECT_EQ(r->get_header_value("Location"), "file:///etc/passwd");
       }},
      {"drop=/crosspromo", kFeed,
       [&](const httplib::Result& r, Clock::duration) {
         // A dropped connection gives a result without a response. The status is read only when
         // this check fails, which is when there is one.
         EXPECT_FALSE(r) << "answered " << r->status;
       }},
      {"drop=/crosspromo", "/icons/tideglass.png",
       [&](const httplib::Result& r, Clock::duration) {
         // The value of drop is matched as the start of a path, so icons are unaffected by
         // /crosspromo.
         ASSERT_TRUE(r) << "another path is answered";
         EXPECT_EQ(r->status, 200);
       }},
      {"icon404=tideglass,moonquill.png", "/icons/moonquill.png",
       [&](const httplib::Result& r, Clock::duration) {
         // The list takes names with or without .png; this one is given with it.
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 404);
       }},
      {"icon404=tideglass", "/icons/moonquill.png",
       [&](const httplib::Result& r, Clock::duration) {
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
       }},
      {"iconDelayMs=moonquill:300,tideglass:0", "/icons/moonquill.png",
       [&](const httplib::Result& r, Clock::duration took) {
         // Each name has its own delay, so the 0 for the other icon must not replace the 300 here.
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
         EXPECT_GE(took, 300ms);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.switches) + " " + c.path);
    services().Control(std::string("reset=1&") + c.switches);
    auto https = Https(services());
    // The clock starts after the switches are set and the client is made, so only the request
    // counts. The checks set lower bounds alone, which a slow machine cannot break.
    const auto start = Clock::now();
    const auto answer = https.Get(c.path);
    c.check(answer, Clock::now() - start);
  }
}

// Runs a JSON and a binary body, each with a length and chunked. The whole body is fetched first,
// to know what half of it is.
TEST_F(LocalServicesSwitches, CutBodiesAnnounceTheirLengthAndStopHalfWay) {
  for (const char* path : {kFeed, "/icons/tideglass.png"}) {
    for (const char* switches : {"cutBody=1", "cutBody=1&chunked=1"}) {
      SCOPED_TRACE(std::string(switches) + " " + path);
      services().Control("reset=1");
      const auto whole = Https(services()).Get(path);
      ASSERT_TRUE(whole);
      services().Control(std::string("reset=1&") + switches);
      std::string announced;
      size_t received = 0;
      // The result of a broken transfer holds no response, so the header and the byte count are
      // collected by callbacks while it runs. Returning true from both keeps the transfer going;
      // false would cancel it from this side.
      const auto cut = Https(services())
                           .Get(
                               path,
                               [&](const httplib::Response& response) {
                                 announced = response.get_header_value("Content-Length");
                                 return true;
                               },
                               [&](const char*, size_t length) {
                                 received += length;
                                 return true;
                               });
      EXPECT_FALSE(cut) << "the transfer breaks off";
      // The division rounds down, so a body of 1001 bytes is cut after 500.
      EXPECT_EQ(received, whole->body.size() / 2);
      // With a length, the client is promised the whole body and can notice the loss by counting.
      // A chunked one announces nothing, and the break shows only in the missing end of the
      // stream.
      if (std::string(switches).find("chunked") == std::string::npos)
        EXPECT_EQ(announced, std::to_string(whole->body.size()));
      else
        EXPECT_EQ(announced, "");
    }
  }
}

// Downloads all icons at once, one thread each, and records the order in which they complete. The
// last in the feed has to be first.
TEST_F(LocalServicesSwitches, IconsFinishInReverseFeedOrder) {
  services().Control("iconReverse=1");
  const auto items = nlohmann::json::parse(NormalFeed())["Items"];
  ASSERT_GE(items.size(), 6u);
  std::mutex mutex;
  std::vector<std::string> finished;
  // The count must equal the number of threads, since each one waits until all have arrived.
  std::latch start(static_cast<ptrdiff_t>(items.size()));
  std::vector<std::thread> downloads;
  for (const auto& item : items) {
    // The URL is copied into the lambda, while the rest is captured by reference. That is sound
    // because all threads are joined before those variables go.
    downloads.emplace_back([&, icon = item["icon"].get<std::string>()] {
      auto https = Https(services());
      // The clients are built before this point, so only the requests themselves take part in the
      // race.
      start.arrive_and_wait();
      const auto answer = https.Get(icon.substr(services().httpsOrigin().size()));
      std::lock_guard lock(mutex);
      // The entry is added once the answer is complete, so the list is in finishing order. A
      // failure is recorded with its URL and cannot pass for a success.
      finished.push_back(answer && answer->status == 200 ? icon : "failed " + icon);
    });
  }
  for (auto& download : downloads) download.join();
  std::vector<std::string> reversed;
  for (auto item = items.rbegin(); item != items.rend(); ++item)
    reversed.push_back((*item)["icon"]);
  EXPECT_EQ(finished, reversed) << services().log();
}

TEST_F(LocalServicesSwitches, ItsOwnChannelIsNeverFaulted) {
  // A drop of / matches every path, and one byte a second would take far longer than the fixture's
  // read timeout. If these applied to /control, a test could not switch them off again.
  const auto set = services().Control("drop=/&slowMs=2000&trickle=1&chunked=1");
  EXPECT_EQ(set, (nlohmann::json{{"drop", "/"}, {"slowMs", 2000}, {"trickle", 1}, {"chunked", 1}}));
  const auto start = Clock::now();
  EXPECT_TRUE(services().Counters().is_object());
  EXPECT_EQ(services().Control("reset=1"), nlohmann::json::object());
  // Even one answer held back by slowMs would take 2000 ms, so both together staying under 1500
  // shows that neither was delayed.
  EXPECT_LT(Clock::now() - start, 1500ms);
  EXPECT_FALSE(NormalFeed().empty()) << "the reset is in force";
}

TEST_F(LocalServicesSwitches, BadControlInputIsRefusedNamingTheSwitch) {
  // This valid setting serves as a marker: it must be the only one left at the end.
  services().Control("slowMs=5");
  struct Case {
    const char* query;
    const char* named;
  };
  // Among these are numbers with trailing text, values just outside a range, names that would form
  // a path, and a redirect whose decoded line break would add a header. In the last case the first
  // switch is valid and the second is not.
  const Case cases[] = {
      {"bogus=1", "bogus"},
      {"slowMs=abc", "slowMs"},
      {"slowMs=-1", "slowMs"},
      {"feedStatus=99", "feedStatus"},
      {"feedStatus=500x", "feedStatus"},
      {"feedBody=xml", "feedBody"},
      {"feedCount=100000", "feedCount"},
      {"cutBody=2", "cutBody"},
      {"iconDelayMs=tideglass", "iconDelayMs"},
      {"iconDelayMs=../x:10", "iconDelayMs"},
      {"icon404=a/b", "icon404"},
      {"drop=stat", "drop"},
      {"redirect=http://x/%0d%0aSet-Cookie:1", "redirect"},
      {"reset=2", "reset"},
      {"trickle=1&oversize=lots", "oversize"},
  };
  auto http = Http(services());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Asked through a plain client because Control() throws on anything but 200, and here the
    // refusal itself is examined.
    const auto answer = http.Get(std::string("/control?") + c.query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_NE(answer->body.find(c.named), std::string::npos) << answer->body;
  }
  // An empty query sets nothing and returns what is in force. trickle is absent, so a query is
  // checked as a whole before any of it is applied.
  EXPECT_EQ(services().Control(""), (nlohmann::json{{"slowMs", 5}}))
      << "a refused query changes nothing, not even its good switches";
}

TEST(LocalServices, SwitchesGivenAtStartAreInForce) {
  LocalServices services({.switches = {"timeFailCount=1", "icon404=tideglass"}});
  // The single icon name comes back as a list. Reading the switches does not use up the failure
  // count, so the time request below still gets its 503.
  EXPECT_EQ(services.Control(""),
            (nlohmann::json{{"timeFailCount", 1}, {"icon404", {"tideglass"}}}));
  const auto time = Http(services).Get("/time/getTime.php");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->status, 503);
}

TEST(LocalServices, RefusesBadArgumentsAndAPortInUse) {
  // Kept running so that its two ports are taken for the first two cases. Its folder also serves
  // as the working folder of the others.
  LocalServices running;
  const std::string dir = KESTREL_SERVICES_DIR;
  const std::vector<std::string> files = {"--cert",         dir + "/cert.pem", "--key",
                                          dir + "/key.pem", "--icons",         dir + "/icons"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // Status 1 means that a port could not be opened, 2 that the arguments were wrong. A settings
  // base alone is refused for lack of an output; with one, the complaint names the file that
  // cannot be read.
  const Case cases[] = {
      {{"--https-port", std::to_string(running.httpsPort())},
       1,
       "cannot listen on 127.0.0.1:" + std::to_string(running.httpsPort()) + " for https"},
      {{"--http-port", std::to_string(running.httpPort())},
       1,
       "cannot listen on 127.0.0.1:" + std::to_string(running.httpPort()) + " for http"},
      {{"--switch", "slowMs=soon"}, 2, "switch slowMs"},
      {{"--switch", "slowMs"}, 2, "NAME=VALUE"},
      {{"--https-port", "70000"}, 2, "--https-port"},
      {{"--settings-base", "/nonexistent.json"}, 2, "--settings-out"},
      {{"--settings-base", "/nonexistent.json", "--settings-out", "/tmp/x.json"},
       2,
       "/nonexistent.json"},
      {{"--colour", "blue"}, 2, "unknown option --colour"},
  };
  // Every case must lead to a refusal, because RunProcess returns only when the program has ended.
  // The three file options are valid throughout, which leaves the case's own arguments as the
  // cause.
  for (const auto& c : cases) {
    std::vector<std::string> args = {KESTREL_SERVICES_BINARY};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--quiet");
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const auto result = RunProcess(args, running.folder());
    EXPECT_EQ(result.exitCode, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
  // The opposite case: no files at all, which must be reported before anything is served.
  const auto missing = RunProcess({KESTREL_SERVICES_BINARY, "--quiet"}, running.folder());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.output.find("--cert, --key and --icons are needed"), std::string::npos);
  // The server that holds the ports still answers.
  const auto feed = Https(running).Get(kFeed);
  // Shows that the failed attempts to take its ports did not disturb the first server.
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->status, 200);
}

TEST(LocalServices, WritesSettingsThatPointTheAppAtIt) {
  // The path is joined from two literals, so the macro has to be a string literal itself.
  LocalServices services({.settingsBase = KESTREL_SOURCE_ASSETS "/settings.json"});
  // Read as soon as the constructor returns, so the server must write its settings before it
  // writes the ready file.
  std::ifstream in(services.settingsFile());
  const auto settings = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(settings.is_object()) << services.settingsFile();
  EXPECT_EQ(settings["feedServer"], services.httpsOrigin());
  EXPECT_EQ(settings["counterServer"], services.httpsOrigin());
  EXPECT_EQ(settings["statServer"], services.httpsOrigin());
  EXPECT_EQ(settings["timeServer"], services.httpOrigin());
  EXPECT_EQ(settings["caFile"], services.caFile());
  EXPECT_EQ(settings["analyticsEndpoint"], services.analyticsEndpoint());
  std::ifstream baseIn(KESTREL_SOURCE_ASSETS "/settings.json");
  const auto base = nlohmann::json::parse(baseIn);
  // Values that do not concern the server are compared with the source file instead of fixed text,
  // so editing them there does not break this test.
  EXPECT_EQ(settings["mailHost"], base["mailHost"]) << "the rest is kept";
  EXPECT_EQ(settings["privacyPolicy"], base["privacyPolicy"]);
}

// A file that does not exist gives an empty list, while a line that is not JSON, even an empty
// one, throws.
std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// The collector takes PostHog's batch shape and nothing else; what it refuses is stored
// nowhere, and a refusal switch answers its status for as many batches as it says.
TEST(LocalServices, TheAnalyticsCollectorStoresWellFormedBatchesOnly) {
  // The two switches belong together: one batch is refused, and with 502 instead of the default.
  LocalServices services({.switches = {"analyticsFailCount=1", "analyticsStatus=502"}});
  auto client = Https(services);
  // Holds the parts whose absence is tested below, a uuid and a distinct_id, and is later compared
  // field by field with what was stored.
  const nlohmann::json event = {{"event", "ShareButton"},
                                {"uuid", "0190a1b2-0000-4000-8000-000000000001"},
                                {"timestamp", "2024-05-17T10:00:00.000Z"},
                                {"properties", {{"distinct_id", "d1"}, {"Share", "share"}}}};
  const std::string good = nlohmann::json{{"api_key", "k"}, {"batch", {event}}}.dump();
  auto post = [&](const std::string& body) {
    const auto res = client.Post("/batch/", body, "application/json");
    return res ? res->status : -1;
  };
  // The valid batch goes first to use up the refusal. Otherwise the first malformed one would get
  // 502 and not show how it is judged.
  EXPECT_EQ(post(good), 502) << "refused by the switch";
  // The two variants are copies, so the original stays whole for the last request.
  nlohmann::json noUuid = event;
  noUuid.erase("uuid");
  nlohmann::json noDistinct = event;
  noDistinct["properties"].erase("distinct_id");
  const struct {
    const char* what;
    std::string body;
  } bad[] = {
      {"not JSON", "hello"},
      {"no api_key", nlohmann::json{{"batch", {event}}}.dump()},
      {"no batch", nlohmann::json{{"api_key", "k"}}.dump()},
      {"an event without uuid", nlohmann::json{{"api_key", "k"}, {"batch", {noUuid}}}.dump()},
      {"no distinct_id", nlohmann::json{{"api_key", "k"}, {"batch", {noDistinct}}}.dump()},
  };
  for (const auto& c : bad) EXPECT_EQ(post(c.body), 400) << c.what;
  EXPECT_EQ(post(good), 200);
  // The good batch was sent twice and accepted once, so exactly one line is there. The refused
  // copy left no trace.
  EXPECT_EQ(ReadJsonLines(services.analyticsEvents()), std::vector{event});
  const auto counted = services.Counters()["analytics"];
  // A refusal by the switch and a malformed batch are counted apart: 1 and 5. Only the accepted
  // batch adds to batches and events.
  EXPECT_EQ(counted,
            (nlohmann::json{{"batches", 1}, {"events", 1}, {"refused", 1}, {"invalid", 5}}));
}

TEST(LocalServices, StopsOnSigtermAndStartsAgainOnTheSamePorts) {
  LocalServices services;
  // Remembered before the stop, because Start() reads the ports anew from the ready file.
  const int https = services.httpsPort(), http = services.httpPort();
  ASSERT_TRUE(Https(services).Get(kFeed));
  services.Stop();
  // An exit status of 0 means that the server handled SIGTERM and ended by itself; a death by the
  // signal would show as 128 + 15 = 143.
  EXPECT_EQ(services.exitStatus(), 0);
  // Stop() does not delete this file, so it is the server that removes it on its way out.
  EXPECT_FALSE(std::filesystem::exists(services.folder() / "ready.json"));
  const auto refused = Http(services).Get("/time/getTime.php");
  EXPECT_FALSE(refused) << "nothing listens while it is stopped";
  // Only the numbers are carried over. The process is new, so its feed count is 1 although a
  // request was made before the stop.
  services.Start();
  EXPECT_EQ(services.httpsPort(), https);
  EXPECT_EQ(services.httpPort(), http);
  const auto feed = Https(services).Get(kFeed);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->status, 200);
  EXPECT_EQ(services.Counters()["feed"], 1) << "a new server counts afresh";
}

// Sends input that a normal client would never produce, then checks that both ports still serve
// ordinary requests. Raw sockets are used because an HTTP library would correct or reject these
// bytes.
TEST(LocalServices, SurvivesGarbageAndStillAnswers) {
  LocalServices services;
  // Raw bytes that are no HTTP request, a request with an enormous header, one cut short.
  const std::string garbage[] = {
      std::string("\x16\x03\x01\xff\xff garbage\r\n\r\n", 18),
      "GET /stat/android HTTP/1.1\r\nHost: x\r\nreferer: " + std::string(100000, 'r') + "\r\n\r\n",
      "GET /time/getTime.php HTTP/1.1\r\nHost:",
      "GET /%zz%00/../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  // On the HTTPS port the same bytes arrive where a TLS handshake is expected, so they test a
  // different part of the server.
  for (int port : {services.httpPort(), services.httpsPort()}) {
    for (const auto& bytes : garbage) {
      const int sock = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      // MSG_NOSIGNAL turns a connection closed by the server into an error code; without it,
      // SIGPIPE could end the test program. A partial send is enough, as the server may stop
      // reading the large header early.
      EXPECT_GT(send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL), 0);
      // Closed without reading an answer, so the server also has to cope with a client that leaves
      // in the middle of a request.
      close(sock);
    }
  }
  const auto time = Http(services).Get("/time/getTime.php");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->status, 200);
  const auto feed = Https(services).Get(kFeed);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->status, 200);
}

}  // namespace
}  // namespace kestrel::testing
