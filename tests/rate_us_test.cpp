// The rating dialog and the feedback form, through the running app with the mail,
// analytics and device doubles.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "cli/Script.h"
#include "cli/ScriptDriver.h"
#include "engagement/RateUs.h"
#include "platform/ui/InputField.h"

namespace kestrel::testing {
namespace {

// Drives the rating dialog by taps on the running gallery and checks what follows: the card that
// shows, the stored rating flag, the store address, the mail and the analytics event. A test opens
// the dialog, picks a star and accepts; a low rating then leads to the feedback form, and its Send
// button produces the mail and the event. The fixture holds one app for the whole of a test, so
// whatever the doubles record adds up until the test ends.
const std::string kRule(58, '-');

class RateUsTest : public ::testing::Test {
 protected:
  // The gallery is opened before the lookup, and the pointer is borrowed from the scene that h
  // runs, so it must not be used after h is gone.
  RateUsTest() {
    h.OpenGallery();
    rateUs = h.Find("RateUs")->GetComponent<RateUs>();
  }
  // From the settings' Rate us row.
  void OpenFromSettings() {
    h.Tap("SettingsButton");
    h.Tap("RateRow");
  }
  // Needs the dialog's card to be open already. The star goes first because the accept button is
  // not interactable until one is chosen.
  void Rate(int stars) {
    h.Tap("Card/Stars/Star" + std::to_string(stars));
    h.Tap("Card/RateButton");
  }
  bool Lit(int star) { return h.IsActive("Stars/Star" + std::to_string(star) + "/Lit"); }

