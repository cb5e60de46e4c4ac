// The promotion feed and panel in the running app, on the fixed clock, with the HTTP double
// serving feeds of generated apps: how the feed document is read, when the feed is asked
// for again, where the icons land, what the panel builds into its three containers and
// when, and what a pick of an app reports and opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_harness.h"
#include "platform/core/Log.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "promo/CrossPromoPopulate.h"
#include "promo/Crosspromotion.h"
#include "promo/JsonHelper.h"
#include "promo_feed.h"

namespace kestrel::testing {
namespace {

using platform::GameObject;
using platform::HttpError;
using platform::LogLevel;
using platform::RecordingHttpClient;
using Answer = RecordingHttpClient::Answer;

// The two warnings tell the retry causes apart: this one comes when the request itself fails, as
// with a status 500, the next one when an answer came but carried no text. Tests count both so
// that one cause is not mistaken for the other.
constexpr const char* kDownloadError = "JSON DOWNLOAD ERROR, TRYING AGAIN in 10s...";
constexpr const char* kNoText = "JSON IS NULL, TRYING AGAIN in 10s...";

// --- Reading the feed document -----------------------------------------------------------

struct ReadCase {
  const char* what;
  const char* text;
  // Compared whole with ==, so a member left out of a row's initialiser is expected as an empty
  // string, not ignored.
  std::vector<AppData> records;
};

TEST(JsonHelperTest, ReadsTheItemsByTheirExactMemberNamesInDocumentOrder) {
  const ReadCase cases[] = {
      {"a minimal document",
       R"({"Items": [{"name": "Pets", "icon": "https://i/p.png",
                                            "link": "https://l/p"}]})",
       {{.icon = "https://i/p.png", .link = "https://l/p", .name = "Pets"}}},
      {"two records keep their order; other members and other cases are ignored",
       R"({"Version": 2, "Items": [{"name": "B", "Icon": "x", "link": "lb", "rating": 5},
                                   {"name": "A", "icon": "ia", "link": "la"}]})",
       {{.icon = "", .link = "lb", .name = "B"}, {.icon = "ia", .link = "la", .name = "A"}}},
      {"a missing member reads as an empty text",
       R"({"Items": [{"name": "Only a name"}]})",
       {{.name = "Only a name"}}},
      {"an empty array gives no records", R"({"Items": []})", {}},
      {"white space around the object is part of JSON", " \n{\"Items\": []}\n ", {}},
      {"texts keep their characters",
       R"({"Items": [{"name": "Caf\u00e9 \"Noir\""}]})",
       {{.name = "Café \"Noir\""}}},
      {"a member named twice: the last counts",
       R"({"Items": [{"name": "A", "name": "B"}]})",
       {{.name = "B"}}},
      {"what lies deeper, or beside Items, is skipped",
       R"({"More": [{"name": "Z"}], "Items": [{"meta": {"name": "X", "tags": ["t"]}, "name": "A"}]})",
       {{.name = "A"}}},
      {"a later Items replaces an earlier one",
       R"({"Items": [{"name": "A"}], "Items": [{"name": "B"}]})",
       {{.name = "B"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row and before the read: it has to be in place while the reader runs, and
    // lines of one row must not count against the next.
    platform::ScopedLogCapture log;
    const platform::Result<std::vector<AppData>> read = JsonHelper::FromJson<AppData>(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the result, which holds no
    // records when the read failed. It leaves the whole test, so the rows after a failing one do
    // not run.
    ASSERT_TRUE(read) << read.problem();
    EXPECT_EQ(*read, c.records);
    EXPECT_TRUE(log.sink().Lines().empty()) << "nothing to warn of";
  }
}

struct ProblemCase {
  const char* what;
  const char* text;
  // A prefix is enough because the parser adds its own explanation after the position. The column
  // is one past the last character for a text cut short: `{"Items": [{"name": "A"}` has 24
  // characters and the error stands at column 25.
  const char* problem;  // how the problem starts
};

// The rows follow the order in which a document is judged: JSON at all, then an object, then a
// member "Items", then an array, then objects inside it. One bad element rejects the whole
// document, even with a good record before it, whereas a wrong type inside a record costs just
// that member.
TEST(JsonHelperTest, ATextThatIsNoSuchDocumentGivesTheProblemInsteadOfRecords) {
  const ProblemCase cases[] = {
      {"an empty text", "", "the text is empty"},
      {"a page instead of JSON", "<html>Not found</html>",
       "the text is not JSON: parse error at line 1, column 1"},
      {"a document cut short", R"({"Items": [{"name": "A"})",
       "the text is not JSON: parse error at line 1, column 25"},
      {"an array cut short is no JSON before it is no feed", R"([{"name": "A"})",
       "the text is not JSON: parse error at line 1, column 15"},
      {"the array alone, not wrapped in an object", R"([{"name": "A"}])",
       "the text is an array, not an object holding \"Items\""},
      {"an object without Items", R"({"items": []})", "the object has no member \"Items\""},
      {"Items that is no array", R"({"Items": {"name": "A"}})",
       "its \"Items\" is an object, not an array"},
      {"an element that is no object", R"({"Items": [{"name": "A"}, "B"]})",
       "Items[1] is a string, not an object"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::Result<std::vector<AppData>> read = JsonHelper::FromJson<AppData>(c.text);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.problem().starts_with(c.problem)) << read.problem();
  }
}

struct WrongTypeCase {
  const char* element;
  AppData record;
  // In the order they are logged, which need not be the document's: the third row writes "name"
  // before "link", yet the warning for "link" comes first. The quoted app name appears after the
  // index when "name" is itself a text, so that row's warnings have the index alone.
  std::vector<std::string> warnings;
};

TEST(JsonHelperTest, AMemberThatIsNotATextReadsAsEmptyWithAWarningNamingRecordAndMember) {
  const WrongTypeCase cases[] = {
      {R"({"name": "Pets", "icon": 7, "link": "l"})",
       {.icon = "", .link = "l", .name = "Pets"},
       {"The promotion feed's Items[1] (\"Pets\"): \"icon\" is a number, not a text; it is read "
        "as empty"}},
      {R"({"name": "Pets", "icon": {"url": "u"}, "link": "l"})",
       {.icon = "", .link = "l", .name = "Pets"},
       {"The promotion feed's Items[1] (\"Pets\"): \"icon\" is an object, not a text; it is "
        "read as empty"}},
      {R"({"name": ["Pets"], "icon": "i", "link": null})",
       {.icon = "i"},
       {"The promotion feed's Items[1]: \"link\" is null, not a text; it is read as empty",
        "The promotion feed's Items[1]: \"name\" is an array, not a text; it is read as empty"}},
  };
  for (const WrongTypeCase& c : cases) {
    SCOPED_TRACE(c.element);
    platform::ScopedLogCapture log;
    // The element under test goes second, behind a good record, so its warnings must say Items[1].
    // An index that was fixed at zero or counted from one would show up here.
    const std::string text = std::string(R"({"Items": [{"name": "First"}, )") + c.element + "]}";
    const platform::Result<std::vector<AppData>> read = JsonHelper::FromJson<AppData>(text);
    ASSERT_TRUE(read) << read.problem();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1], c.record);
    std::vector<std::string> warnings;
    for (const platform::LogLine& line : log.sink().Lines()) {
      if (line.level == LogLevel::Warning) warnings.push_back(line.text);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// --- The running app ---------------------------------------------------------------------

Crosspromotion& Feed() {
  // Valid while the feed object lives, so call it after StartedAt. The tests that destroy the feed
  // compare Crosspromotion::instance with nullptr afterwards instead of calling this.
  EXPECT_NE(Crosspromotion::instance, nullptr);
  return *Crosspromotion::instance;
}

// When the promotion components started: their first feed request went out then.
double StartedAt(AppHarness& h) {
  while (h.http.RequestsTo(kFeedAddress).empty() && h.engine().time() < 5) h.Step();
  // The loop above gives up at 5 s of engine time, so an app that makes no request fails here
  // instead of hanging the test. The time returned is that of the first request, not of the
  // current frame; the tests add their offsets to it.
  const auto sent = h.http.RequestsTo(kFeedAddress);
  EXPECT_FALSE(sent.empty()) << "the feed was never asked for";
  return sent.empty() ? 0 : sent.front().time;
}

// Takes an absolute engine time, not a duration, so calls must go forward: with the clock at 12, a
// target of 15 runs 3 s and a target of 10 does nothing.
void RunUntil(AppHarness& h, double time) {
  if (h.engine().time() < time) h.RunFor(time - h.engine().time());
}

// The three containers: the ribbon's strip, the more-games card's row, the gallery's.
GameObject& Container(AppHarness& h, const std::string& path) {
  GameObject* container = h.Find(path);
  EXPECT_NE(container, nullptr) << path;
  return *container;
}
const char* const kRibbonStrip = "CP_Ribbon/Scroll/Viewport/Strip";
const char* const kMoreGamesRow = "CP_MoreGames/Scroll/Viewport/Row";
// Unlike the other two containers, which are filled regardless of tags, this one is found through
// CrossPromoPopulate::kPanelTag at the moment of the build, and has to be active then.
const char* const kGalleryStrip = "CROSSPROMOPANEL/Apps";

// The children of a container that stay at the end of this frame.
std::vector<GameObject*> Kept(GameObject& container) {
  std::vector<GameObject*> kept;
  for (size_t i = 0; i < container.childCount(); ++i) {
    // A destroyed child stays in its parent until the frame ends. Without this test, a look in the
    // frame of the build could list the old placeholders beside the new buttons. Positions in the
    // result therefore count kept children and can differ from GetChild indices.
    if (!container.GetChild(i)->markedForDestroy()) kept.push_back(container.GetChild(i));
  }
  return kept;
}

// What a container shows: each child's app name, "placeholder" for a tile.
std::vector<std::string> Shown(GameObject& container) {
  std::vector<std::string> shown;
  for (GameObject* child : Kept(container)) {
    if (child->name == "Placeholder") {
      shown.push_back("placeholder");
      continue;
    }
    GameObject* label = child->Find("Name");
    const auto* text = label ? label->GetComponent<platform::Text>() : nullptr;
    // A child without a readable label is kept as "?" rather than skipped, so that an unexpected
    // object in a container makes the comparison with the app names fail.
    shown.push_back(text ? text->text() : "?");
  }
  return shown;
}

std::vector<std::string> Names(const std::vector<TestApp>& apps) {
  std::vector<std::string> names;
  for (const TestApp& app : apps) names.push_back(app.record.name);
  return names;
}

// Round brackets give four copies of the text. Each container waits with four tiles however many
// records the feed will bring, so tests with two, three or six apps compare with the same list.
const std::vector<std::string> kPlaceholders(4, "placeholder");

// The sprite a promotion button's icon shows, by name ("" for none).
std::string IconOf(GameObject& button) {
  GameObject* icon = button.Find("IconHolder/Icon");
  const auto* image = icon ? icon->GetComponent<platform::Image>() : nullptr;
  // An Image without a sprite gives "", which is a legitimate state for an icon that has not
  // arrived; "?" means that the icon object or its Image is missing altogether.
  return image ? platform::AssetName(image->sprite()) : "?";
}

// Clicks child `index` of the container in the next frame, as a tap on it does.
void Pick(AppHarness& h, GameObject& container, size_t index) {
  // The button is chosen now but clicked when the next frame handles input, so a checked reference
  // is captured instead of a bare pointer. The index counts kept children, and at() throws if
  // there is no such child. The Step below runs that frame, so the click has happened on return.
  h.engine().input().QueueAction([button = platform::ObjectRef(Kept(container).at(index))] {
    if (button) button->GetComponent<platform::Button>()->Click();
  });
  h.Step();
}

size_t Logged(AppHarness& h, LogLevel level, const std::string& text) {
  return h.log().Count(level, text);
}

TEST(CrosspromotionTest, RecordsFillTheListsInOrderAndEachIconLandsInItsOwnSlot) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(3);
  // The icons finish in reverse order.
  ServeFeed(h.http, apps, {.feed = 0.5, .icons = {0.9, 0.6, 0.3}});
  // Times from here: the records come at 0.5 s and the icons, asked for at that moment, at 1.4,
  // 1.1 and 0.8 s. The looks at 0.4 and 0.6 s thus fall before the records, and between them and
  // the first icon.
  const double start = StartedAt(h);
  RunUntil(h, start + 0.4);
  EXPECT_TRUE(Feed().data.empty()) << "loading: nothing yet";
  EXPECT_TRUE(Feed().sprites.empty() && Feed().links.empty() && Feed().names.empty());
  RunUntil(h, start + 0.6);
  ASSERT_EQ(Feed().data.size(), 3u);
  EXPECT_EQ(Feed().names, Names(apps));
  EXPECT_EQ(Feed().links, (std::vector<std::string>{apps[0].record.link, apps[1].record.link,
                                                    apps[2].record.link}));
  // All slots exist before an icon arrives, which is what lets an icon be stored by its record's
  // index. If arrivals were appended instead, the third app's icon, first to finish here, would
  // land in slot 0.
  EXPECT_EQ(Feed().sprites, (std::vector<platform::SpriteRef>(3))) << "slots made empty";
  RunUntil(h, start + 2);
  for (size_t i = 0; i < apps.size(); ++i) {
    EXPECT_EQ(platform::AssetName(Feed().sprites[i]), apps[i].icon->name) << "slot " << i;
    EXPECT_EQ(Feed().data[i], apps[i].record);
  }

  const auto feed = h.http.RequestsTo(kFeedAddress);
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_TRUE(feed[0].request.headers.empty()) << "a plain GET";
  EXPECT_EQ(feed[0].request.bodyCap, platform::kFeedBodyCap);
  EXPECT_EQ(feed[0].request.body, platform::HttpBody::Text);
  for (const TestApp& app : apps) {
    const auto icon = h.http.RequestsTo(app.record.icon);
    ASSERT_EQ(icon.size(), 1u) << app.record.icon;
    EXPECT_EQ(icon[0].request.body, platform::HttpBody::Image);
    EXPECT_EQ(icon[0].request.bodyCap, platform::kIconBodyCap);
    // The tolerance is a little more than one frame of 1/60 s, about 0.017, since an answer is
    // noticed on a frame and not between two.
    EXPECT_NEAR(icon[0].time, feed[0].time + 0.5, 0.02) << "all icons start together";
  }
}

TEST(CrosspromotionTest, AnIconThatFailsLeavesItsSlotEmptyAndIsNeverAskedForAgain) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(4);
  ServeFeed(h.http, apps);
  // These must follow ServeFeed: a later script for an address replaces the earlier one, and
  // ServeFeed has just given every icon a good answer. The three failures differ in kind: an error
  // status, a body that is no image, and no connection.
  h.http.Script(apps[1].record.icon, Answer{RecordingHttpClient::StatusError(404)});
  h.http.Script(apps[2].record.icon, Answer{RecordingHttpClient::Body("not a picture")});
  h.http.Script(apps[3].record.icon, Answer{RecordingHttpClient::Unreachable(apps[3].record.icon)});
  const double start = StartedAt(h);
  // Long enough for several of the ten-second waits the feed uses between its attempts, so an icon
  // loader that retried in the same way would have asked again by now.
  RunUntil(h, start + 60);
  ASSERT_EQ(Feed().sprites.size(), 4u);
  EXPECT_EQ(platform::AssetName(Feed().sprites[0]), apps[0].icon->name);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(Feed().sprites[i], nullptr) << "slot " << i;
    EXPECT_EQ(h.http.RequestsTo(apps[i].record.icon).size(), 1u) << "not retried: " << i;
  }
  EXPECT_EQ(Logged(h, LogLevel::Information, "HTTP/1.1 404"), 1u);
  EXPECT_EQ(Logged(h, LogLevel::Warning, "TEXTURE IS NULL"), 1u) << "the answer with no picture";
  EXPECT_EQ(Logged(h, LogLevel::Information,
                   RecordingHttpClient::Unreachable(apps[3].record.icon).errorText),
            1u);
}

