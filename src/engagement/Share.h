// The share action behind the settings' Share row: opens the share sheet with the app's
// product name as subject and the configuration's share text as body, then reports the
// share to analytics. It shares text only (no screenshot, no attachment), keeps no state,
// and never learns what the user did with the sheet.
#pragma once

#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace kestrel {

class Share : public platform::ComponentOf<Share> {
 public:
  static constexpr std::string_view kTypeName = "Share";

  // Each call runs a routine of its own: two quick taps share twice.
  void ShareButton();
  // At the end of the frame: the sheet with the share text as it is then, then the event.
  platform::Routine TakeSSAndShare();
};

}  // namespace kestrel
