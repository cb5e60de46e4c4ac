/*
 * Spools analytics events to a local file and posts them in batches to a collector. LogEvent only
 * queues; a background thread appends the events to the file, syncs it and adds them to pending_.
 * Pump, called from the frame loop, posts the front of pending_; an accepted answer removes those
 * events and asks the thread to rewrite the file. Events not accepted stay for a later try or the
 * next run, unless the cap drops them. A dependency check crosses both sides: the thread tests the
 * file, Pump sends an empty batch, and the thread reports the result.
 */
#include "platform/analytics/DesktopAnalytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/core/Log.h"
#include "platform/services/FileReplace.h"

namespace kestrel::platform {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// 2024-05-17T10:00:00.123Z
std::string IsoTimestamp(std::chrono::system_clock::time_point when) {
  // Split into whole seconds for the calendar and a remainder for the fraction: 1715940000123 ms
  // gives 1715940000 s, which is 2024-05-17T10:00:00, and .123.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return text;
}

// Seeded with 256 bits from the system's random source: with one 32-bit word, two of many
// installs would, now and then, start from the same seed and give different events the
// same ids.
std::mt19937_64 SeededGenerator() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(),
                     device(), device(), device(), device()};
  return std::mt19937_64(seed);
}

// A random (version 4) UUID.
std::string NewUuid(std::mt19937_64& random) {
  uint64_t high = random(), low = random();
  // The third group prints the low 16 bits of high, so its first digit becomes the version: abcd
  // turns into 4bcd. The top two bits of low become 10, the variant, so the fourth group starts
  // with 8, 9, a or b: ffff turns into bfff.
  high = (high & ~0xF000ull) | 0x4000ull;
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

// Whether a message of `level` is written when the client's level is `threshold`.
bool Writes(AnalyticsLogLevel threshold, AnalyticsLogLevel level) {
  // Relies on the levels being numbered by rising severity: with a threshold of Warning, warnings
  // and errors pass.
  return static_cast<int>(level) >= static_cast<int>(threshold);
}

}  // namespace

std::filesystem::path DurableLedgerFromEnvironment() {
  // Unset and empty both give an empty path, which as a setup's durableLedger means that no ledger
  // is kept.
  const char* file = std::getenv("KESTREL_ANALYTICS_LEDGER");
  return file && *file ? std::filesystem::path(file) : std::filesystem::path();
}

std::filesystem::path DefaultSpoolFile() {
  std::filesystem::path state;
  // A relative XDG_STATE_HOME is ignored, as the XDG rules require, and HOME is tried next. The
  // temporary folder is the last resort.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    state = std::filesystem::temp_directory_path();
  }
  return state / "kestrel" / "analytics-spool.jsonl";
}

// The state shared by the frame loop and the client's thread. The frame loop only queues
// events and answers under the lock; the thread does every file operation.
class DesktopAnalytics::Spool {
 public:
  explicit Spool(DesktopAnalyticsSetup setup) : setup_(std::move(setup)) {
    // Started in the constructor's body, when every member is already built, including those
    // declared after thread_ and those Run uses at once.
    thread_ = std::thread([this] { Run(); });
  }

  ~Spool() {
    {
      // Set under the lock so that the thread cannot test its wait condition, miss the change and
      // then sleep through the notification. Run still writes the queued events before it returns,
      // and the descriptors are closed only after the join, when nothing can use them.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (appendFd_ >= 0) ::close(appendFd_);
    if (ledgerFd_ >= 0) ::close(ledgerFd_);
  }

  void LogEvent(std::string_view name, std::string_view parameter, std::string_view value) {
    // Taken here rather than in Append, so that the timestamp is that of the event and not of the
    // later file write.
    const auto when = std::chrono::system_clock::now();
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back({std::string(name), std::string(parameter), std::string(value), when});
      ++logged_;
      // A busy thread needs no notification: it looks at incoming_ again under the lock before it
      // sleeps.
      wake = idle_;
    }
    if (wake) wake_.notify_one();
  }

  void SetLogLevel(AnalyticsLogLevel level) { level_.store(level); }

  // The callback runs on the client's thread, not the caller's. With a collector configured it
  // also needs further Pump calls, since Pump sends the probe and collects its answer.
  void CheckDependencies(std::function<void(AnalyticsStatus)> done) {
    {
      std::lock_guard lock(mutex_);
      checks_.push_back(std::move(done));
    }
    wake_.notify_one();
  }

