// The local services (build/kestrel-services) as a test fixture: started as a child process
// on free ports of 127.0.0.1 with a ready file in a temporary folder, queried over plain HTTP
// for its counters and its fault switches, and stopped (SIGTERM, then a wait) when the
// object goes. A server that does not come up is an exception naming the cause and quoting
// what the server printed; it never leaves a process behind.
//
//   LocalServices services({.switches = {"feedFailCount=2"}});
//   ... the app talks to services.httpsOrigin() trusting services.caFile() ...
//   EXPECT_EQ(services.Counters()["feed"], 3);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::testing {

struct LocalServicesOptions {
  // What the time service answers instead of the local time now; empty: the time now.
  std::string time = {};
  // Fault switches set at start, each "name=value" (as --switch takes them).
  std::vector<std::string> switches = {};
  // The application identifier whose feed is served; empty: the server's default.
  std::string identifier = {};
  // When set, the server writes these settings with its own origins and certificate into
  // settingsFile().
  std::filesystem::path settingsBase = {};
  // How long a start waits for the ready file before it gives up.
  std::chrono::milliseconds startTimeout{5000};
};

class LocalServices {
 public:
  explicit LocalServices(LocalServicesOptions options = {});
  ~LocalServices();
  LocalServices(const LocalServices&) = delete;
  LocalServices& operator=(const LocalServices&) = delete;

  // "https://127.0.0.1:P" (feed, icons, counters, the analytics collector) and "http://127.0.0.1:Q"
  // (time, pages).
  std::string httpsOrigin() const;
  std::string httpOrigin() const;
  int httpsPort() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }
  // The certificate the HTTPS port presents, to be trusted by a client.
  std::string caFile() const;
  // The settings the server wrote (only with LocalServicesOptions::settingsBase).
  std::filesystem::path settingsFile() const { return folder_ / "settings.json"; }
  // The analytics collector's address (PostHog's batch capture on the HTTPS port) and the
  // JSON lines file where it appends the events it accepted, one a line.
  std::string analyticsEndpoint() const { return httpsOrigin() + "/batch/"; }
  std::filesystem::path analyticsEvents() const { return folder_ / "analytics-events.jsonl"; }
  // The temporary folder of this server: the ready file, the log, the settings.
  const std::filesystem::path& folder() const { return folder_; }

  // Sets fault switches ("feedStatus=500&feedFailCount=2", "reset=1") and returns the
  // switches now set; an answer other than 200 throws, quoting it. The query goes as it is:
  // a value holding "&", "=", "%" or "#" is to be percent-encoded by the caller.
  nlohmann::json Control(std::string_view query);
  // What the server has counted so far (visits, hits, feed, icons, time, lastHeaders).
  nlohmann::json Counters();

  // Stops the server (SIGTERM, then a wait); it may be started again with Start(), on the
  // same ports. Both do nothing when the server already is in that state.
  void Stop();
  void Start();
  bool running() const { return pid_ > 0; }
  // How the last Stop() found the server ending: its exit status, or 128 + the signal that
  // ended it; -1 before any.
  int exitStatus() const { return exitStatus_; }
  // What the server printed (one line per request, and any error).
  std::string log() const;

 private:
  nlohmann::json Query(const std::string& path);

  LocalServicesOptions options_;
  std::filesystem::path folder_;
  pid_t pid_ = 0;
  int exitStatus_ = -1;
  int httpsPort_ = 0;
  int httpPort_ = 0;
};

}  // namespace kestrel::testing