TEST(CrosspromotionTest, AServerFailingAtStartIsAskedEveryTenSecondsAndItsRecordsComeOnce) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(6);
  h.http.Script(kFeedAddress,
                Answer{RecordingHttpClient::StatusError(500, "Internal Server Error")});
  const double start = StartedAt(h);
  for (int tens = 1; tens <= 6; ++tens) {
    // Attempts go out at about 0, 10, 20 ... 50 s and the looks come at 9, 19 ... 59 s, so the
    // count equals `tens`. Looking a second early leaves room for the frame that each wait may
    // add.
    RunUntil(h, start + 10 * tens - 1);
    EXPECT_EQ(Logged(h, LogLevel::Warning, kDownloadError), static_cast<size_t>(tens))
        << "one warning each 10 s, by " << 10 * tens - 1 << " s";
  }
  EXPECT_EQ(Logged(h, LogLevel::Information, "HTTP/1.1 500"), 6u) << "each with its error";
  const auto failed = h.http.RequestsTo(kFeedAddress);
  for (size_t i = 1; i < failed.size(); ++i) {
    // 10 s after the previous attempt completed: in the frame it was sent or the next.
    EXPECT_GE(failed[i].time - failed[i - 1].time, 10 - 1e-6);
    EXPECT_LE(failed[i].time - failed[i - 1].time, 10 + 1.0 / 60 + 1e-6);
  }

  // The clock stands at 59 s, so the seventh attempt, at about 60 s, is the first to get the feed.
  // The look at 140 s then covers several more waits in which a loader still running would ask
  // again and could add the records twice.
  ServeFeed(h.http, apps);  // a minute after the start the server answers
  RunUntil(h, start + 75);
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 7u) << "loaded at the next attempt";
  RunUntil(h, start + 140);
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 7u) << "and never asked for again";
  EXPECT_EQ(Feed().data.size(), 6u);
  EXPECT_EQ(Feed().names, Names(apps)) << "no duplicate slots";
  EXPECT_EQ(Feed().links.size(), 6u);
  EXPECT_EQ(Feed().sprites.size(), 6u);
  EXPECT_EQ(Logged(h, LogLevel::Warning, kDownloadError), 6u);
}

