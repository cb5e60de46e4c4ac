// The mail client on libcurl's SMTP: one worker thread of the client's own sends the mails
// handed over, one at a time, in the order they came. The connection is upgraded with
// STARTTLS before anything else is said, and a server that does not offer it gets nothing
// (never a fallback to plain text); the server's certificate and host name are verified.
// The password is read when a mail goes, and it is never logged, dumped or shown. The worker
// loads libcurl when the first mail goes (CurlLibrary.h); without it each mail is not sent,
// and its one line names the library and why.
//
// Send checks and composes the message on the caller's thread and returns; every outcome
// is one log line: sent, or why not.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/backends/curl/CurlFiles.h"
#include "platform/core/Result.h"
#include "platform/core/Secrets.h"
#include "platform/net/Mail.h"

namespace kestrel::platform {

inline constexpr long kSubmissionPort = 587;
// kMailPasswordVariable, the environment variable holding the mail password when no file
// is named, is in Secrets.h with the other secrets.

// The bounds on one mail. The defaults are the app's; tests shorten them.
struct MailLimits {
  std::chrono::milliseconds connectTimeout{10'000};
  // One mail, from the connection to the server's last answer.
  std::chrono::milliseconds overallTimeout{60'000};
  // How long quitting waits for the mails not yet sent before it gives them up.
  std::chrono::milliseconds quitWait{10'000};
};

struct CurlMailOptions {
  // The SMTP server's host name (the settings' mailHost) and port.
  std::string host = {};
  long port = kSubmissionPort;
  // A PEM file of certificates trusted besides the system's store; empty: the system's.
  std::string caFile = {};
  // A file holding the password (the settings' mailPasswordFile), readable by its owner
  // alone; empty: the environment variable KESTREL_MAIL_PASSWORD.
  std::string passwordFile = {};
  MailLimits limits = {};
  CurlLibraryFiles library = {};
};

// The password from `passwordFile` when one is named (its one line, without the line
// break; refused when its group or others may read it), else from KESTREL_MAIL_PASSWORD.
// A problem never holds the password.
Result<std::string> ReadMailPassword(const std::string& passwordFile);

class CurlMailClient final : public MailClient {
 public:
  explicit CurlMailClient(CurlMailOptions options);
  // Waits for the mails not yet sent, up to limits.quitWait; then gives them up with one
  // line.
  ~CurlMailClient() override;

  // The sender's address is the account's user name.
  void Send(MailMessage message) override;

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace kestrel::platform