  AppHarness h;
  RateUs* rateUs = nullptr;
};

struct SubmitCase {
  const char* name;
  int stars;
  bool storePage;
};

// GoogleTest builds a new fixture, and with it a new app, for each case, so no case sees another's
// calls.
class RateSubmitTest : public RateUsTest, public ::testing::WithParamInterface<SubmitCase> {};

TEST_P(RateSubmitTest, HighRatingsOpenTheStoreAndLowOnesTheFormAndBothAreRemembered) {
  const SubmitCase& c = GetParam();
  OpenFromSettings();
  ASSERT_TRUE(h.IsActive("RateUsPanel/Card"));
  if (c.stars > 0) {
    Rate(c.stars);
  } else {
    // The accept button made interactable in the scene: no star chosen at all.
    rateUs->acceptButton->interactable = true;
    // With a rating of 0 the press takes the same way as 1 or 2 stars: the form opens and the
    // rating still counts as given.
    h.Tap("Card/RateButton");
  }
  EXPECT_FALSE(h.IsActive("RateUsPanel/Card"));
  // The default is 0, so a 1 can only come from a stored value. It is there on accepting, before
  // any form is sent.
  EXPECT_EQ(h.prefs.GetInt("UserRated", 0), 1);
  EXPECT_TRUE(h.mail.Sent().empty()) << "nothing is mailed before the form is sent";
  if (c.storePage) {
    EXPECT_FALSE(h.IsActive("RateUsPanel")) << "the backdrop goes with the dialog";
    // Stops the test on a wrong count, because the next check indexes the first call.
    ASSERT_EQ(h.device.OpenURLCalls().size(), 1u);
    EXPECT_EQ(h.device.OpenURLCalls()[0].address, "market://details?id=app.kestrel.fx");
  } else {
    EXPECT_TRUE(h.IsActive("RateUsPanel")) << "the backdrop stays behind the form";
    EXPECT_TRUE(h.IsActive("RateUsPanel/FeedbackCard"));
    EXPECT_TRUE(h.device.OpenURLCalls().empty());
  }
  // UserRated is already 1 here, yet the row stays: the flag takes effect when the app starts.
  EXPECT_TRUE(h.IsActive("RateRow")) << "the rate button stays until the next start";
}

// Two and Three stand on either side of the border: 2 stars lead to the form, 3 to the store. The
// names become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(Stars, RateSubmitTest,
                         ::testing::Values(SubmitCase{"None", 0, false},
                                           SubmitCase{"One", 1, false}, SubmitCase{"Two", 2, false},
                                           SubmitCase{"Three", 3, true},
                                           SubmitCase{"Five", 5, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RateUsStartTest, TheRateButtonIsHiddenFromTheStartAfterARating) {
  {
    AppHarness first;
    first.OpenGallery();
    // The settings are not opened here, so the row's own flag is read: it tells a hidden row from
    // one in a closed panel.
    EXPECT_TRUE(first.Find("RateRow")->activeSelf());
  }
  AppHarness::Options rated;
  rated.prefs["UserRated"] = 1;
  AppHarness next(rated);
  next.OpenGallery();
  EXPECT_FALSE(next.Find("RateRow")->activeSelf());
  EXPECT_TRUE(next.Find("Lookaround/RateButton") != nullptr)
      << "the end panel's Rate us belongs to the player and stays";
}

TEST_F(RateUsTest, ChoosingFourThenTwoStarsLightsTheFirstTwoAndTurnsTheAcceptLabel) {
  OpenFromSettings();
  EXPECT_FALSE(rateUs->acceptButton->interactable) << "nothing to submit before a star";
  h.Tap("Card/Stars/Star4");
  // The later tap replaces the earlier one: going from 4 to 2 must put out stars 3 and 4 again.
  h.Tap("Card/Stars/Star2");
  EXPECT_EQ(rateUs->rating(), 2);
  EXPECT_TRUE(Lit(1));
  EXPECT_TRUE(Lit(2));
  EXPECT_FALSE(h.Find("Stars/Star3/Lit")->activeSelf());
  EXPECT_FALSE(h.Find("Stars/Star4/Lit")->activeSelf());
  EXPECT_FALSE(h.Find("Stars/Star5/Lit")->activeSelf());
  EXPECT_TRUE(rateUs->acceptButton->interactable);
  EXPECT_EQ(h.Find("Card/RateButton/Label")->GetComponent<platform::Text>()->color(),
            platform::Color::FromBytes(0, 210, 255));

  // Closed and opened again, it shows the choice as it was.
  h.Tap("Card/CloseButton");
  EXPECT_FALSE(h.IsActive("RateUsPanel"));
  // The settings are still open under the closed dialog, so the row can be tapped directly.
  h.Tap("RateRow");
  EXPECT_TRUE(Lit(2));
  EXPECT_EQ(rateUs->rating(), 2);
}

TEST_F(RateUsTest, TheFeedbackMailHasTheSubjectTheAddressesAndTheThirteenPieces) {
  OpenFromSettings();
  Rate(2);
  h.Tap("SendButton");
  ASSERT_EQ(h.mail.Sent().size(), 1u);
  const platform::MailMessage& mail = h.mail.Sent()[0];
  EXPECT_EQ(mail.subject, "Kestrel user feedback");
  // Compared with the component's own fields, so other addresses in the scene need no change here.
  EXPECT_EQ(mail.from, rateUs->mailFrom);
  EXPECT_EQ(mail.to, rateUs->mailTo);
  // The empty message still gets its line end: one newline closes the rule above it and one
  // follows the empty text, hence two in a row.
  EXPECT_EQ(mail.body,
            "Hi\nThis is a feedback message sent from your application.\n\nFeedback Data:\n" +
                kRule +
                "\nApplication: Kestrel\nBuild Version: 0.1.0\nDevice Language: English\n"
                "Platform: Linux\nStars: 2\n" +
                kRule + "\n\nFeedback Message:\n" + kRule + "\n\n" + kRule + "\n")
      << "2 stars and an empty message: nothing between the last two rules";
  EXPECT_FALSE(h.IsActive("RateUsPanel")) << "form and backdrop close";
}

TEST_F(RateUsTest, TheEventComesFirstAndCarriesHowTheDialogWasOpened) {
  struct Opened {
    const char* type;
    std::function<void()> open;
  };
  // The end panel's Rate us is a prompt; the settings' row is the user's own button.
  for (const Opened& opened :
       {Opened{"button", [this] { OpenFromSettings(); }}, Opened{"popup", [this] {
                                                                   h.Tap("Plasma");
                                                                   h.Tap("StartButton");
                                                                   h.RunFor(35);
                                                                   h.Tap("Lookaround/RateButton");
                                                                 }}}) {
    opened.open();
    ASSERT_TRUE(h.IsActive("RateUsPanel/Card")) << opened.type;
    Rate(1);
    // Both rounds run in one app and the first mail stays recorded, so only the increase is
    // checked: 0 to 1, then 1 to 2.
    size_t mailsBefore = h.mail.Sent().size();
    h.Tap("SendButton");
    ASSERT_FALSE(h.analytics.Events().empty());
    EXPECT_EQ(h.analytics.Events().back(),
              (platform::RecordingAnalytics::Event{"feedback_sent", "type", opened.type}));
    EXPECT_EQ(h.mail.Sent().size(), mailsBefore + 1);
    // The next round starts from the gallery, where it taps Plasma.
    h.PressBack();  // leaves the settings, if they are open
  }
}

TEST_F(RateUsTest, TheBackKeyClosesTheDialogAndTheNextOpeningShowsTheStarsFirst) {
  OpenFromSettings();
  Rate(1);
  ASSERT_TRUE(h.IsActive("FeedbackCard"));
  // One press closes the form and its backdrop but goes no further back than the settings.
  h.PressBack();
  EXPECT_FALSE(h.IsActive("RateUsPanel"));
  EXPECT_EQ(h.app().State, "SETTINGS");
  h.Tap("RateRow");
  EXPECT_TRUE(h.IsActive("RateUsPanel/Card"));
  EXPECT_FALSE(h.IsActive("FeedbackCard")) << "one card at a time";
}

TEST_F(RateUsTest, AScriptTypesIntoTheFormAndTheMessageIsMailedAsTyped) {
  OpenFromSettings();
  Rate(2);
  // Backspace turns "Too darkk" into "Too dark" and enter starts a second line. There, left puts
  // the caret before the last letter of "at nigt", so the h makes it "at night", and end moves the
  // caret back for the full stop.
  const auto script = cli::ParseScript(
      "tap ShopCanvas/RateUs/RateUsPanel/FeedbackCard/Field\ntype Too darkk\nkey backspace\nkey "
      "enter\n"
      "type at nigt\nkey left\ntype h\nkey end\ntype .\nwait 0.1\n",
      "form.kes");
  ASSERT_TRUE(script) << script.problem();
  cli::ScriptDriver driver(h.engine(), *script, {});
  while (!driver.finished()) {
    driver.Advance();
    h.Step();
  }
  EXPECT_TRUE(driver.failures().empty()) << ::testing::PrintToString(driver.failures());
  EXPECT_EQ(rateUs->userMessage->text(), "Too dark\nat night.");
  h.Tap("SendButton");
  ASSERT_EQ(h.mail.Sent().size(), 1u);
  // The rules on both sides are part of the search, so extra text around the message would fail
  // it.
  EXPECT_NE(h.mail.Sent()[0].body.find("Feedback Message:\n" + kRule + "\nToo dark\nat night.\n" +
                                       kRule + "\n"),
            std::string::npos);
  EXPECT_FALSE(platform::InputField::Focused()) << "the tap on Send took the focus away";
}

TEST_F(RateUsTest, TypingWithNoFieldFocusedFailsTheScript) {
  const auto script = cli::ParseScript("type hello\nwait 0.1\n", "form.kes");
  // The script itself is valid; the missing focus only shows when the driver runs it.
  ASSERT_TRUE(script);
  cli::ScriptDriver driver(h.engine(), *script, {});
  while (!driver.finished()) {
    driver.Advance();
    h.Step();
  }
  ASSERT_EQ(driver.failures().size(), 1u);
  EXPECT_NE(driver.failures()[0].find("no input field has focus"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::testing