TEST(CrosspromotionTest, OfflineAtStartTheFeedLoadsAtTheFirstAttemptAfterTheConnectionReturns) {
  AppHarness h;  // nothing scripted: every address is unreachable
  const std::vector<TestApp> apps = Apps(2);
  const double start = StartedAt(h);
  RunUntil(h, start + 25);
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 3u);
  EXPECT_EQ(Logged(h, LogLevel::Information,
                   "GET " + kFeedAddress + ": the host name could not be resolved"),
            3u);
  ServeFeed(h.http, apps);
  // Attempts at about 0, 10 and 20 s have failed and the fourth is due at 30 s. The extra half
  // second takes up the frame that each of the three waits may have added.
  RunUntil(h, start + 30.5);
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 4u);
  EXPECT_EQ(Feed().names, Names(apps));
}

TEST(CrosspromotionTest, AnAnswerWithNoTextIsAskedForAgainTenSecondsLater) {
  AppHarness h;
  // Built by hand to be neither a plain failure nor a success: the server answered with status
  // 200, but the body was refused, so there is no text to read. The loader has to treat this as
  // worth another attempt.
  platform::HttpResult refused;
  refused.error = HttpError::DataProcessing;
  refused.status = 200;
  refused.errorText = "GET " + kFeedAddress + ": the body is larger than its cap";
  // A list gives one answer per request in turn: the first request meets the refusal, the second
  // gets a feed of one record.
  h.http.Script(kFeedAddress,
                {Answer{refused}, Answer{RecordingHttpClient::Body(FeedDocument(Apps(1)))}});
  const double start = StartedAt(h);
  RunUntil(h, start + 9.9);
  EXPECT_EQ(Logged(h, LogLevel::Warning, kNoText), 1u);
  EXPECT_EQ(Logged(h, LogLevel::Warning, kDownloadError), 0u) << "an answer came";
  EXPECT_TRUE(Feed().data.empty());
  RunUntil(h, start + 10.5);
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 2u);
  EXPECT_EQ(Feed().data.size(), 1u);
}

