#include "platform/services/Analytics.h"

namespace kestrel::platform {

void RecordingAnalytics::LogEvent(std::string_view name, std::string_view parameter,
                                  std::string_view value) {
  events_.push_back({std::string(name), std::string(parameter), std::string(value)});
}

}  // namespace kestrel::platform
