// The libcurl client against the local services on 127.0.0.1: answers, refusals and faults
// as the app's requests meet them, cancelling, many transfers at once, and settling on the
// fixed clock. The limits are shortened so that every fault shows within a second or two.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "host/AppHost.h"
#include "local_services.h"
#include "platform/backends/curl/CurlHttp.h"
#include "platform/net/Http.h"

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::LocalServices;

// Limits not named here keep the defaults of HttpLimits. The overall limit stays well above the
// delays that the server is told to make.
constexpr HttpLimits kTestLimits{.connectTimeout = 2s, .overallTimeout = 10s};
constexpr const char* kFeedPath = "/crosspromo/app.kestrel.fx.json";
constexpr const char* kIconPath = "/icons/mossy-hollow.png";

// Pumps until the request completes, or fails the test after `patience` of wall time.
const HttpResult& AwaitResult(HttpClient& client, const HttpRequest& request,
                              std::chrono::seconds patience = 15s) {
  // The steady clock is used because it does not jump when the system's time is set. Completion is
  // delivered by Pump, so waiting without calling it would run to the deadline.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!request.isDone() && std::chrono::steady_clock::now() < deadline) {
    client.Pump();
    std::this_thread::sleep_for(1ms);
  }
  // This is an EXPECT because GoogleTest's ASSERT macros work only in functions that return void.
  // The caller therefore goes on with whatever the request holds.
  EXPECT_TRUE(request.isDone()) << request.url() << " did not complete";
  return request.result();
}