struct NoFeedCase {
  const char* what;
  const char* body;
  const char* problem;
};

// An answer whose text arrives but is no feed ends the loading, unlike a failed request or a
// refused body, which are tried again. An empty text belongs here too: it was received and is
// handed to the reader. In 60 s a retrying loader would have sent at least six requests where one
// is expected.
TEST(CrosspromotionTest, AnAnswerThatIsNoFeedStopsTheLoaderForTheRun) {
  const NoFeedCase cases[] = {
      {"an empty text", "", "the text is empty"},
      {"a page", "<html>", "the text is not JSON: parse error at line 1, column 1"},
      {"no Items", R"({"apps": []})", "the object has no member \"Items\""},
  };
  for (const NoFeedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh app for each row, because the loader that one row has stopped would not ask again
    // for the next.
    AppHarness h;
    h.http.Script(kFeedAddress, Answer{RecordingHttpClient::Body(c.body)});
    const double start = StartedAt(h);
    RunUntil(h, start + 60);
    EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 1u) << "no further attempt";
    EXPECT_TRUE(Feed().data.empty());
    bool logged = false;
    for (const platform::LogLine& line : h.log().Lines()) {
      logged = logged || (line.level == LogLevel::Error &&
                          line.text.starts_with("The promotion feed " + kFeedAddress +
                                                " could not be read: " + c.problem));
    }
    EXPECT_TRUE(logged) << "the reader's error, with the address";
    EXPECT_EQ(Shown(Container(h, kRibbonStrip)), kPlaceholders) << "the panel still waits";
  }
}

