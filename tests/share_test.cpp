// The share action and the desktop's share sheet: each tap shares the product name and the
// configured text at the end of its frame and logs one "ShareButton" event, whatever the
// user then does; Copy puts the text on the clipboard, E-mail opens a mailto: address with
// subject and body percent-encoded, and the backdrop, Cancel and the back key close it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PopMessage.h"
#include "app_harness.h"
#include "engagement/Share.h"

namespace kestrel {
namespace {

using testing::AppHarness;
using Request = platform::RecordingShareSheet::Request;
using Event = platform::RecordingAnalytics::Event;

// Tests that check analytics compare the whole recorded list against copies of this, so a missing
// or extra event fails just as a wrong field does.
const Event kShareEvent{"ShareButton", "Share", "share"};

// Read from the running app's configuration at each call, so the expected text follows a test that
// changes share_text_link.
std::string ConfiguredText(AppHarness& h) {
  return h.app().kestrelConfig->share_text_link;
}

// Opens the settings and taps their Share row: the sheet is up once that frame has ended.
void ShareFromTheSettings(AppHarness& h) {
  h.Tap("SettingsButton");
  h.RunFor(0.5);
  // A failed ASSERT returns from this helper only. The calling test carries on, without the tap on
  // ShareRow.
  ASSERT_TRUE(h.IsActive("SettingsMenu"));
  h.Tap("ShareRow");
}

// The texts of the toasts shown now.
std::vector<std::string> ShownToasts() {
  std::vector<std::string> texts;
  // No PopMessage instance counts as no toasts rather than as a failure.
  if (!PopMessage::Instance) return texts;
  platform::GameObject& holder = PopMessage::Instance->gameObject();
  for (size_t i = 0; i < holder.childCount(); ++i) {
    // Every child of the holder gives one entry, even one without a label, so the length of the
    // result is the number of child objects.
    const auto* label = holder.GetChild(i)->GetComponentInChildren<platform::Text>();
    texts.push_back(label ? label->text() : "(no text)");
  }
  return texts;
}

TEST(ShareTest, TheShareRowSharesTheProductNameAndTheTextReadAnewEachTime) {
  AppHarness h;
  h.OpenGallery();
  ShareFromTheSettings(h);
  EXPECT_EQ(h.share.Requests(), (std::vector<Request>{{"Kestrel", ConfiguredText(h)}}));
  EXPECT_EQ(h.analytics.Events(), std::vector<Event>{kShareEvent});
  EXPECT_TRUE(h.IsActive("ShareSheet"));
  EXPECT_FALSE(h.IsActive("SettingsMenu")) << "the sheet takes the settings' place";
  EXPECT_EQ(h.app().State, "GALLERY");
  EXPECT_EQ(h.Find("ShareSheet/Sheet/Subject")->GetComponent<platform::Text>()->text(), "Kestrel");
  EXPECT_EQ(h.Find("ShareSheet/Sheet/Card/Text")->GetComponent<platform::Text>()->text(),
            ConfiguredText(h));

  // The back key closes the first sheet so the settings can be opened again. The text is then
  // changed while the app runs, which would show up a copy kept since the start.
  h.PressBack();
  h.app().kestrelConfig->share_text_link = "Changed since the last share";
  ShareFromTheSettings(h);
  // Stops the test here if the second share is missing, because the next line indexes element 1.
  ASSERT_EQ(h.share.Requests().size(), 2u);
  EXPECT_EQ(h.share.Requests()[1], (Request{"Kestrel", "Changed since the last share"}));
  EXPECT_EQ(h.Find("ShareSheet/Sheet/Card/Text")->GetComponent<platform::Text>()->text(),
            "Changed since the last share");
}

TEST(ShareTest, TwoQuickTapsOpenTheSheetTwiceAndLogTwoEventsAtTheEndOfTheirFrame) {
  AppHarness h;
  h.OpenGallery();
  auto* share = h.Find("ShopCanvas/Share")->GetComponent<Share>();
  ASSERT_NE(share, nullptr);
  std::vector<size_t> requestsDuringTheFrame;
  // The queued action runs inside the frame that Step() plays. It counts the requests right after
  // both taps, and that count must be 0 although two shares are already asked for.
  h.engine().input().QueueAction([&] {
    share->ShareButton();
    share->ShareButton();
    requestsDuringTheFrame.push_back(h.share.Requests().size());
  });
  h.Step();
  EXPECT_EQ(requestsDuringTheFrame, std::vector<size_t>{0}) << "nothing before the frame ends";
  const Request shared{"Kestrel", ConfiguredText(h)};
  EXPECT_EQ(h.share.Requests(), (std::vector<Request>{shared, shared}));
  EXPECT_EQ(h.analytics.Events(), (std::vector<Event>{kShareEvent, kShareEvent}));
  EXPECT_TRUE(h.IsActive("ShareSheet"));
}

TEST(ShareTest, TheEventIsLoggedHoweverTheSheetIsDismissed) {
  struct Case {
    const char* how;
    void (*dismiss)(AppHarness&);
  };
  const Case cases[] = {
      {"the back key (Escape)", [](AppHarness& h) { h.PressBack(platform::Key::Escape); }},
      {"the back key (A)", [](AppHarness& h) { h.PressBack(platform::Key::A); }},
      {"Cancel", [](AppHarness& h) { h.Tap("CancelRow"); }},
      {"a tap on the backdrop",
       [](AppHarness& h) { h.Tap("ShopCanvas/ShareSheetService/ShareSheet"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each way of closing gets a fresh app, so the single event expected below can only come from
    // this round's share.
    AppHarness h;
    h.OpenGallery();
    ShareFromTheSettings(h);
    c.dismiss(h);
    h.RunFor(0.5);
    EXPECT_FALSE(h.IsActive("ShareSheet"));
    // Closing the sheet leads back to the gallery and does not bring back the settings it
    // replaced.
    EXPECT_FALSE(h.IsActive("SettingsMenu"));
    EXPECT_EQ(h.app().State, "GALLERY");
    EXPECT_EQ(h.analytics.Events(), std::vector<Event>{kShareEvent});
    // Dismissing must have no effect of its own: nothing copied and no address opened.
    EXPECT_TRUE(h.clipboard.SetCalls().empty());
    EXPECT_TRUE(h.device.OpenURLCalls().empty());
  }
}

TEST(ShareTest, CopyPutsTheTextOnTheClipboardAndSaysSo) {
  AppHarness h;
  h.OpenGallery();
  ShareFromTheSettings(h);
  h.Tap("CopyRow");
  // The list of calls shows that the text was set exactly once; Get() below shows what the
  // clipboard holds afterwards.
  EXPECT_EQ(h.clipboard.SetCalls(), std::vector<std::string>{ConfiguredText(h)});
  EXPECT_EQ(h.clipboard.Get(), ConfiguredText(h));
  EXPECT_EQ(ShownToasts(), std::vector<std::string>{"Copied"});
  EXPECT_FALSE(h.IsActive("ShareSheet"));
  EXPECT_TRUE(h.device.OpenURLCalls().empty());
}

TEST(ShareTest, EmailOpensAMailtoAddressWithSubjectAndBodyPercentEncoded) {
  struct Case {
    const char* subject;
    const char* text;
    const char* address;
  };
  // Letters, digits and "-", "_", "." and "~" stay as they are; other characters become %XX for
  // each UTF-8 byte, so "ü" gives %C3%BC. In the body "\n", "\r\n" and a lone "\r" each become
  // %0D%0A, while a line break in the subject becomes a space, %20. An empty text still leaves
  // "body=" in the address.
  const Case cases[] = {
      {"Kestrel", "watch this", "mailto:?subject=Kestrel&body=watch%20this"},
      {"Q&A", "a&b=c?d", "mailto:?subject=Q%26A&body=a%26b%3Dc%3Fd"},
      {"#1", "100% #fun", "mailto:?subject=%231&body=100%25%20%23fun"},
      {"Kestrel", "one\ntwo\r\nthree\rfour",
       "mailto:?subject=Kestrel&body=one%0D%0Atwo%0D%0Athree%0D%0Afour"},
      {"two\nlines", "x", "mailto:?subject=two%20lines&body=x"},
      {"Kestrel ✓", "Grüße, 日本",
       "mailto:?subject=Kestrel%20%E2%9C%93&body=Gr%C3%BC%C3%9Fe%2C%20%E6%97%A5%E6%9C%AC"},
      {"Kestrel", "https://kestrel.app/a-b_c.d~e+f",
       "mailto:?subject=Kestrel&body=https%3A%2F%2Fkestrel.app%2Fa-b_c.d~e%2Bf"},
      {"Kestrel", "", "mailto:?subject=Kestrel&body="},
  };
  // One app serves all the cases, so the recorded calls pile up and each round looks at the last
  // one. The sheet has to be closed at the end of a round for the next to start alike.
  AppHarness h;
  h.OpenGallery();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Calls the sheet's service directly, since the cases need subjects other than the product
    // name. The Step() after it lets the sheet come up before its row is tapped.
    h.engine().share().Share(c.subject, c.text);
    h.Step();
    h.Tap("EmailRow");
    // Calling back() on an empty list is undefined, so a missing call has to end the test first.
    ASSERT_FALSE(h.device.OpenURLCalls().empty());
    EXPECT_EQ(h.device.OpenURLCalls().back(),
              (platform::RecordingDevice::OpenURLCall{c.address, true}));
    EXPECT_FALSE(h.IsActive("ShareSheet"));
  }
}

}  // namespace
}  // namespace kestrel
