// The analytics bootstrap: when first started it turns the analytics client's own logging
// down to errors and starts the client's dependency check, whose handler writes one error
// line naming the status when the check fails. It keeps no state, retries nothing, and
// nothing waits for the check or depends on its outcome.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/services/Analytics.h"

namespace kestrel {

class AnalyticsManager : public platform::ComponentOf<AnalyticsManager> {
 public:
  static constexpr std::string_view kTypeName = "AnalyticsManager";

  void Start() override;

  // The error line a failed check writes.
  static std::string FailureLine(platform::AnalyticsStatus status);
};

}  // namespace kestrel
