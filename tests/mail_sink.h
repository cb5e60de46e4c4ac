// The mail sink (tools/mail-sink/mail-sink.py, aiosmtpd under /usr/bin/python3) as a test
// fixture: a real SMTP server on a free port of 127.0.0.1, with STARTTLS required (or not
// offered at all), AUTH only after TLS for one user, the local services' certificate, and
// every accepted mail written to its folder. Stopped (SIGTERM, then a wait) when the object
// goes; a server that does not come up is an exception quoting what it printed.
//
//   MailSink sink;
//   ... a client sends to 127.0.0.1:sink.port() as sink.user(), trusting sink.caFile() ...
//   EXPECT_EQ(sink.Mails()[0]["body"], body);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrel::testing {

enum class SinkTls { Required, NotOffered };

struct MailSinkOptions {
  SinkTls tls = SinkTls::Required;
  // How late the server answers each mail's data.
  std::chrono::milliseconds dataDelay{0};
  std::string user = "app@kestrel.test";
  std::string password = "correct horse battery staple";
};

class MailSink {
 public:
  explicit MailSink(MailSinkOptions options = {});
  ~MailSink();
  MailSink(const MailSink&) = delete;
  MailSink& operator=(const MailSink&) = delete;

  int port() const { return port_; }
  std::string caFile() const;
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  // A file holding the password, mode 0600, for the client's passwordFile.
  std::filesystem::path passwordFile() const { return folder_ / "password"; }
  // The folder for the test's own files; removed with the sink.
  const std::filesystem::path& folder() const { return folder_; }

  // The mails received so far, in order: {"mailFrom", "rcptTos", "user", "headers", "body"}.
  std::vector<nlohmann::json> Mails() const;
  // What the server printed.
  std::string log() const;

 private:
  MailSinkOptions options_;
  std::filesystem::path folder_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace kestrel::testing