// An address on 127.0.0.1 where nothing listens: a port the system just handed out.
std::string ClosedOrigin() {
  // The port field stays zero, which asks the system to pick a free port at bind. getsockname then
  // reads the choice back. As listen is never called, a connection to it is refused.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  // The port is stored in network byte order and has to be turned round before it is printed.
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Which server a case talks to. Closed is a local port without a listener, and Invalid is a name
// under .invalid, a domain reserved so that it never resolves.
enum class Origin { Https, Http, Closed, Invalid };
// Whether the client is given the local server's certificate file or has to rely on the system's
// store, where that certificate is not found.
enum class Trust { LocalCertificate, SystemOnly };

// One exchange and its expected outcome. Rows are filled in by position, so the order of the
// fields matters, and the last three can be left out when the defaults will do.
struct Case {
  const char* what;
  // For /control, where {https} and {http} stand for the server's origins; empty: none.
  const char* switches;
  Origin origin;
  const char* path;
  HttpBody body;
  HttpError error;
  // 0 when no answer came at all. A failure after the headers keeps the status received: 200 for a
  // body cut short, 302 for a redirect that was not followed.
  long status;
  // After "GET <address>: "; empty on success.
  const char* cause;
  Trust trust = Trust::LocalCertificate;
  size_t bodyCap = kFeedBodyCap;
  HttpLimits limits = kTestLimits;
};

// The oversized feeds have 1100000 bytes against a cap of 1 MiB, which is 1048576. One announces
// its length and the other is chunked, so the cap must hold both by announcement and by counting.
// The trickling case asks for 1000 bytes/s over 1 s and keeps the 10 s overall limit, so the
// low-speed limit is the one that strikes first.
const Case kCases[] = {
    {"the feed arrives as text over a trusted certificate", "", Origin::Https, kFeedPath,
     HttpBody::Text, HttpError::None, 200, ""},
    {"an icon arrives decoded", "", Origin::Https, kIconPath, HttpBody::Image, HttpError::None, 200,
     ""},
    {"the time arrives over plain http", "", Origin::Http, "/time/getTime.php", HttpBody::Text,
     HttpError::None, 200, ""},
    {"another app's feed is a 404, with its body", "", Origin::Https, "/crosspromo/other.app.json",
     HttpBody::Text, HttpError::Status, 404, "HTTP status 404"},
    {"a failing feed is a 500", "feedStatus=500", Origin::Https, kFeedPath, HttpBody::Text,
     HttpError::Status, 500, "HTTP status 500"},
    {"a port where nothing listens refuses the connection", "", Origin::Closed, "/x.json",
     HttpBody::Text, HttpError::Connection, 0, "the connection was refused"},
    {"a host under .invalid never resolves", "", Origin::Invalid, kFeedPath, HttpBody::Text,
     HttpError::Connection, 0, "the host name could not be resolved"},
    {"a feed over the cap is refused", "oversize=1100000", Origin::Https, kFeedPath, HttpBody::Text,
     HttpError::DataProcessing, 200, "the body is over its limit of 1 MiB"},
    {"a chunked feed over the cap is refused", "oversize=1100000&chunked=1", Origin::Https,
     kFeedPath, HttpBody::Text, HttpError::DataProcessing, 200,
     "the body is over its limit of 1 MiB"},
    {"a small cap counts the body too", "", Origin::Https, kFeedPath, HttpBody::Text,
     HttpError::DataProcessing, 200, "the body is over its limit of 64 bytes",
     Trust::LocalCertificate, 64},
    {"a body cut off before its length", "cutBody=1", Origin::Https, kFeedPath, HttpBody::Text,
     HttpError::DataProcessing, 200, "the body was cut off before its announced end"},
    {"a body that is not the gzip it claims", "badEncoding=1", Origin::Https, kFeedPath,
     HttpBody::Text, HttpError::DataProcessing, 200, "the body's content encoding is broken"},
    {"a trickling body is given up by the low-speed limit", "trickle=20", Origin::Https, kFeedPath,
     HttpBody::Text, HttpError::Connection, 200,
     "the transfer was slower than 1000 bytes/s for 1 s", Trust::LocalCertificate, kFeedBodyCap,
     HttpLimits{.connectTimeout = 2s,
                .lowSpeedBytesPerSecond = 1000,
                .lowSpeedTime = 1s,
                .overallTimeout = 10s}},
    {"a redirect to file:// is not followed", "redirect=file:///etc/passwd", Origin::Https,
     kFeedPath, HttpBody::Text, HttpError::Connection, 302,
     "redirected to a file:// address, which is not allowed"},
    {"a redirect to ftp:// is not followed", "redirect=ftp://127.0.0.1/", Origin::Https, kFeedPath,
     HttpBody::Text, HttpError::Connection, 302,
     "redirected to a ftp:// address, which is not allowed"},
    {"a redirect to a host under .invalid is not followed",
     "redirect=https://kestrel.invalid/x.json", Origin::Https, kFeedPath, HttpBody::Text,
     HttpError::Connection, 302,
     "redirected to https://kestrel.invalid/x.json, whose host name could not be resolved"},
    {"a redirect from https to http on the same machine is followed",
     "redirect={http}/time/getTime.php", Origin::Https, kFeedPath, HttpBody::Text, HttpError::None,
     200, ""},
    {"a redirect that loops ends after five", "redirect={https}/crosspromo/app.kestrel.fx.json",
     Origin::Https, kFeedPath, HttpBody::Text, HttpError::Connection, 302, "more than 5 redirects"},
    {"a certificate outside the system's store is not trusted", "", Origin::Https, kFeedPath,
     HttpBody::Text, HttpError::Connection, 0, "the server's certificate is not trusted",
     Trust::SystemOnly},
    {"a decompression bomb is refused from its header", "", Origin::Https, "/icons/bomb.png",
     HttpBody::Image, HttpError::DataProcessing, 200,
     "the image is 20000 x 20000 pixels, over the limit of 1024 x 1024"},
    {"a PNG of garbage does not decode", "", Origin::Https, "/icons/broken.png", HttpBody::Image,
     HttpError::DataProcessing, 200, "the PNG image has no valid header"},
};

TEST(CurlHttpClient, AnswersRefusalsAndFaults) {
  // One server serves the whole table, and its switches are changed between the cases.
  LocalServices services;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A case without switches sends a reset, so it starts from the server's normal behaviour
    // whatever ran before.
    std::string switches = *c.switches ? c.switches : "reset=1";
    // The server's origins are known only once it is running, so the table holds placeholders.
    // "redirect={http}/time/getTime.php" becomes a redirect to that path on the plain http origin.
    for (const auto& [name, origin] : {std::pair{"{https}", services.httpsOrigin()},
                                       std::pair{"{http}", services.httpOrigin()}}) {
      if (const size_t at = switches.find(name); at != std::string::npos)
        switches.replace(at, std::string_view(name).size(), origin);
    }
    services.Control(switches);
    std::string origin;
    switch (c.origin) {
      case Origin::Https:
        origin = services.httpsOrigin();
        break;
      case Origin::Http:
        origin = services.httpOrigin();
        break;
      case Origin::Closed:
        origin = ClosedOrigin();
        break;
      case Origin::Invalid:
        origin = "https://kestrel.invalid";
        break;
    }
    // The address is built once and kept, because ClosedOrigin may give a different port on each
    // call and the error text is compared with this one.
    const std::string url = origin + c.path;
    // Limits and trust are fixed when a client is made, so each case gets its own.
    CurlHttpClient client({.limits = c.limits,
                           .caFile = c.trust == Trust::LocalCertificate ? services.caFile() : ""});
    const auto request = client.Get({.url = url, .bodyCap = c.bodyCap, .body = c.body});
    const HttpResult& result = AwaitResult(client, *request);
    // The faults are switched off as soon as the answer is in, so none of them carries over into
    // the next case.
    services.Control("reset=1");

    EXPECT_EQ(result.error, c.error) << result.errorText;
    EXPECT_EQ(result.status, c.status);
    if (c.error == HttpError::None) {
      EXPECT_EQ(result.errorText, "");
      // The test stops here if the body is missing, as the next line reads it.
      ASSERT_TRUE(result.body.has_value());
      EXPECT_FALSE(result.body->empty());
      if (c.body == HttpBody::Image) {
        ASSERT_TRUE(result.image);
        EXPECT_EQ(result.image->width, 256);
        EXPECT_EQ(result.image->height, 256);
        // One element for each pixel, 65536 in all, so the image is really decoded and not just
        // measured from its header.
        EXPECT_EQ(result.image->pixels.size(), 256u * 256u);
      }
    } else {
      // The text is compared in full: method, address and cause. A changed wording in the client
      // has to be changed in the table too.
      EXPECT_EQ(result.errorText, "GET " + url + ": " + c.cause);
      EXPECT_FALSE(result.image);
    }
    // Error statuses and undecodable images keep what arrived; refused transfers have none.
    const bool answered =
        c.error == HttpError::None || c.error == HttpError::Status || c.body == HttpBody::Image;
    // A 404 keeps its body, and so do the two PNG files that fail to decode, since they arrived
    // whole. A feed over its cap or cut short has none, so partial data cannot be mistaken for an
    // answer.
    EXPECT_EQ(result.body.has_value(), answered);
  }
}

