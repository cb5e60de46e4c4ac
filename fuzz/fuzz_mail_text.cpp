// The feedback mail's text from what the user typed: the input is split at its first three
// NUL bytes into sender, recipient, subject and body (the rest), checked and composed.
#include <chrono>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "platform/net/MailText.h"

namespace {
// The text up to the next NUL (all of it when there is none), taken off the front.
std::string TakeField(std::string_view& input) {
  const size_t end = input.find('\0');
  std::string field(input.substr(0, end));
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return field;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel::platform;
  std::string_view input = kestrel::fuzz::Text(data, size);
  MailMessage message;
  message.from = TakeField(input);
  message.to = TakeField(input);
  message.subject = TakeField(input);
  message.body = std::string(input);
  (void)QuotedPrintable(message.body);
  (void)SubjectHeaderValue(message.subject);
  (void)MailAddressForLog(message.from);
  if (CheckMail(message)) {
    const MailStamp stamp{.date = std::chrono::system_clock::time_point(std::chrono::seconds(0)),
                          .messageId = NewMessageId(message.from)};
    (void)ComposeMail(message, stamp);
  }
  return 0;
}
