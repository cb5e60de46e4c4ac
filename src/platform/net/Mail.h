// Mail for the app: a plain-text message handed to the mail client, which sends it on its
// own time, away from the frame loop.
//
//   engine().mail().Send({.from = settings.mailFrom, .to = settings.mailTo,
//                         .subject = productName + " user feedback", .body = body});
//
// Send returns at once and nothing reports back: the outcome (sent, or why not) is only
// logged. The client owns its account settings (server, user, password); a caller never
// sees or passes a password. Frame-loop thread only, for Send.
#pragma once

#include <string>
#include <vector>

namespace kestrel::platform {

struct MailMessage {
  // The sender's and the one recipient's addresses, bare ("name@example.org").
  std::string from = {};
  std::string to = {};
  std::string subject = {};
  // The text as typed: lines end in "\n"; any length and any UTF-8 arrive as given.
  std::string body = {};
};

class MailClient {
 public:
  MailClient() = default;
  MailClient(const MailClient&) = delete;
  MailClient& operator=(const MailClient&) = delete;
  virtual ~MailClient() = default;

  // Hands the message over and returns at once. A message that cannot be sent as it is
  // (an invalid address, a control character in a header) is refused with one error line.
  virtual void Send(MailMessage message) = 0;
};

// The double for tests and offline runs: keeps every message handed to it and sends
// nothing. It refuses what the real client would refuse, in the same words, and keeps
// those messages too, so that a test sees what was asked for.
class RecordingMailClient final : public MailClient {
 public:
  void Send(MailMessage message) override;

  // Every message handed to Send, in order.
  const std::vector<MailMessage>& Sent() const { return sent_; }

 private:
  std::vector<MailMessage> sent_;
};

}  // namespace kestrel::platform