TEST(CrosspromotionTest, AnEmptyItemsArrayStartsNoIconAndThePanelKeepsWaiting) {
  AppHarness h;
  h.http.Script(kFeedAddress, Answer{RecordingHttpClient::Body(R"({"Items": []})")});
  const double start = StartedAt(h);
  RunUntil(h, start + 60);
  EXPECT_TRUE(Feed().data.empty());
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 1u) << "loaded: never asked for again";
  // Icon requests are recognised by the kind of body they want, since an empty feed offers no icon
  // addresses to look up.
  for (const auto& sent : h.http.Requests()) {
    EXPECT_NE(sent.request.body, platform::HttpBody::Image) << "no icon: " << sent.request.url;
  }
  // A build clears the placeholders before it does anything visible, so the absent warning
  // together with the tiles still in place shows that no build was tried with zero records.
  EXPECT_EQ(Logged(h, LogLevel::Warning, "DATA NULL"), 0u) << "nothing was built";
  for (const char* container : {kRibbonStrip, kMoreGamesRow, kGalleryStrip}) {
    EXPECT_EQ(Shown(Container(h, container)), kPlaceholders) << container;
  }
}

TEST(CrosspromotionTest, ASecondFeedRemovesItselfAndTheFirstKeepsItsRecords) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(2);
  ServeFeed(h.http, apps);
  const double start = StartedAt(h);
  RunUntil(h, start + 1);
  Crosspromotion* first = Crosspromotion::instance;
  ASSERT_NE(first, nullptr);
  GameObject& copy = h.engine().CreateObject("Crosspromotion copy");
  copy.AddComponent<Crosspromotion>().feedServer = "https://kestrel.invalid";
  // No frame has run since the component was added, so the copy must notice the existing instance
  // while it is being added, before it could send a request.
  EXPECT_TRUE(copy.markedForDestroy()) << "destroyed at creation";
  h.RunFor(1);
  // The frames above have carried out the destruction. The copy's going must leave the shared
  // instance pointing at the first feed and not clear it.
  EXPECT_EQ(Crosspromotion::instance, first);
  EXPECT_TRUE(h.engine().FindObjectsNamed("Crosspromotion copy").empty());
  EXPECT_EQ(first->names, Names(apps));
  EXPECT_EQ(h.http.RequestsTo(kFeedAddress).size(), 1u) << "the copy asked for nothing";
}

