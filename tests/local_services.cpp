// The local services fixture: the child process, its ready file and its HTTP queries.
#include "local_services.h"

#include "child_process.h"

#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server is up by the time construction returns. If Start() throws, the destructor does not
// run, so Start() has to end the child itself before it throws.
LocalServices::LocalServices(LocalServicesOptions options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-services-XXXXXX").string();
  // mkdtemp overwrites the X's in place, which is why the template is a writable string and
  // becomes the folder's name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in /tmp");
  folder_ = pattern;
  Start();
}

LocalServices::~LocalServices() {
  // The child goes first, since its log and ready file live in the folder. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  Stop();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string LocalServices::httpsOrigin() const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_);
}
std::string LocalServices::httpOrigin() const {
  return "http://127.0.0.1:" + std::to_string(httpPort_);
}
std::string LocalServices::caFile() const {
  return std::string(KESTREL_SERVICES_DIR) + "/cert.pem";
}
std::string LocalServices::log() const {
  return ReadFileText(folder_ / "server.log");
}

void LocalServices::Start() {
  if (running()) return;
  const fs::path ready = folder_ / "ready.json";
  std::error_code ec;
  // A ready file from an earlier run would end the wait below at once and hand back old ports, so
  // it goes before the child is spawned.
  fs::remove(ready, ec);
  const std::string dir = KESTREL_SERVICES_DIR;
  // Both ports are 0 on the first start, which leaves the choice to the system; later they hold
  // what the ready file said, so a restart asks for the same ones.
  std::vector<std::string> args = {KESTREL_SERVICES_BINARY,
                                   "--cert",
                                   dir + "/cert.pem",
                                   "--key",
                                   dir + "/key.pem",
                                   "--icons",
                                   dir + "/icons",
                                   "--https-port",
                                   std::to_string(httpsPort_),
                                   "--http-port",
                                   std::to_string(httpPort_),
                                   "--ready-file",
                                   ready.string()};
  if (!options_.time.empty()) args.insert(args.end(), {"--time", options_.time});
  if (!options_.identifier.empty()) args.insert(args.end(), {"--identifier", options_.identifier});
  if (!options_.settingsBase.empty()) {
    args.insert(args.end(), {"--settings-base", options_.settingsBase.string(), "--settings-out",
                             settingsFile().string()});
  }
  for (const auto& sw : options_.switches) args.insert(args.end(), {"--switch", sw});
  args.insert(args.end(), {"--analytics-out", analyticsEvents().string()});

  const fs::path logFile = folder_ / "server.log";
  pid_ = SpawnLogged(std::move(args), logFile, "the local services");

  const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
  while (!fs::exists(ready)) {
    // A wait of 0 ms only polls. Once the exit is collected, pid_ must be cleared, or a later
    // Stop() would signal a process id that is no longer ours.
    if (const auto status = WaitForExit(pid_, 0ms)) {
      pid_ = 0;
      exitStatus_ = *status;
      throw std::runtime_error("the local services exited with status " + std::to_string(*status) +
                               " before they were ready; they printed:\n" + log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Stopping before the throw leaves no child behind and lets the message quote all that was
      // logged up to its end.
      Stop();
      throw std::runtime_error("the local services did not write " + ready.string() + " within " +
                               std::to_string(options_.startTimeout.count()) +
                               " ms; they printed:\n" + log());
    }
    std::this_thread::sleep_for(5ms);
  }
  // With exceptions off, malformed JSON yields a discarded value that is no object, so it ends in
  // the same error as missing ports.
  const auto ports = nlohmann::json::parse(ReadFileText(ready), nullptr, false);
  if (!ports.is_object() || !ports.contains("https") || !ports.contains("http")) {
    Stop();
    throw std::runtime_error("the ready file " + ready.string() +
                             " holds no ports: " + ReadFileText(ready));
  }
  httpsPort_ = ports["https"].get<int>();
  httpPort_ = ports["http"].get<int>();
}

// SIGTERM gets 5 s, then SIGKILL another 5 s, so a stop can block for about 10 s.
void LocalServices::Stop() {
  if (!running()) return;
  kill(pid_, SIGTERM);
  auto status = WaitForExit(pid_, 5s);
  if (!status) {
    kill(pid_, SIGKILL);
    status = WaitForExit(pid_, 5s);
  }
  // -1 stands when no exit was seen even after SIGKILL.
  exitStatus_ = status.value_or(-1);
  pid_ = 0;
}

// The client is built for each call, so it follows httpPort_. No answer, a status other than 200
// and a body that is not JSON all throw.
nlohmann::json LocalServices::Query(const std::string& path) {
  httplib::Client client("127.0.0.1", httpPort_);
  client.set_connection_timeout(2s);
  client.set_read_timeout(5s);
  const auto answer = client.Get(path);
  if (!answer) {
    throw std::runtime_error("the local services did not answer " + path + ": " +
                             httplib::to_string(answer.error()));
  }
  if (answer->status != 200) {
    throw std::runtime_error("the local services answered " + path + " with " +
                             std::to_string(answer->status) + ": " + answer->body);
  }
  return nlohmann::json::parse(answer->body);
}

nlohmann::json LocalServices::Control(std::string_view query) {
  return Query("/control?" + std::string(query));
}

nlohmann::json LocalServices::Counters() {
  return Query("/counters");
}

}  // namespace kestrel::testing
