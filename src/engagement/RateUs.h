// The star-rating dialog and its feedback form. The user picks a number of stars and
// submits: three or more open the app's store page, fewer open a form whose text is mailed
// with facts about the app and the device to the maker's feedback address. Either way
// "UserRated" is stored, and from the next start the rate button is hidden.
// It never waits for the mail and never learns how the send went; nothing but the
// controls bound to it calls it.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

namespace platform {
class Button;
class InputField;
}  // namespace platform

class RateUs : public platform::ComponentOf<RateUs> {
 public:
  static constexpr std::string_view kTypeName = "RateUs";

  platform::ObjectRef PanelRate;
  platform::ObjectRef PanelFeedback;
  platform::ObjectRef DarkBG;
  platform::ObjectRef rateButton;
  std::vector<platform::Ref<platform::Button>> starButton;
  platform::Ref<platform::Button> acceptButton;
  std::string mailFrom = "[Your mail from which messages will be sent]";
  // The client holds the account's password; this names where it comes from.
  std::string mailFromPassword = "[Your mail password: KESTREL_MAIL_PASSWORD]";
  std::string mailTo = "[Your feedback mail]";
  platform::Ref<platform::InputField> userMessage;
  std::string mailHost;

  void Start() override;

  void RatePopup();
  void RateButton();
  // `stars`: 0 to the number of stars; each star passes its own number, 1 for the first.
  void StarsButton(int stars);
  void RateSubmit();
  void SendFeedback();
  void DoAnimation();

  int rating() const { return userRating; }
  const std::string& openedAs() const { return type; }
  // The mail's text for the rating and message as they are now.
  std::string FeedbackBody() const;

  void Fields(platform::FieldVisitor& v) override;

 private:
  void Open(std::string how);

  int userRating = 0;
  std::string type;
};

}  // namespace kestrel
