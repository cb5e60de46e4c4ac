// The mail client against a real SMTP server on loopback (aiosmtpd, STARTTLS required).
#include "platform/backends/curl/CurlMail.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app_harness.h"
#include "mail_cases.h"
#include "mail_sink.h"
#include "platform/core/Log.h"
#include "scoped_env.h"

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::MailSink;
using testing::MailSinkOptions;
using testing::SinkTls;

// Mails go through a CurlMailClient to a MailSink on loopback, and the tests compare what the sink
// received and what was logged with what was asked for. OptionsFor points a client at a sink and
// Feedback builds a valid message from that sink's user; a test changes one or the other to
// provoke a refusal. SendAll hands the messages over and destroys the client, and that destruction
// is the wait for delivery, so the sink is read only afterwards. The password test calls
// ReadMailPassword directly with no server, and the last test goes through an AppHost built from a
// settings file instead.
CurlMailOptions OptionsFor(const MailSink& sink) {
  return {.host = "127.0.0.1",
          .port = sink.port(),
          .caFile = sink.caFile(),
          .passwordFile = sink.passwordFile().string(),
          .limits = {.connectTimeout = 2s, .overallTimeout = 5s, .quitWait = 5s}};
}

// The sender is the sink's own user because OptionsFor sets no user name: this address is the only
// thing here that tells the client who logs in.
MailMessage Feedback(const MailSink& sink) {
  return {.from = sink.user(),
          .to = "feedback@kestrel.test",
          .subject = "Kestrel user feedback",
          .body = testing::TwoStarFeedbackBody()};
}

// Sends the messages through one client and lets it go, which waits for them; returns
// every line logged meanwhile.
std::vector<LogLine> SendAll(const CurlMailOptions& options,
                             const std::vector<MailMessage>& messages) {
  // The capture is declared outside the client's scope, so it is still in place while the client's
  // destructor waits and logs how the mails ended.
  ScopedLogCapture log;
  {
    // The inner scope destroys the client before the lines are read; without it the list could be
    // copied while mails are still on their way.
    CurlMailClient client(options);
    for (const MailMessage& message : messages) client.Send(message);
  }
  return log.sink().Lines();
}

// Used for failure messages, so that a wrong count of mails or lines shows what the client logged.
std::string Joined(const std::vector<LogLine>& lines) {
  std::string text;
  for (const LogLine& line : lines) text += line.text + "\n";
  return text;
}

// A port of 127.0.0.1 where nothing listens.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the zeroed address, which asks the kernel to pick a free one;
  // getsockname then reads back which it chose, in network byte order. The socket never listens,
  // and closing it releases the port, so a connection there is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(CurlMail, EachBodyArrivesByteForByteWithItsSenderRecipientAndSubject) {
  MailSink sink;
  // Non-ASCII text longer than the 78 characters recommended for a mail line, so the subject has
  // to be encoded and folded on the way out and still read back as this exact string.
  const std::string longSubject =
      "Rückmeldung zu Kestrel — 日本語の件名もきちんと届くこと ✓ " + std::string(60, 'x');
  const auto cases = testing::BodiesThatMustArriveIntact();
  std::vector<MailMessage> messages;
  for (size_t i = 0; i < cases.size(); ++i) {
    MailMessage message = Feedback(sink);
    // The index makes the recipients differ, feedback+0, feedback+1 and so on, so a mail lost,
    // doubled or out of order shows in the comparison of mails[i] with messages[i].
    message.to = "feedback+" + std::to_string(i) + "@kestrel.test";
    // One message carries the long subject and the others keep the plain one; this needs at least
    // three bodies in the list to take effect.
    if (i == 2) message.subject = longSubject;
    message.body = cases[i].body;
    messages.push_back(message);
  }
  const std::vector<LogLine> lines = SendAll(OptionsFor(sink), messages);

  const std::vector<nlohmann::json> mails = sink.Mails();
  // Fatal, because the loop below indexes mails by the position of the case.
  ASSERT_EQ(mails.size(), cases.size()) << Joined(lines) << sink.log();
  for (size_t i = 0; i < cases.size(); ++i) {
    const nlohmann::json& mail = mails[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(mail["body"].get<std::string>(), cases[i].body);
    EXPECT_EQ(mail["mailFrom"], sink.user());
    EXPECT_EQ(mail["user"], sink.user());
    // Compared as a whole array: the envelope must name this one recipient and no other.
    EXPECT_EQ(mail["rcptTos"], nlohmann::json::array({messages[i].to}));
    const nlohmann::json& headers = mail["headers"];
    EXPECT_EQ(headers["From"], sink.user());
    EXPECT_EQ(headers["To"], messages[i].to);
    EXPECT_EQ(headers["Subject"], messages[i].subject);
    EXPECT_EQ(headers["MIME-Version"], "1.0");
    EXPECT_EQ(headers["Content-Transfer-Encoding"], "quoted-printable");
    // The domain is the one in the addresses used here, not the name of the machine running the
    // test.
    EXPECT_TRUE(headers["Message-ID"].get<std::string>().ends_with("@kestrel.test>"));
    EXPECT_FALSE(headers.contains("Bcc"));
  }
  for (const LogLine& line : lines) EXPECT_EQ(line.level, LogLevel::Information) << line.text;
}

