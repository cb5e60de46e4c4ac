// The local services as the app's network tests meet them: started by the fixture, the
// feed, its icons and the time answered, the counters counting.
#include <gtest/gtest.h>
#include <httplib.h>

#include "local_services.h"

namespace kestrel::testing {
namespace {

TEST(LocalServices, AnswersTheFeedTheIconsAndTheTime) {
  LocalServices services({.time = "2024-05-06/07:08:09"});
  httplib::Client https(services.httpsOrigin());
  https.set_ca_cert_path(services.caFile().c_str());
  const auto feed = https.Get("/crosspromo/app.kestrel.fx.json");
  ASSERT_TRUE(feed) << httplib::to_string(feed.error());
  ASSERT_EQ(feed->status, 200);
  const auto items = nlohmann::json::parse(feed->body)["Items"];
  ASSERT_GE(items.size(), 6u);
  const std::string icon = items[0]["icon"];
  ASSERT_EQ(icon.rfind(services.httpsOrigin() + "/icons/", 0), 0u) << icon;
  const auto png = https.Get(icon.substr(services.httpsOrigin().size()));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(png->body.substr(1, 3), "PNG");

  httplib::Client http(services.httpOrigin());
  const auto time = http.Get("/time/getTime.php");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->body, "2024-05-06/07:08:09");
  const auto counters = services.Counters();
  EXPECT_EQ(counters["feed"], 1);
  EXPECT_EQ(counters["time"], 1);
}

}  // namespace
}  // namespace kestrel::testing