  void Flush() {
    std::unique_lock lock(mutex_);
    // Only events logged before this call are waited for. An event counts as spooled once Append
    // has handled it, even if the disk write failed and it is held in memory only, so an
    // unwritable spool does not block the caller forever.
    const uint64_t target = logged_;
    flushed_.wait(lock, [&] { return spooled_ >= target; });
  }

  size_t Pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

  void Pump() {
    if (!setup_.http || setup_.endpoint.empty()) return;
    // One request at a time: the next batch is taken from the front of pending_, so the answer to
    // the last one must first have removed what was accepted.
    if (upload_) {
      if (!upload_->request->isDone()) return;
      Answered(*upload_);
      upload_.reset();
    }
    // After a refusal this holds back probes as well as batches.
    if (Now() < nextAttempt_) return;
    bool probe = false;
    std::vector<std::string> ids;
    std::string events;
    {
      // The lock covers only the copying of lines and ids; the request is made without it, so the
      // client's thread is not held up.
      std::lock_guard lock(mutex_);
      probe = probeWanted_;
      probeWanted_ = false;
      if (!probe) {
        // Nothing is sent until Load has put the events of earlier runs at the front.
        if (!loaded_ || pending_.empty()) return;
        for (size_t i = 0; i < pending_.size() && i < setup_.batchSize; ++i) {
          if (i) events += ',';
          events += pending_[i].line;
          ids.push_back(pending_[i].id);
        }
      }
    }
    // Each line is already a JSON object, so lines are joined as they are: two events A and B give
    // "batch":[A,B], and a probe gives "batch":[]. Only the key needs encoding.
    const std::string body =
        "{\"api_key\":" + nlohmann::json(setup_.apiKey).dump() + ",\"batch\":[" + events + "]}";
    upload_ =
        Upload{.request = setup_.http->Post({.url = setup_.endpoint,
                                             .headers = {{"Content-Type", "application/json"}},
                                             .content = body}),
               .ids = std::move(ids),
               .probe = probe};
  }

 private:
  struct Logged {
    std::string name, parameter, value;
    std::chrono::system_clock::time_point when;
  };
  struct Spooled {
    std::string id;
    std::string line;  // the event as the batch API takes it, without a line break
  };
  struct Upload {
    std::unique_ptr<HttpRequest> request;
    std::vector<std::string> ids;
    bool probe = false;
  };

  // The setup may supply its own clock, which then decides when a back-off ends.
  SteadyTime Now() const { return setup_.now ? setup_.now() : std::chrono::steady_clock::now(); }

  void Say(AnalyticsLogLevel level, const std::string& text) const {
    if (!Writes(level_.load(), level)) return;
    if (level >= AnalyticsLogLevel::Error)
      Log::Error(text);
    else if (level == AnalyticsLogLevel::Warning)
      Log::Warning(text);
    else
      Log::Info(text);
  }

  // Frame loop: what the collector said to a batch.
  void Answered(const Upload& upload) {
    const HttpResult& result = upload.request->result();
    const bool accepted = result.ok() && result.status >= 200 && result.status < 300;
    if (upload.probe) {
      // The status goes to the client's thread through probeStatus_, and that thread makes the
      // callback. A failed connection means unreachable; any other failure, such as status 401,
      // means refused.
      std::lock_guard lock(mutex_);
      probeStatus_ = accepted                                ? AnalyticsStatus::Available
                     : result.error == HttpError::Connection ? AnalyticsStatus::CollectorUnreachable
                                                             : AnalyticsStatus::CollectorRefused;
    }
    // Any accepted answer, a probe's included, ends the back-off, so the next batch may go at
    // once.
    if (accepted) {
      backOff_ = {};
      nextAttempt_ = {};
      if (!upload.ids.empty()) {
        const std::unordered_set<std::string> sent(upload.ids.begin(), upload.ids.end());
        std::lock_guard lock(mutex_);
        // The batch was the front of the spool; the cap may have dropped some of it since.
        while (!pending_.empty() && sent.contains(pending_.front().id)) pending_.pop_front();
        // The file still holds the accepted events; the thread rewrites it, so the frame loop does
        // no file work. If the app dies before that, the next run sends them again with the same
        // uuids.
        rewrite_ = true;
      }
      wake_.notify_one();
      return;
    }
    // Doubles with each failure in a row up to the maximum: a first back-off of 5 s gives 5, 10,
    // 20 s and so on. The refused events stay at the front of pending_.
    backOff_ =
        backOff_.count() == 0 ? setup_.firstBackOff : std::min(backOff_ * 2, setup_.maxBackOff);
    nextAttempt_ = Now() + backOff_;
    // A failed batch gives the thread nothing to do, but a failed probe has a callback waiting for
    // its status.
    if (upload.probe) wake_.notify_one();
    Say(AnalyticsLogLevel::Warning,
        "analytics: the collector did not take the events (" + result.errorText +
            "); the next try in " + std::to_string(backOff_.count() / 1000.0).substr(0, 4) + " s");
  }

