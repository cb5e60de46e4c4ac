/*
 * Carries the dialog from opening to mail through two pieces of state, the chosen rating and the
 * way the dialog was opened. Choosing a star sets the rating and unlocks the accept button;
 * submitting reads the rating to pick the store or the form; sending the form reads both. Neither
 * is reset on closing, so a reopened dialog still holds the last rating until another star is
 * chosen. Panels and controls are weak handles, and a missing one is skipped.
 */
#include "engagement/RateUs.h"

#include <utility>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Preferences.h"
#include "platform/net/Mail.h"
#include "platform/services/Analytics.h"
#include "platform/services/Device.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Ui.h"

namespace kestrel {

namespace {

// Only the key's presence is tested, never its value.
constexpr const char* kUserRated = "UserRated";
// The accept label's colour once a star has been chosen.
constexpr platform::Color kChosenLabel = platform::Color::FromBytes(0, 210, 255, 255);
constexpr const char* kRule = "----------------------------------------------------------";

void SetActive(const platform::ObjectRef& object, bool active) {
  if (platform::GameObject* o = object.get()) o->SetActive(active);
}

}  // namespace

void RateUs::Start() {
  if (engine().prefs().HasKey(kUserRated)) SetActive(rateButton, false);
}

// The origin is kept because the analytics event is sent much later, from SendFeedback.
void RateUs::Open(std::string how) {
  type = std::move(how);
  SetActive(PanelRate, true);
  SetActive(DarkBG, true);
}

void RateUs::RatePopup() {
  Open("popup");
}

void RateUs::RateButton() {
  Open("button");
}

// Lights the stars below the chosen number and puts out the rest, so a lower second choice
// corrects a higher first one.
void RateUs::StarsButton(int stars) {
  userRating = stars;
  platform::Button* accept = acceptButton.get();
  if (accept && stars >= 1) accept->interactable = true;
  if (accept) {
    if (auto* label = accept->gameObject().GetComponentInChildren<platform::Text>()) {
      label->SetColor(kChosenLabel);
    }
  }
  for (size_t i = 0; i < starButton.size(); ++i) {
    platform::Button* star = starButton[i].get();
    if (!star) continue;
    // Indexes start at 0 and ratings at 1: with 3 stars, indexes 0, 1 and 2 are lit and 3 onwards
    // are not.
    const bool lit = static_cast<int>(i) < stars;
    platform::GameObject& object = star->gameObject();
    // Only the children are switched. The star's own object stays active, so an unlit star can
    // still be tapped.
    for (size_t child = 0; child < object.childCount(); ++child) {
      object.GetChild(child)->SetActive(lit);
    }
  }
}

// A rating of 2 swaps the panel for the form and leaves the backdrop up behind it; a rating of 3
// takes the backdrop down and opens the store. The rating counts as given in both cases, even if
// the form is never sent.
void RateUs::RateSubmit() {
  SetActive(PanelRate, false);
  if (userRating < 3) {
    SetActive(PanelFeedback, true);
  } else {
    SetActive(DarkBG, false);
    platform::Device& device = engine().device();
    // "market:" is Android's scheme for opening an app's page in the store.
    device.OpenURL("market://details?id=" + device.Identifier());
  }
  engine().prefs().SetInt(kUserRated, 1);
}

// Built from the present rating and field text; without a message field, that section is empty.
std::string RateUs::FeedbackBody() const {
  const platform::Device& device = engine().device();
  const platform::InputField* message = userMessage.get();
  const std::string rule = kRule;
  return "Hi\nThis is a feedback message sent from your application.\n\nFeedback Data:\n" + rule +
         "\nApplication: " + device.ProductName() + "\nBuild Version: " + device.Version() +
         "\nDevice Language: " + device.SystemLanguage() + "\nPlatform: " + device.PlatformName() +
         "\nStars: " + std::to_string(userRating) + "\n" + rule + "\n\nFeedback Message:\n" + rule +
         "\n" + (message ? message->text() : std::string()) + "\n" + rule + "\n";
}

// The body is composed during this call, so later edits to the field do not reach the mail.
void RateUs::SendFeedback() {
  engine().analytics().LogEvent("feedback_sent", "type", type);
  SetActive(PanelFeedback, false);
  SetActive(DarkBG, false);
  // The client sends on its own time and logs the outcome; nothing here waits for it.
  engine().mail().Send({.from = mailFrom,
                        .to = mailTo,
                        .subject = engine().device().ProductName() + " user feedback",
                        .body = FeedbackBody()});
}

void RateUs::DoAnimation() {
  if (auto* tween = gameObject().GetComponent<platform::Tween>()) tween->Restart();
}

void RateUs::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("PanelRate", PanelRate, FieldFlags::NotDumped);
  v.Field("PanelFeedback", PanelFeedback, FieldFlags::NotDumped);
  v.Field("DarkBG", DarkBG, FieldFlags::NotDumped);
  v.Field("rateButton", rateButton, FieldFlags::NotDumped);
  v.Field("starButton", starButton, FieldFlags::NotDumped);
  v.Field("acceptButton", acceptButton, FieldFlags::NotDumped);
  v.Field("userRating", userRating);
  // "type" in a dump is the component's class; `type` shows under the name of what it is.
  v.Field("openedAs", type, FieldFlags::NullWhenEmpty);
  v.Field("mailFrom", mailFrom);
  v.Field("mailTo", mailTo);
  v.Field("userMessage", userMessage, FieldFlags::NotDumped);
  v.Field("mailHost", mailHost);
}

}  // namespace kestrel
