#include "mail_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kestrel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<int> Reap(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

MailSink::MailSink(MailSinkOptions options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-mail-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the mail sink");
  folder_ = pattern;
  {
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = 0;
    throw std::runtime_error(std::string("cannot start the mail sink: ") + std::strerror(spawned));
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(ready)) {
    if (const auto status = Reap(pid_, 0ms)) {
      pid_ = 0;
      throw std::runtime_error("the mail sink exited with status " + std::to_string(*status) +
                               "; it printed:\n" + log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      Reap(pid_, 5s);
      pid_ = 0;
      throw std::runtime_error("the mail sink did not come up; it printed:\n" + log());
    }
    std::this_thread::sleep_for(5ms);
  }
  port_ = nlohmann::json::parse(ReadAll(ready)).at("port").get<int>();
}

MailSink::~MailSink() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!Reap(pid_, 5s)) {
      kill(pid_, SIGKILL);
      Reap(pid_, 5s);
    }
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string MailSink::caFile() const {
  return std::string(KESTREL_SERVICES_DIR) + "/cert.pem";
}

std::string MailSink::log() const {
  return ReadAll(folder_ / "sink.log");
}

std::vector<nlohmann::json> MailSink::Mails() const {
  std::vector<nlohmann::json> mails;
  for (int n = 1;; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.json", n);
    const fs::path file = folder_ / "mails" / name;
    if (!fs::exists(file)) break;
    mails.push_back(nlohmann::json::parse(ReadAll(file)));
  }
  return mails;
}

}  // namespace kestrel::testing