// Each way a mail cannot go: nothing reaches the server, one error line says why, and the
// password is in no line.
TEST(CurlMail, AMailThatCannotGoSendsNothingAndLogsOneLine) {
  // A row starts from options and a message that would succeed, and `change` spoils one thing in
  // them or in the sink's files; an empty function changes nothing, as for the server without
  // STARTTLS. `says` is a fragment that the single error line must contain.
  const struct {
    const char* name;
    SinkTls tls;
    std::function<void(CurlMailOptions&, MailMessage&, const MailSink&)> change;
    const char* says;
  } cases[] = {
      {"a server that offers no STARTTLS",
       SinkTls::NotOffered,
       {},
       "does not offer STARTTLS, and no mail goes without TLS"},
      {"a wrong password", SinkTls::Required,
       [](CurlMailOptions& options, MailMessage&, const MailSink& sink) {
         const auto file = sink.folder() / "wrong-password";
         std::ofstream(file) << "not the password\n";
         // Readable by its owner alone, so the file passes the permission check and it is the
         // server that turns the password down.
         std::filesystem::permissions(file, std::filesystem::perms::owner_read);
         options.passwordFile = file.string();
       },
       "refused the user name \"app@kestrel.test\" and its password"},
      {"a certificate nobody trusts", SinkTls::Required,
       [](CurlMailOptions& options, MailMessage&, const MailSink&) { options.caFile.clear(); },
       "the TLS connection to the mail server 127.0.0.1:"},
      {"a server that is not there", SinkTls::Required,
       [](CurlMailOptions& options, MailMessage&, const MailSink&) { options.port = ClosedPort(); },
       "could not be reached"},
      {"a header injected in the recipient", SinkTls::Required,
       [](CurlMailOptions&, MailMessage& message, const MailSink&) {
         // Put into a header as it stands, the line break would end the To line and start a Bcc
         // line. The expected text shows it escaped as \r\n, which also keeps the log entry on one
         // line.
         message.to = "a@b.c\r\nBcc: x@y.z";
       },
       "the recipient address \"a@b.c\\r\\nBcc: x@y.z\" holds a line break"},
      {"a header injected in the subject", SinkTls::Required,
       [](CurlMailOptions&, MailMessage& message, const MailSink&) {
         message.subject = "Kestrel\r\nBcc: x@y.z";
       },
       "the subject holds a line break or a control character"},
      {"the placeholder recipient", SinkTls::Required,
       [](CurlMailOptions&, MailMessage& message, const MailSink&) {
         message.to = "[Your feedback mail]";
       },
       "the recipient address \"[Your feedback mail]\" is not a valid address"},
      {"the placeholder sender", SinkTls::Required,
       [](CurlMailOptions&, MailMessage& message, const MailSink&) {
         message.from = "[Your mail from which messages will be sent]";
       },
       "the sender address \"[Your mail from which messages will be sent]\" is not a valid"},
      {"the host nobody configured", SinkTls::Required,
       [](CurlMailOptions& options, MailMessage&, const MailSink&) {
         options.host = "smtp.kestrel.invalid";
       },
       "is under the reserved domain .invalid and is never contacted"},
      {"a password file others may read", SinkTls::Required,
       [](CurlMailOptions&, MailMessage&, const MailSink& sink) {
         // Adds the group's read bit to the existing ones, so the owner can still read the file
         // and the refusal comes from the extra bit.
         std::filesystem::permissions(sink.passwordFile(), std::filesystem::perms::group_read,
                                      std::filesystem::perm_options::add);
       },
       "is refused: its group or others may read it"},
  };
  // The two servers are shared by the rows of their kind. That works because no row may deliver
  // anything: a mail that slips through also fails the later rows on that sink.
  MailSink required;
  MailSink plain({.tls = SinkTls::NotOffered});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailSink& sink = c.tls == SinkTls::Required ? required : plain;
    CurlMailOptions options = OptionsFor(sink);
    MailMessage message = Feedback(sink);
    // An empty std::function throws when called, hence the test before the call.
    if (c.change) c.change(options, message, sink);
    const std::vector<LogLine> lines = SendAll(options, {message});
    // Puts the shared password file back to owner read and write, so a row that loosened it cannot
    // make a later one fail for the wrong reason.
    std::filesystem::permissions(sink.passwordFile(), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    EXPECT_TRUE(sink.Mails().empty()) << sink.log();
    ASSERT_EQ(lines.size(), 1u) << Joined(lines);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_TRUE(lines[0].text.starts_with("A mail is not sent: ")) << lines[0].text;
    EXPECT_NE(lines[0].text.find(c.says), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].text.find(sink.password()), std::string::npos);
  }
}