TEST(CrosspromotionTest, AFeedDestroyedMidRequestReleasesItsRequestsAndHearsNoAnswer) {
  struct Case {
    const char* what;
    FeedTiming timing;
    size_t inFlight;  // when the feed goes, at 2 s
  };
  // The feed is destroyed at 2 s. With an answer due at 5 s, one request is open and no icon has
  // been asked for; with the records there at once, three icon requests are open instead.
  const Case cases[] = {
      {"the feed request", {.feed = 5}, 1},
      {"three icon requests", {.feed = 0, .icons = {5, 5, 5}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppHarness h;
    ServeFeed(h.http, Apps(3), c.timing);
    const double start = StartedAt(h);
    RunUntil(h, start + 2);
    const size_t linesBefore = h.log().Lines().size();
    h.engine().Destroy(Feed().gameObject());
    h.Step();
    EXPECT_EQ(h.http.CancelledCount(), c.inFlight);
    EXPECT_EQ(Crosspromotion::instance, nullptr);
    // Past the 5 s at which the answers were due, so one that still reached the destroyed feed
    // would have left its line in the log by now. Only lines added since the destruction are
    // looked at.
    RunUntil(h, start + 8);
    for (size_t i = linesBefore; i < h.log().Lines().size(); ++i) {
      const std::string text = h.log().Lines()[i].text;
      EXPECT_TRUE(text.find("kestrel.invalid/crosspromo") == std::string::npos &&
                  text.find("kestrel.invalid/icons") == std::string::npos &&
                  text.find("JSON") == std::string::npos && text != "TEXTURE IS NULL")
          << "no call-back: " << text;
    }
  }
}

TEST(CrosspromotionTest, AFeedDeactivatedMidRequestCancelsItsTransfer) {
  AppHarness h;
  ServeFeed(h.http, Apps(3), {.feed = 5});
  const double start = StartedAt(h);
  RunUntil(h, start + 2);
  Feed().gameObject().SetActive(false);
  h.Step();
  // One and not four: the records would have come at 5 s, so at 2 s no icon request exists yet.
  EXPECT_EQ(h.http.CancelledCount(), 1u) << "the stopped attempt took its request with it";
}

TEST(CrosspromotionTest, ADumpShowsTheRequestInFlightThenTheRecordsAndTheIconSlots) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(2);
  ServeFeed(h.http, apps, {.feed = 1, .icons = {0, 5}});
  const double start = StartedAt(h);
  auto feedDump = [&] {
    const nlohmann::json dump = h.host->Dump();
    nlohmann::json found;
    // Walks the dumped object tree. It is a std::function because a lambda held in an auto
    // variable cannot name itself to recurse. If no object has the component, `found` stays null
    // and the comparisons that follow fail.
    std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
      for (const auto& c : node["components"]) {
        if (c["type"] == "Crosspromotion") found = c;
      }
      for (const auto& child : node["children"]) visit(child);
    };
    for (const auto& root : dump["roots"]) visit(root);
    return found;
  };
  RunUntil(h, start + 0.5);
  nlohmann::json dumped = feedDump();
  EXPECT_EQ(dumped["www"], kFeedAddress);
  EXPECT_EQ(dumped["data"], nlohmann::json::array());
  RunUntil(h, start + 2);
  dumped = feedDump();
  // The second icon is still downloading at this point, until 6 s, so "www" stands for the feed
  // request alone and not for the icons.
  EXPECT_EQ(dumped["www"], nullptr) << "nothing in flight";
  EXPECT_EQ(dumped["data"][1], (nlohmann::json{{"icon", apps[1].record.icon},
                                               {"link", apps[1].record.link},
                                               {"name", apps[1].record.name}}));
  // Here the braces make a JSON array, while those above make an object: nlohmann::json takes a
  // braced list as an object when every element is itself a pair starting with a string. An empty
  // slot is dumped as null, which keeps the later slots at their indices.
  EXPECT_EQ(dumped["sprites"], (nlohmann::json{apps[0].icon->name, nullptr}))
      << "the second icon has not arrived";
  EXPECT_EQ(dumped["names"], (nlohmann::json{apps[0].record.name, apps[1].record.name}));
  EXPECT_EQ(dumped["links"], (nlohmann::json{apps[0].record.link, apps[1].record.link}));
}