  // The client's thread from here on.

  void Run() {
    // Load comes first because Append needs the distinct id and must add new events behind those
    // of earlier runs. After it, the lock is held except during file work and callbacks.
    Load();
    std::unique_lock lock(mutex_);
    for (;;) {
      idle_ = true;
      wake_.wait(lock, [&] {
        return stopping_ || !incoming_.empty() || rewrite_ || !checks_.empty() ||
               (probeStatus_ && waitingCheck_);
      });
      idle_ = false;
      std::vector<Logged> events;
      // Swapping takes the whole queue at once, so the frame loop can go on logging while these
      // events are written.
      events.swap(incoming_);
      // Read under the same lock as the swap, so it counts exactly the events taken so far. With 7
      // logged and 3 of them in this round, spooled_ goes from 4 to 7; an event logged during
      // Append is number 8 and waits for the next round.
      const uint64_t upTo = logged_;
      std::vector<std::function<void(AnalyticsStatus)>> checks;
      checks.swap(checks_);
      lock.unlock();
      if (!events.empty()) Append(events);
      lock.lock();
      spooled_ = upTo;
      flushed_.notify_all();
      if (rewrite_) {
        // Cleared before the lock is released, so that an answer arriving during Rewrite sets it
        // again and gets a rewrite of its own.
        rewrite_ = false;
        lock.unlock();
        Rewrite();
        lock.lock();
      }
      for (auto& check : checks) {
        lock.unlock();
        const bool writable = SpoolWritable();
        lock.lock();
        if (!writable) {
          // Callbacks run without the lock: it is not recursive, and a callback may well log an
          // event.
          lock.unlock();
          if (check) check(AnalyticsStatus::SpoolNotWritable);
          lock.lock();
        } else if (!setup_.http || setup_.endpoint.empty()) {
          lock.unlock();
          if (check) check(AnalyticsStatus::Available);
          lock.lock();
        } else {
          waitingCheck_ = std::move(check);
          // Pump picks this up on the frame loop; the callback stays in waitingCheck_ until
          // probeStatus_ is set.
          probeWanted_ = true;
        }
      }
      if (probeStatus_ && waitingCheck_) {
        auto check = std::move(waitingCheck_);
        // A moved-from std::function has no guaranteed state, and the wait condition tests this
        // one, so it is emptied explicitly.
        waitingCheck_ = nullptr;
        const AnalyticsStatus status = *probeStatus_;
        probeStatus_.reset();
        lock.unlock();
        if (check) check(status);
        lock.lock();
      }
      // Events logged during the last round are still written before the thread ends.
      if (stopping_ && incoming_.empty()) return;
    }
  }

  // What an earlier run left, oldest first; a line that is not an event (a torn last line)
  // is dropped and the file written again without it.
  void Load() {
    RemoveCutRewrites();
    std::deque<Spooled> found;
    bool broken = false;
    std::ifstream in(setup_.spoolFile, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (in.eof()) broken = true;  // no line break after it: cut while it was written
      // With exceptions turned off, malformed text gives a discarded value, for which is_object()
      // is false.
      const auto event = nlohmann::json::parse(line, nullptr, false);
      if (broken || !event.is_object() || !event.contains("uuid") || !event["uuid"].is_string()) {
        broken = true;
        continue;
      }
      found.push_back({event["uuid"].get<std::string>(), std::move(line)});
    }
    in.close();
    distinctId_ = ReadDistinctId();
    {
      std::lock_guard lock(mutex_);
      for (auto& event : pending_) found.push_back(std::move(event));
      pending_ = std::move(found);
      loaded_ = true;
    }
    if (broken) {
      Say(AnalyticsLogLevel::Warning,
          "analytics: the spool " + setup_.spoolFile.string() + " held a cut line; it was dropped");
      Rewrite();
    }
    // The spool may hold more events than this run's cap allows.
    DropOverCap();
  }

