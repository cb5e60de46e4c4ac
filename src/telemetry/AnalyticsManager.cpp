#include "telemetry/AnalyticsManager.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace kestrel {

std::string AnalyticsManager::FailureLine(platform::AnalyticsStatus status) {
  return "Could not resolve all analytics dependencies: " +
         std::string(platform::AnalyticsStatusName(status));
}

void AnalyticsManager::Start() {
  platform::Analytics& analytics = engine().analytics();
  analytics.SetLogLevel(platform::AnalyticsLogLevel::Error);
  // Runs on the client's thread: it touches nothing of the app, it only logs.
  analytics.CheckDependencies([](platform::AnalyticsStatus status) {
    if (status != platform::AnalyticsStatus::Available) platform::Log::Error(FailureLine(status));
  });
}

}  // namespace kestrel