// --- Picking an app ----------------------------------------------------------------------

TEST(CrosspromotionTest, PickingAnAppReportsItUnlessInTestModeAndAlwaysOpensItsLink) {
  for (const bool testMode : {false, true}) {
    SCOPED_TRACE(testMode ? "test mode" : "not in test mode");
    AppHarness h;
    const std::vector<TestApp> apps = Apps(4);
    ServeFeed(h.http, apps);
    h.app().testMode = testMode;
    // The build comes at 6 s, so by 6.5 s the third child of each container is a button and no
    // longer a placeholder.
    RunUntil(h, StartedAt(h) + 6.5);
    std::vector<platform::RecordingAnalytics::Event> events;
    std::vector<platform::RecordingDevice::OpenURLCall> opened;
    for (const char* container : {kRibbonStrip, kMoreGamesRow, kGalleryStrip}) {
      Pick(h, Container(h, container), 2);
      if (!testMode) events.push_back({"crosspromo_clicked", "app", apps[2].record.name});
      opened.push_back({apps[2].record.link, true});
    }
    // The whole list is compared, so in test mode no event at all may be recorded, and otherwise
    // exactly one for each of the three picks, in order.
    EXPECT_EQ(h.analytics.Events(), events);
    EXPECT_EQ(h.device.OpenURLCalls(), opened) << "the third button opens the third record";
  }
}

// --- The panel ---------------------------------------------------------------------------

TEST(CrossPromoPopulateTest, FourRecordsGiveFourButtonsInEveryContainerThreeSecondsAfterACheck) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(4);
  ServeFeed(h.http, apps);
  const double start = StartedAt(h);
  // The feed is there at once: the first check, at 3 s, sees it; the build waits 3 s more.
  RunUntil(h, start + 5.95);
  for (const char* container : {kRibbonStrip, kMoreGamesRow, kGalleryStrip}) {
    EXPECT_EQ(Shown(Container(h, container)), kPlaceholders) << "not before the build";
  }
  RunUntil(h, start + 6.05);
  for (const char* container : {kRibbonStrip, kMoreGamesRow, kGalleryStrip}) {
    SCOPED_TRACE(container);
    GameObject& c = Container(h, container);
    EXPECT_EQ(Shown(c), Names(apps)) << "the placeholders went at the build";
    for (size_t i = 0; i < apps.size(); ++i) EXPECT_EQ(IconOf(*Kept(c)[i]), apps[i].icon->name);
  }
  // The tag sits on the inner strip and not on the panel around it. Clearing the tagged object's
  // children therefore takes the placeholders but leaves the panel's caption, as the next check
  // confirms.
  EXPECT_EQ(
      h.engine().FindGameObjectsWithTag(CrossPromoPopulate::kPanelTag).front()->parent()->name,
      "CROSSPROMOPANEL");
  EXPECT_NE(h.Find("CROSSPROMOPANEL/Title"), nullptr) << "the caption stays outside";
  RunUntil(h, start + 60);
  EXPECT_EQ(Shown(Container(h, kRibbonStrip)), Names(apps)) << "built once";
}

TEST(CrossPromoPopulateTest, AFeedTwentySecondsLateIsBuiltAtTheNextCheckPlusThreeSeconds) {
  AppHarness h;
  // Six apps, because four fill the ribbon's view: with fewer there would be nothing to scroll,
  // and the two ends of the strip could not be told apart.
  const std::vector<TestApp> apps = Apps(6);
  ServeFeed(h.http, apps, {.feed = 20});
  const double start = StartedAt(h);
  // Records at 20 s; checks at 3, 6, ... 21 s; the build at 24 s, the scroll at 24.2 s.
  RunUntil(h, start + 23.9);
  EXPECT_EQ(Shown(Container(h, kRibbonStrip)), kPlaceholders);
  RunUntil(h, start + 24.1);
  EXPECT_EQ(Shown(Container(h, kRibbonStrip)), Names(apps));
  auto* scroll = h.Find("CP_Ribbon/Scroll")->GetComponent<platform::ScrollRect>();
  // The buttons are new, so layout is run by hand to bring the strip's size up to date before the
  // position is read. 24.1 s lies between the build and the scroll, hence the left end, 0, here
  // and the right end, 1, below.
  platform::LayoutPass::Run(h.engine());
  EXPECT_EQ(scroll->horizontalNormalizedPosition(), 0);
  RunUntil(h, start + 24.35);
  EXPECT_EQ(scroll->horizontalNormalizedPosition(), 1) << "the strip's right end";
}

