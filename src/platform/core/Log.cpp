/*
 * Passes each log line to the registered sinks, in the order they were added and on the caller's
 * thread. One mutex guards the sink list and stays held during the writes, so lines from different
 * threads reach the sinks one at a time. Sinks are borrowed pointers: one must be removed before
 * it is destroyed.
 */
#include "platform/core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kestrel::platform {

namespace {
struct Sinks {
  std::mutex mutex;
  std::vector<LogSink*> sinks;
};
Sinks& sinks() {
  static Sinks s;
  return s;
}
}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Information:
      return "information";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "information";
}

void MemoryLogSink::Write(const LogLine& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<LogLine> MemoryLogSink::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool MemoryLogSink::Contains(LogLevel level, std::string_view text) const {
  return Count(level, text) > 0;
}

size_t MemoryLogSink::Count(LogLevel level, std::string_view text) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) {
    return l.level == level && l.text == text;
  }));
}

void MemoryLogSink::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void StreamLogSink::Write(const LogLine& line) {
  if (static_cast<int>(line.level) < static_cast<int>(minimum_)) return;
  const auto level = LogLevelName(line.level);
  // Cleared so that a value left by an earlier call is not taken for this failure.
  errno = 0;
  const bool written =
      std::fprintf(stream_, "%.*s: %.*s\n", static_cast<int>(level.size()), level.data(),
                   static_cast<int>(line.text.size()), line.text.data()) >= 0 &&
      std::fflush(stream_) == 0;
  if (!written) {
    int none = 0;
    // The exchange succeeds only while the stored value is 0, so the first failure stays; EIO is
    // used when errno was not set.
    writeError_.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
}

void Log::Write(LogLevel level, std::string_view text) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  const LogLine line{level, std::string(text)};
  // The mutex held here is not recursive, so a sink's Write must not log, nor add or remove sinks.
  for (LogSink* sink : s.sinks) sink->Write(line);
}

void Log::AddSink(LogSink* sink) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.sinks.push_back(sink);
}

void Log::RemoveSink(LogSink* sink) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
}

}  // namespace kestrel::platform
