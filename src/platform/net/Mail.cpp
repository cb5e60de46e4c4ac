#include "platform/net/Mail.h"

namespace kestrel::platform {

void RecordingMailClient::Send(MailMessage message) {
  sent_.push_back(std::move(message));
}

}  // namespace kestrel::platform
