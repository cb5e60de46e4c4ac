// The desktop analytics client: every event goes into a local spool (JSON lines, one
// PostHog event a line, each with its own uuid) written durably by a thread of the client's
// own, and, when an endpoint is set, is uploaded in batches to a collector of PostHog's
// batch capture API through the app's HTTP client, with back-off after a failure. An event
// leaves the spool only once the collector accepted its batch: a crash or a kill loses
// nothing that reached the spool, and an event sent again after one carries the same uuid.
// The spool is capped: past the cap the oldest events are dropped, with a warning.
//
// LogEvent only queues (it never touches the disk or the network on the frame loop); the
// dependency check's handler runs on the client's thread.
//
// For durability trials the client can keep a ledger: after each write of the spool has
// reached the disk (its fdatasync returned), the lines just written are appended to the
// ledger too. An event in the ledger is one the client has made durable; one logged but not
// yet there may still be lost by a kill, as LogEvent only queues.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/Http.h"
#include "platform/services/Analytics.h"

namespace kestrel::platform {

// $KESTREL_ANALYTICS_LEDGER when it names a file, else empty (no ledger).
std::filesystem::path DurableLedgerFromEnvironment();

struct DesktopAnalyticsSetup {
  std::filesystem::path spoolFile;
  // The app's HTTP client (frame loop, pumped by its owner); null: nothing is uploaded.
  HttpClient* http = nullptr;
  // The collector's batch address ("https://host/batch/"); empty: nothing is uploaded.
  std::string endpoint = {};
  // PostHog's project key, sent as the batch's api_key.
  std::string apiKey = "kestrel";
  size_t spoolCap = 10'000;
  size_t batchSize = 50;
  // After a failed upload the next waits firstBackOff, then twice as long each time up to
  // maxBackOff; an accepted batch starts the count again.
  std::chrono::milliseconds firstBackOff{2'000};
  std::chrono::milliseconds maxBackOff{5 * 60'000};
  // Where the lines made durable are appended, one spool line each; empty: nowhere.
  std::filesystem::path durableLedger = DurableLedgerFromEnvironment();
  // The clock the back-off counts on; null: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now = {};
};

// $XDG_STATE_HOME/kestrel/analytics-spool.jsonl, else ~/.local/state/kestrel/….
std::filesystem::path DefaultSpoolFile();

class DesktopAnalytics final : public Analytics {
 public:
  // Reads what an earlier run left in the spool (its torn last line, if a kill cut one,
  // is dropped) on the client's thread.
  explicit DesktopAnalytics(DesktopAnalyticsSetup setup);
  // Spools every event logged before, then stops the thread; an upload in flight is
  // dropped and its events stay in the spool.
  ~DesktopAnalytics() override;
  DesktopAnalytics(const DesktopAnalytics&) = delete;
  DesktopAnalytics& operator=(const DesktopAnalytics&) = delete;

  void LogEvent(std::string_view name, std::string_view parameter, std::string_view value) override;
  void SetLogLevel(AnalyticsLogLevel level) override;
  // The spool can be written, then (with an endpoint) the collector takes an empty batch.
  void CheckDependencies(std::function<void(AnalyticsStatus)> done) override;

  // Frame loop, after the HTTP client's pump: takes the answer of the upload in flight and
  // sends the next batch when one is due.
  void Pump();
  // Waits until every event logged before is in the spool file (or its write failed):
  // for drivers and tests, never the frame loop.
  void Flush();
  // Events spooled and not yet accepted by the collector.
  size_t Pending() const;

 private:
  class Spool;
  std::unique_ptr<Spool> spool_;
};

}  // namespace kestrel::platform