TEST(CurlMail, ThePasswordComesFromItsPrivateFileElseTheEnvironment) {
  const auto folder = std::filesystem::temp_directory_path() / "kestrel-mail-password-test";
  std::filesystem::create_directories(folder);
  // Writes first and sets the permissions after, since some rows leave the file read-only. Binary
  // mode keeps "\r\n" as written. It returns the path, so the files are created while the table
  // below is being built.
  const auto write = [&](const std::string& name, const std::string& text,
                         std::filesystem::perms perms) {
    const auto file = folder / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::permissions(file, perms);
    return file.string();
  };
  using std::filesystem::perms;
  // An empty `file` means no password file is configured, and a null `environment` stands for a
  // variable that is not set. The first row supplies both sources to show that the file wins.
  const struct {
    const char* name;
    std::string file;
    const char* environment;
    std::string password;  // empty: refused
    const char* says;
  } cases[] = {
      {"the file's one line", write("a", "s3cret\n", perms::owner_read), "from the env", "s3cret",
       ""},
      {"a CRLF line end", write("b", "s3cret\r\n", perms::owner_read | perms::owner_write), nullptr,
       "s3cret", ""},
      {"no line end, spaces kept", write("c", " s3 cret ", perms::owner_read), nullptr, " s3 cret ",
       ""},
      {"readable by the group", write("d", "s3cret\n", perms::owner_read | perms::group_read),
       nullptr, "", "its group or others may read it"},
      {"readable by others", write("e", "s3cret\n", perms::owner_read | perms::others_read),
       nullptr, "", "its group or others may read it"},
      {"an empty file", write("f", "\n", perms::owner_read), nullptr, "", "is empty"},
      {"a missing file", (folder / "none").string(), nullptr, "", "could not be read"},
      {"no file: the environment", "", "from the env", "from the env", ""},
      {"neither", "", nullptr, "", "no mail password: set the environment variable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env(kMailPasswordVariable, c.environment);
    const Result<std::string> password = ReadMailPassword(c.file);
    if (c.password.empty()) {
      ASSERT_FALSE(password);
      EXPECT_NE(password.problem().find(c.says), std::string::npos) << password.problem();
      // A refusal must not quote the file's content, even when the file could be read.
      EXPECT_EQ(password.problem().find("s3cret"), std::string::npos);
    } else {
      ASSERT_TRUE(password) << password.problem();
      EXPECT_EQ(*password, c.password);
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(CurlMail, QuittingWaitsForAMailOnItsWay) {
  // The 700 ms delay is well inside the 5 s that OptionsFor allows for quitting, so destroying the
  // client has to wait for the answer instead of dropping the mail.
  MailSink sink({.dataDelay = 700ms});
  const std::vector<LogLine> lines = SendAll(OptionsFor(sink), {Feedback(sink)});
  ASSERT_EQ(sink.Mails().size(), 1u) << Joined(lines);
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_EQ(lines[0].text, "A mail to \"feedback@kestrel.test\" is sent through 127.0.0.1:" +
                               std::to_string(sink.port()));
}

TEST(CurlMail, QuittingGivesUpAMailAfterItsWaitWithOneLine) {
  MailSink sink({.dataDelay = 5000ms});
  CurlMailOptions options = OptionsFor(sink);
  // Far shorter than the server's 5 s delay, so the wait runs out while the server is still
  // holding its answer.
  options.limits.quitWait = 200ms;
  const auto start = std::chrono::steady_clock::now();
  // Two mails, to show that they are given up together in one line with their count, not in a line
  // for each.
  const std::vector<LogLine> lines = SendAll(options, {Feedback(sink), Feedback(sink)});
  // Well before the server would have answered: the client stopped waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_EQ(lines[0].level, LogLevel::Error);
  EXPECT_EQ(lines[0].text, "Quitting: 2 mails not sent after waiting 200 ms; given up");
}

// The host's live network sends through the settings' server, port and password file.
TEST(CurlMail, TheLiveHostSendsThroughTheSettingsServer) {
  MailSink sink;
  const nlohmann::json settings = {
      {"mailHost", "127.0.0.1"}, {"mailPort", sink.port()},
      {"caFile", sink.caFile()}, {"mailPasswordFile", sink.passwordFile().string()},
      {"mailFrom", sink.user()}, {"mailTo", "feedback@kestrel.test"}};
  testing::TempAssets assets({{"settings.json", settings.dump()}});
  {
    // The host lives in its own scope: Send does not report delivery, and destroying the host is
    // the only wait before the sink is read.
    HostSetup setup;
    setup.assetsDir = assets.dir();
    setup.network = Network::Live;
    AppHost host(setup);
    host.engine().mail().Send(Feedback(sink));
  }
  const std::vector<nlohmann::json> mails = sink.Mails();
  ASSERT_EQ(mails.size(), 1u) << sink.log();
  EXPECT_EQ(mails[0]["body"].get<std::string>(), testing::TwoStarFeedbackBody());
}

}  // namespace
}  // namespace kestrel::platform
