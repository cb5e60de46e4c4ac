/*
 * Checks each message with CheckMail, logs the problem if there is one, and records the message
 * either way.
 */
#include "platform/net/Mail.h"

#include "platform/core/Log.h"
#include "platform/net/MailText.h"

namespace kestrel::platform {

void RecordingMailClient::Send(MailMessage message) {
  if (auto checked = CheckMail(message); !checked) {
    Log::Error("A mail is not sent: " + checked.problem());
  }
  sent_.push_back(std::move(message));
}

}  // namespace kestrel::platform