  // A kill during a rewrite leaves its temporary file beside the spool, as large as the
  // spool; the spool itself is whole (the rename never happened), so the file is only litter
  // that would pile up run after run.
  void RemoveCutRewrites() {
    const std::string prefix = setup_.spoolFile.filename().string() + std::string(kTemporarySuffix);
    // A missing folder, as on a first run, gives an empty iteration instead of an exception.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(setup_.spoolFile.parent_path(), ec)) {
      if (entry.path().filename().string().starts_with(prefix))
        std::filesystem::remove(entry.path(), ec);
    }
  }

  // A folder the app makes for its state is the user's alone, as the XDG base-directory
  // rules ask; whichever file comes first (the id or the spool) makes it.
  void MakeStateFolder() {
    std::error_code ec;
    const std::filesystem::path folder = setup_.spoolFile.parent_path();
    // create_directories returns true only when it made the folder, so the permissions of an
    // existing one are left alone.
    if (!folder.empty() && !std::filesystem::exists(folder, ec) &&
        std::filesystem::create_directories(folder, ec)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
    }
  }

  // The install's anonymous id, kept beside the spool: PostHog's distinct_id.
  std::string ReadDistinctId() {
    const std::filesystem::path file = setup_.spoolFile.parent_path() / "analytics-id";
    std::ifstream in(file);
    std::string id;
    // 36 is the length of a UUID in text form; a missing, empty or cut id file leads to a new id.
    // If that cannot be saved, it serves for this run only.
    if (in && std::getline(in, id) && id.size() == 36) return id;
    id = NewUuid(random_);
    MakeStateFolder();
    (void)ReplaceFile(file, id + "\n",
                      {.durability = Durability::Synced, .access = Access::Private});
    return id;
  }

  // Callers hold io_. The descriptor stays open between appends; after Rewrite has closed it, the
  // next call opens the new file. A failed open is tried again on the next call.
  bool OpenForAppend() {
    if (appendFd_ >= 0) return true;
    MakeStateFolder();
    appendFd_ = ::open(setup_.spoolFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return appendFd_ >= 0;
  }

  bool SpoolWritable() {
    std::lock_guard io(io_);
    return OpenForAppend();
  }

  void Append(const std::vector<Logged>& events) {
    std::vector<Spooled> made;
    std::string bytes;
    for (const Logged& e : events) {
      // The uuid is fixed here and stored in the line, so every later upload of the event carries
      // the same one.
      nlohmann::json line = {
          {"event", e.name},
          {"uuid", NewUuid(random_)},
          {"timestamp", IsoTimestamp(e.when)},
          {"properties", {{"distinct_id", distinctId_}, {e.parameter, e.value}}}};
      // dump() without indentation escapes line breaks inside strings, so an event takes exactly
      // one line, as Load expects.
      Spooled spooled{line["uuid"].get<std::string>(), line.dump()};
      bytes += spooled.line;
      bytes += '\n';
      made.push_back(std::move(spooled));
    }
    bool written = false;
    {
      std::lock_guard io(io_);
      if (OpenForAppend()) {
        size_t done = 0;
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        while (done < bytes.size()) {
          const ssize_t n = ::write(appendFd_, bytes.data() + done, bytes.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        // Written means synced to disk, not just handed to the system; the ledger entry below
        // depends on that.
        written = done == bytes.size() && ::fdatasync(appendFd_) == 0;
      }
      if (written) AppendToLedger(bytes);
    }
    if (!written && !warnedUnwritable_) {
      // Reported once per run, not for each batch of events.
      warnedUnwritable_ = true;
      Say(AnalyticsLogLevel::Error, "analytics: the spool " + setup_.spoolFile.string() +
                                        " cannot be written; events are kept in memory only");
    }
    {
      std::lock_guard lock(mutex_);
      // Added even when the write failed: the events can still be uploaded, and the next rewrite
      // that succeeds puts them into the file.
      for (auto& spooled : made) pending_.push_back(std::move(spooled));
    }
    DropOverCap();
  }

  // Only after the spool's own write reached the disk: the ledger must never name an event
  // that a kill could still take away.
  void AppendToLedger(std::string_view bytes) {
    if (setup_.durableLedger.empty()) return;
    if (ledgerFd_ < 0) {
      if (ledgerFailed_) return;
      ledgerFd_ =
          ::open(setup_.durableLedger.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (ledgerFd_ < 0) {
        // A ledger that cannot be opened is reported once and not tried again in this run; the
        // spool goes on without it.
        ledgerFailed_ = true;
        Log::Error("analytics: the ledger " + setup_.durableLedger.string() + " cannot be written");
        return;
      }
    }
    while (!bytes.empty()) {
      const ssize_t n = ::write(ledgerFd_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void DropOverCap() {
    size_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      // The oldest go first: with a cap of 1000 and 1003 pending, 3 are dropped from the front.
      // The lock is released before Rewrite, which takes it again.
      while (pending_.size() > setup_.spoolCap) {
        pending_.pop_front();
        ++dropped;
      }
    }
    if (dropped == 0) return;
    // Written whatever the client's log level: these events are lost for good.
    Log::Warning("analytics: the spool is full (" + std::to_string(setup_.spoolCap) +
                 " events); the oldest " + std::to_string(dropped) + " were dropped");
    Rewrite();
  }

  // The spool file made again from the events still pending.
  void Rewrite() {
    // The lines are copied under mutex_ and written under io_ alone, so the frame loop never waits
    // for the disk here.
    std::string bytes;
    {
      std::lock_guard lock(mutex_);
      for (const Spooled& event : pending_) {
        bytes += event.line;
        bytes += '\n';
      }
    }
    std::lock_guard io(io_);
    // The replacement is a new file renamed over the old one; a descriptor kept open would go on
    // appending to the old file, and those events would be lost.
    if (appendFd_ >= 0) {
      ::close(appendFd_);
      appendFd_ = -1;
    }
    const Result<void> replaced = ReplaceFile(
        setup_.spoolFile, bytes, {.durability = Durability::Synced, .access = Access::Private});
    if (!replaced) Say(AnalyticsLogLevel::Error, "analytics: " + replaced.problem());
  }

  const DesktopAnalyticsSetup setup_;
  // Atomic because the frame loop sets it and both threads read it in Say, without taking mutex_.
  std::atomic<AnalyticsLogLevel> level_{AnalyticsLogLevel::Warning};

  // Guards the members from incoming_ to probeStatus_, which both threads use. The condition
  // variables wait on it too.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::vector<Logged> incoming_;
  // Running totals, not queue lengths; spooled_ never exceeds logged_, and Flush compares the two.
  uint64_t logged_ = 0, spooled_ = 0;
  std::deque<Spooled> pending_;
  bool loaded_ = false;
  bool idle_ = false;
  bool rewrite_ = false;
  bool stopping_ = false;
  std::vector<std::function<void(AnalyticsStatus)>> checks_;
  std::function<void(AnalyticsStatus)> waitingCheck_;
  bool probeWanted_ = false;
  std::optional<AnalyticsStatus> probeStatus_;

  // The client's thread only.
  std::mt19937_64 random_ = SeededGenerator();
  std::string distinctId_;
  bool warnedUnwritable_ = false;
  std::mutex io_;  // the append descriptor and the file
  int appendFd_ = -1;
  int ledgerFd_ = -1;  // the durable ledger, when the setup names one
  bool ledgerFailed_ = false;
  std::thread thread_;

  // The frame loop only.
  std::optional<Upload> upload_;
  std::chrono::milliseconds backOff_{0};
  // The clock's epoch, so the first attempt does not wait.
  SteadyTime nextAttempt_{};
};

DesktopAnalytics::DesktopAnalytics(DesktopAnalyticsSetup setup)
    : spool_(std::make_unique<Spool>(std::move(setup))) {}

// Defined here, where Spool is a complete type. Destruction blocks until the thread has written
// the queued events, but does not upload them.
DesktopAnalytics::~DesktopAnalytics() = default;

void DesktopAnalytics::LogEvent(std::string_view name, std::string_view parameter,
                                std::string_view value) {
  spool_->LogEvent(name, parameter, value);
}

void DesktopAnalytics::SetLogLevel(AnalyticsLogLevel level) {
  spool_->SetLogLevel(level);
}

void DesktopAnalytics::CheckDependencies(std::function<void(AnalyticsStatus)> done) {
  spool_->CheckDependencies(std::move(done));
}

void DesktopAnalytics::Pump() {
  spool_->Pump();
}

void DesktopAnalytics::Flush() {
  spool_->Flush();
}

size_t DesktopAnalytics::Pending() const {
  return spool_->Pending();
}

}  // namespace kestrel::platform
