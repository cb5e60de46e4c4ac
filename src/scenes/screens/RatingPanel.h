// The rating dialog (RateUs): on the dimming backdrop, which is the application manager's
// rating panel (`RateUsPanel`), the star card ("Card": five stars, the accept button and
// "Not now") and the feedback form ("FeedbackCard": the multi-line field, its counter and
// Send). There is one rating dialog in the app: every Rate us control opens this one.
// The settings' Rate us row opens it as "button" (that row is `rateButton`, hidden once the
// user has rated); the end panel's Rate us opens it as "popup" (see BindRatePopup).
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include <string>

#include "platform/core/Handle.h"
#include "scenes/parts/Builder.h"

namespace kestrel {
class KestrelManager;
class RateUs;
}  // namespace kestrel

namespace kestrel::scenes {

struct RatingPanelDef {
  GameObject& shell;
  KestrelManager& manager;
  std::string productName{};
  // The control that opens the dialog (the settings' Rate us row); none: nothing opens it.
  Button* openedBy = nullptr;
  std::string mailHost{};
  std::string mailFrom{};
  std::string mailTo{};
};

struct RatingPanel {
  // The backdrop (`DarkBG`, the manager's `RateUsPanel`) holding both cards.
  GameObject& panel;
  RateUs& rateUs;
};

RatingPanel BuildRatingPanel(Builder& b, const RatingPanelDef& def);

// Makes `control` open the dialog as a prompt ("popup"), on top of what it already does.
void BindRatePopup(Button& control, RateUs& rateUs, KestrelManager& manager);

}  // namespace kestrel::scenes
