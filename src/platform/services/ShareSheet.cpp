/*
 * Records the request as owned copies before the attached sheet, if any, gets it.
 */
#include "platform/services/ShareSheet.h"

namespace kestrel::platform {

void RecordingShareSheet::Share(std::string_view subject, std::string_view text) {
  requests_.push_back({std::string(subject), std::string(text)});
  if (shown_) shown_->Share(subject, text);
}

}  // namespace kestrel::platform
