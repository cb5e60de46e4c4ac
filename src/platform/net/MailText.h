// The text of a mail as it goes over SMTP: the checks a message must pass, and the message
// put together with its headers (From, To, Subject, Date, Message-ID, MIME) and a body in
// quoted-printable UTF-8, every line ending in CRLF. Pure functions, no network. The body
// never reaches a header, and nothing here ever logs a message's text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "platform/net/Mail.h"

namespace kestrel::platform {

// A bare address, local@domain: a dot-atom local part, a domain of at least two labels of
// letters, digits and inner hyphens. Placeholders ("[Your feedback mail]") fail.
// `role` names the address in the problem ("the recipient address").
Result<void> CheckMailAddress(std::string_view address, std::string_view role);

// Both addresses valid and no control character in any header value (the subject's
// included): what a message must pass before anything is sent.
Result<void> CheckMail(const MailMessage& message);

// What makes one sending of a message unique.
struct MailStamp {
  std::chrono::system_clock::time_point date = {};
  // Without the angle brackets: "<random>@<the sender's domain>".
  std::string messageId = {};
};

// A random id on the domain of `from`.
std::string NewMessageId(std::string_view from);
// "Fri, 25 Dec 2026 01:22:48 +0000" (RFC 5322, in UTC).
std::string MailDate(std::chrono::system_clock::time_point date);
// The body in quoted-printable with CRLF line ends: lines of at most 76 characters, "\n"
// as a line break, a lone "\r" and any byte outside printable ASCII encoded, and no line
// that begins with "." (so that no line can end the SMTP data).
std::string QuotedPrintable(std::string_view body);
// The subject as a header value: as it is when it is short printable ASCII, else as
// RFC 2047 encoded words in UTF-8, folded onto continuation lines.
std::string SubjectHeaderValue(std::string_view subject);

// The whole message, headers and body, once CheckMail passes; it ends in CRLF.
Result<std::string> ComposeMail(const MailMessage& message, const MailStamp& stamp);

// The address as it may appear in the log: control characters shown as escapes.
std::string MailAddressForLog(std::string_view address);

}  // namespace kestrel::platform