TEST(CrossPromoPopulateTest, AnIconThatArrivesAfterTheBuildIsNotShownOnItsButtons) {
  AppHarness h;
  const std::vector<TestApp> apps = Apps(3);
  ServeFeed(h.http, apps, {.icons = {0, 8, 0}});
  const double start = StartedAt(h);
  // The build at 6 s gives each button the sprite its slot holds at that moment. The second icon
  // fills its slot at 8 s, but the buttons do not look there again.
  RunUntil(h, start + 30);
  EXPECT_EQ(platform::AssetName(Feed().sprites[1]), apps[1].icon->name) << "it did arrive";
  for (const char* container : {kRibbonStrip, kMoreGamesRow, kGalleryStrip}) {
    const std::vector<GameObject*> buttons = Kept(Container(h, container));
    ASSERT_EQ(buttons.size(), 3u) << container;
    EXPECT_EQ(IconOf(*buttons[0]), apps[0].icon->name);
    EXPECT_EQ(IconOf(*buttons[1]), "") << container << ": still downloading at the build";
    EXPECT_EQ(Shown(Container(h, container))[1], apps[1].record.name) << "named all the same";
  }
}

TEST(CrossPromoPopulateTest, OnlyTheFirstActiveTaggedContainerIsFilledAndAHiddenOneIsNot) {
  struct Case {
    const char* what;
    bool secondTagged;   // a second active container carries the tag
    bool galleryHidden;  // an FX plays at the build
    std::vector<std::string> gallery;
  };
  const std::vector<TestApp> apps = Apps(2);
  const Case cases[] = {
      {"one tagged container, shown", false, false, Names(apps)},
      {"two tagged containers", true, false, Names(apps)},
      {"the gallery hidden at the build", false, true, kPlaceholders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppHarness h;
    ServeFeed(h.http, apps);
    const double start = StartedAt(h);
    GameObject* second = nullptr;
    if (c.secondTagged) {
      // Created after the app's own gallery strip, so the search by tag meets the gallery first.
      // The child added below stands for a placeholder: were this container chosen as well, that
      // child would go and buttons would come.
      second = &h.engine().CreateObject("Second strip");
      second->tag = std::string(CrossPromoPopulate::kPanelTag);
      h.engine().CreateObject("Its placeholder", second);
    }
    if (c.galleryHidden) {
      // Starting an effect hides the gallery well before the build at 6 s. Its strip is then
      // inactive and the search by tag does not return it, although the ribbon and the more-games
      // row are still filled.
      h.OpenGallery();
      h.Tap("Plasma");
      h.Tap("StartButton");
    }
    RunUntil(h, start + 7);
    EXPECT_EQ(Shown(Container(h, kGalleryStrip)), c.gallery);
    EXPECT_EQ(Shown(Container(h, kRibbonStrip)), Names(apps)) << "the fixed ones all the same";
    if (second) {
      EXPECT_EQ(second->childCount(), 1u) << "the second keeps what it had";
    }
    if (c.galleryHidden) {
      // By now the build is long past. Going back shows the gallery again, and its tiles must
      // still be there, since becoming visible does not bring a second build.
      RunUntil(h, start + 40);
      h.Tap("BackButton");
      h.RunFor(1);
      EXPECT_EQ(Shown(Container(h, kGalleryStrip)), kPlaceholders) << "not filled later";
    }
  }
}

TEST(CrossPromoPopulateTest, AFirstRecordWithoutAnIconEmptiesTheContainersAndBuildsNothing) {
  AppHarness h;
  std::vector<TestApp> apps = Apps(3);
  // Just the first record loses its icon address; the other two stay complete. That is enough to
  // stop the build for all of them, with a single warning for the three containers.
  apps[0].record.icon.clear();
  ServeFeed(h.http, apps);
  const double start = StartedAt(h);
  RunUntil(h, start + 7);
  EXPECT_EQ(Logged(h, LogLevel::Warning, "DATA NULL"), 1u);
  for (const char* container : {kRibbonStrip, kMoreGamesRow, kGalleryStrip}) {
    // Empty, not waiting: the containers are cleared before the first record is examined, so the
    // tiles are gone even though no button replaces them. A feed with no records, by contrast,
    // leaves the tiles in place.
    EXPECT_TRUE(Shown(Container(h, container)).empty()) << container;
  }
}

}  // namespace
}  // namespace kestrel::testing
