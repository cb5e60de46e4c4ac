/*
 * Keeps each text set, both as the current content and in the record.
 */
#include "platform/services/Clipboard.h"

namespace kestrel::platform {

void RecordingClipboard::Set(std::string_view text) {
  text_ = std::string(text);
  setCalls_.push_back(text_);
}

}  // namespace kestrel::platform