TEST(CurlHttpClient, SendsTheRequestHeadersAndNamesNoCredentials) {
  LocalServices services;
  CurlHttpClient client({.limits = kTestLimits, .caFile = services.caFile()});
  const std::string origin = services.httpsOrigin();
  const auto ping = client.Get({.url = origin + "/stat/android",
                                .headers = {{"referer", "Kestrel Android"},
                                            {"User-Agent", "Mozilla/5.0 (Linux; Android 7.0)"}}});
  EXPECT_TRUE(AwaitResult(client, *ping).ok()) << ping->result().errorText;
  // The server keeps the headers of the last request for each path, so this shows what was really
  // sent and not what the client was told to send.
  const auto headers = services.Counters()["lastHeaders"]["/stat/android"];
  EXPECT_EQ(headers["referer"], "Kestrel Android");
  EXPECT_EQ(headers["User-Agent"], "Mozilla/5.0 (Linux; Android 7.0)");

  const std::string withUser = "https://user:secret@" + origin.substr(8) + "/crosspromo/none.json";
  const auto missing = client.Get({.url = withUser});
  // The expected text has the address without the user and password, which must not reach the logs
  // through an error message.
  EXPECT_EQ(AwaitResult(client, *missing).errorText,
            "GET " + origin + "/crosspromo/none.json: HTTP status 404");
}

// A POST carries its body and its content type; its failures name the method.
TEST(CurlHttpClient, PostsABodyAndNamesThePostInItsErrors) {
  LocalServices services;
  CurlHttpClient client({.limits = kTestLimits, .caFile = services.caFile()});
  // The long property makes the body over 3000 bytes, so a body that was cut short would not parse
  // on the server or would differ in the comparison below.
  const nlohmann::json batch = {
      {"api_key", "k"},
      {"batch",
       {{{"event", "feedback_sent"},
         {"uuid", "u-1"},
         {"properties", {{"distinct_id", "d"}, {"type", std::string(3000, 'x')}}}}}}};
  const auto accepted = client.Post({.url = services.analyticsEndpoint(),
                                     .headers = {{"Content-Type", "application/json"}},
                                     .content = batch.dump()});
  const HttpResult& result = AwaitResult(client, *accepted);
  EXPECT_TRUE(result.ok()) << result.errorText;
  EXPECT_EQ(result.status, 200);
  // The server writes the events it accepts to this file, one JSON object to a line, and the first
  // line is the single event of the batch.
  std::ifstream in(services.analyticsEvents());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(nlohmann::json::parse(line), batch["batch"][0]) << "the body arrived whole";

  // This body is not JSON, so the server turns it down. The error must begin with POST where the
  // cases above have GET.
  const auto refused = client.Post({.url = services.analyticsEndpoint(), .content = "hello"});
  EXPECT_EQ(AwaitResult(client, *refused).errorText,
            "POST " + services.analyticsEndpoint() + ": HTTP status 400");
  const auto unreachable = client.Post({.url = ClosedOrigin() + "/batch/", .content = "{}"});
  const HttpResult& nobody = AwaitResult(client, *unreachable);
  EXPECT_EQ(nobody.error, HttpError::Connection);
  EXPECT_TRUE(nobody.errorText.starts_with("POST " + ClosedOrigin().substr(0, 17)))
      << nobody.errorText;
}

