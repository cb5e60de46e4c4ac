// The HTTP client on libcurl: GET requests carried out by one network thread of the
// client's own, which loads libcurl when the first request arrives (CurlLibrary.h) and owns
// its multi handle and every transfer. The frame loop hands requests over through a queue
// and takes finished ones back in Pump; it never waits for the network or for the loading,
// except where the owner asks Pump to settle the transfers sent before it
// (Settle::EveryFrame, for the fixed clock of headless runs). Images are decoded on the
// network thread, so that decoding never stalls a frame. Without libcurl every request
// fails, naming the library and why, and the client says so once in the log.
//
// Every transfer is bounded (HttpLimits), follows at most a few redirects, speaks only
// http and https, verifies the server's certificate and host name, and refuses host names
// under the reserved domain .invalid without asking a resolver.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backends/curl/CurlFiles.h"
#include "platform/net/Http.h"

namespace kestrel::platform {

// The bounds on every transfer. The defaults are the app's; tests shorten them.
struct HttpLimits {
  std::chrono::milliseconds connectTimeout{10'000};
  // A transfer that moves fewer than `lowSpeedBytesPerSecond` for `lowSpeedTime` is given up.
  long lowSpeedBytesPerSecond = 1;
  std::chrono::seconds lowSpeedTime{30};
  // The whole transfer, redirects and body included.
  std::chrono::milliseconds overallTimeout{60'000};
  long maxRedirects = 5;
};

// What Pump waits for before it completes requests.
enum class Settle {
  // Nothing: Pump completes what has finished by then, in the order it finished.
  Never,
  // Every transfer sent before the Pump, each bounded by its time-outs; they complete in
  // the order they were sent, so that a run on the fixed clock is the same every time.
  EveryFrame,
};

struct CurlHttpOptions {
  HttpLimits limits = {};
  // A PEM file of certificates trusted besides the system's store (the local services'
  // own); empty: the system's store alone.
  std::string caFile = {};
  Settle settle = Settle::Never;
  CurlLibraryFiles library = {};
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpOptions options = {});
  // Stops the network thread; transfers still in flight are dropped.
  ~CurlHttpClient() override;

  void Pump() override;

 protected:
  void Begin(uint64_t id, HttpGet request) override;
  void Cancel(uint64_t id) override;

 private:
  class Network;
  Settle settle_;
  std::unique_ptr<Network> network_;
};

}  // namespace kestrel::platform
