/*
 * Runs the Python mail server as a child process and talks to it only through files in one
 * temporary folder. The constructor writes the password there, starts the server and waits for its
 * ready file, which carries the port. Afterwards Mails() and log() read what the server has
 * written so far, and the destructor stops the child before deleting the folder.
 */
#include "mail_sink.h"

#include "child_process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

MailSink::MailSink(MailSinkOptions options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-mail-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the mail sink");
  folder_ = pattern;
  {
    // The stream closes at the end of this statement, so the file exists when its mode is
    // narrowed; until then the folder itself, which mkdtemp creates with mode 0700, keeps other
    // users out.
    std::ofstream(passwordFile()) << options_.password << "\n";
    fs::permissions(passwordFile(), fs::perms::owner_read | fs::perms::owner_write);
  }
  const fs::path ready = folder_ / "ready.json";
  const std::string services = KESTREL_SERVICES_DIR;
  std::vector<std::string> args = {"/usr/bin/python3",
                                   KESTREL_MAIL_SINK,
                                   "--cert",
                                   services + "/cert.pem",
                                   "--key",
                                   services + "/key.pem",
                                   "--user",
                                   options_.user,
                                   "--password-file",
                                   passwordFile().string(),
                                   "--out",
                                   (folder_ / "mails").string(),
                                   "--ready-file",
                                   ready.string(),
                                   "--data-delay-ms",
                                   std::to_string(options_.dataDelay.count())};
  if (options_.tls == SinkTls::NotOffered) args.push_back("--no-starttls");

  const fs::path logFile = folder_ / "sink.log";
  pid_ = SpawnLogged(std::move(args), logFile, "the mail sink");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(ready)) {
    // A wait of 0 ms only polls. A server that dies at startup is reported at once with its
    // status, instead of after the full 10 seconds.
    if (const auto status = WaitForExit(pid_, 0ms)) {
      pid_ = 0;
      throw std::runtime_error("the mail sink exited with status " + std::to_string(*status) +
                               "; it printed:\n" + log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws gets no destructor call, so the child has to be killed and
      // reaped here.
      kill(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
      pid_ = 0;
      throw std::runtime_error("the mail sink did not come up; it printed:\n" + log());
    }
    std::this_thread::sleep_for(5ms);
  }
  port_ = nlohmann::json::parse(ReadFileText(ready)).at("port").get<int>();
}

MailSink::~MailSink() {
  // The check matters because kill with pid 0 would signal the test's own process group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, 5s)) {
      kill(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(folder_, ec);
}

std::string MailSink::caFile() const {
  // The client trusts the same certificate that the constructor hands to the server as its own.
  return std::string(KESTREL_SERVICES_DIR) + "/cert.pem";
}

std::string MailSink::log() const {
  return ReadFileText(folder_ / "sink.log");
}

std::vector<nlohmann::json> MailSink::Mails() const {
  std::vector<nlohmann::json> mails;
  // Mails are numbered from 0001.json without gaps, so the first missing number ends the list.
  // Each call reads them all again.
  for (int n = 1;; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.json", n);
    const fs::path file = folder_ / "mails" / name;
    if (!fs::exists(file)) break;
    mails.push_back(nlohmann::json::parse(ReadFileText(file)));
  }
  return mails;
}

}  // namespace kestrel::testing