TEST(CurlHttpClient, ARequestDestroyedInFlightNeverCompletes) {
  // The server holds its answers back for 300 ms, which leaves time to destroy a request before it
  // completes.
  LocalServices services({.switches = {"slowMs=300"}});
  CurlHttpClient client({.limits = kTestLimits, .caFile = services.caFile()});
  auto cancelled = client.Get({.url = services.httpsOrigin() + kFeedPath});
  const auto kept =
      client.Get({.url = services.httpsOrigin() + kIconPath, .body = HttpBody::Image});
  // Both are on the wire before one goes.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The server's own count shows that the feed request has arrived. Cancelling earlier might only
  // remove something that was never sent.
  while (services.Counters()["feed"] != 1 && std::chrono::steady_clock::now() < deadline) {
    client.Pump();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(services.Counters()["feed"], 1);
  // Destroying the request is what cancels it. The next line checks that the client stops counting
  // it at once, without a Pump in between.
  cancelled.reset();
  EXPECT_EQ(client.InFlight(), 1u);
  EXPECT_TRUE(AwaitResult(client, *kept).ok()) << kept->result().errorText;
  // Long after the cancelled one would have finished, nothing of it arrives.
  std::this_thread::sleep_for(400ms);
  // The sleep before this is longer than the server's 300 ms delay, so a late answer to the
  // cancelled request would turn up in this Pump.
  client.Pump();
  EXPECT_EQ(client.InFlight(), 0u);
}

TEST(CurlHttpClient, StopsCleanlyWithTransfersInFlight) {
  // The answers are 3 seconds away, so a client that waited for them would miss the 1500 ms bound
  // at the end.
  LocalServices services({.switches = {"slowMs=3000"}});
  // Held by pointer so that the moment of its destruction can be chosen and timed.
  auto client = std::make_unique<CurlHttpClient>(
      CurlHttpOptions{.limits = kTestLimits, .caFile = services.caFile()});
  std::vector<std::unique_ptr<HttpRequest>> requests;
  for (int i = 0; i < 5; ++i)
    requests.push_back(client->Get({.url = services.httpsOrigin() + kFeedPath}));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The loop does not call Pump, yet the count reaches 5: transfers move on by themselves, and
  // Pump is needed only to deliver their results.
  while (services.Counters()["feed"] != 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(services.Counters()["feed"], 5);
  // The requests go first, as the client outlives them; their transfers are still on the wire.
  requests.clear();
  const auto start = std::chrono::steady_clock::now();
  // The time measured is that of the destructor alone, as the requests were cleared before the
  // clock was read.
  client.reset();
  // The client went without waiting for the server's answers, seconds away.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The server answers fewer connections at a time than this, so the last of them wait for
// their handshakes: the app's own limits, not the tests' shortened ones.
TEST(CurlHttpClient, CompletesAHundredTransfersInFlight) {
  // Each answer is delayed by 100 ms, so the transfers pile up instead of finishing as fast as
  // they are sent.
  LocalServices services({.switches = {"slowMs=100"}});
  // No limits are given, so the client's defaults apply.
  CurlHttpClient client({.caFile = services.caFile()});
  const std::vector<std::string> icons = {"mossy-hollow", "tideglass",   "ember-tally",
                                          "moonquill",    "pebblestack", "starling-sketch"};
  std::vector<std::unique_ptr<HttpRequest>> requests;
  for (int i = 0; i < 100; ++i) {
    // The six icons are taken in turn, so a hundred requests ask for the first four 17 times and
    // for the other two 16 times.
    const std::string path = "/icons/" + icons[static_cast<size_t>(i) % icons.size()] + ".png";
    requests.push_back(client.Get({.url = services.httpsOrigin() + path, .body = HttpBody::Image}));
  }
  // Nothing has been pumped yet, so all hundred must still count as in flight, including those
  // that wait for a connection.
  EXPECT_EQ(client.InFlight(), 100u);
  // Waiting for one request pumps the others as well, so later ones may be complete by the time
  // the loop reaches them.
  for (const auto& request : requests) {
    const HttpResult& result = AwaitResult(client, *request, 30s);
    EXPECT_TRUE(result.ok()) << result.errorText;
    EXPECT_TRUE(result.image);
  }
  EXPECT_EQ(client.InFlight(), 0u);
}

// On the fixed clock: every transfer sent in a frame completes in the next frame's pump,
// in the order it was sent, however the server orders its answers.
class SettlingClient : public engine_test::EngineFixture {};

// Adds a line to the order when the request completes. The request and the list are held by
// reference and must outlive the routine. The name is taken by value, so that it is copied into
// the routine and survives the caller's loop.
Routine AwaitInto(HttpRequest& request, std::vector<std::string>& order, std::string name) {
  co_await request;
  order.push_back(name + (request.result().ok() ? " ok" : " failed"));
}

TEST_F(SettlingClient, CompletesEverythingSentInTheNextPumpInSendingOrder) {
  // The delays run against the sending order: the first icon takes 400 ms, the second 200 ms and
  // the third none. A client that reported answers as they arrived would give the reverse order.
  LocalServices services({.switches = {"iconDelayMs=mossy-hollow.png:400,tideglass.png:200"}});
  // With this setting a Pump waits until everything sent before it has finished, so what happens
  // in a frame does not depend on the speed of the network.
  CurlHttpClient client(
      {.limits = kTestLimits, .caFile = services.caFile(), .settle = Settle::EveryFrame});
  // The pump refers to the local client, so the engine must not step again once this test has
  // ended.
  engine->AddServicePump([&] { client.Pump(); });
  engine_test::Probe& probe = AddProbe(Object("Requester"), "requester");
  const std::string origin = services.httpsOrigin();
  // The requests are kept here because destroying one cancels it. They live on the heap, so the
  // references held by the routines stay valid when the vector grows.
  std::vector<std::unique_ptr<HttpRequest>> requests;
  std::vector<std::string> order;
  for (const char* name : {"mossy-hollow", "tideglass", "ember-tally"}) {
    requests.push_back(
        client.Get({.url = origin + "/icons/" + name + ".png", .body = HttpBody::Image}));
    probe.StartCoroutine(AwaitInto(*requests.back(), order, name));
  }
  // A request that fails is held to the same rule. Its host name does not resolve, but its failure
  // must still be reported last, after the slower icons.
  requests.push_back(client.Get({.url = "https://kestrel.invalid/x.json"}));
  probe.StartCoroutine(AwaitInto(*requests.back(), order, "invalid"));

  // A single step has to be enough: there is no loop that waits for the answers.
  engine->Step();
  EXPECT_EQ(order, (std::vector<std::string>{"mossy-hollow ok", "tideglass ok", "ember-tally ok",
                                             "invalid failed"}));
  EXPECT_EQ(client.InFlight(), 0u);
}

// A live host on the fixed clock: the settings' servers, trusted through the settings' caFile,
// and a request sent between frames completes in the next one.
TEST(LiveHost, TrustsTheSettingsCertificateAndSettlesEachFrame) {
  // The services derive a settings file from the one among the app's assets, with the servers
  // changed to the local ones.
  LocalServices services({.settingsBase = std::string(KESTREL_SOURCE_ASSETS) + "/settings.json"});
  HostSetup setup;
  setup.assetsDir = KESTREL_SOURCE_ASSETS;
  // The assets stay those of the source tree; the settings come from the generated file.
  setup.settingsFile = services.settingsFile();
  setup.network = Network::Live;
  AppHost host(setup);
  const std::string feed = host.data().settings.feedServer + kFeedPath;
  // This makes sure that the host took the generated settings, so that the request below goes to
  // the local server and to no other.
  ASSERT_EQ(feed, services.httpsOrigin() + kFeedPath);
  const auto request = host.engine().http().Get({.url = feed, .bodyCap = kFeedBodyCap});
  host.engine().Step();
  // Checked straight after one step, without pumping by hand: the host must have connected its
  // client to the engine and chosen to settle each frame.
  ASSERT_TRUE(request->isDone());
  EXPECT_TRUE(request->result().ok()) << request->result().errorText;
}

}  // namespace
}  // namespace kestrel::platform
