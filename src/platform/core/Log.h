// The engine log: three levels, any number of sinks. Thread-safe, because the one
// piece of work allowed off the frame loop (a service's completion handler) may log.
// It never throws and never blocks for longer than a sink's write.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

enum class LogLevel { Information, Warning, Error };

// "information", "warning" or "error".
std::string_view LogLevelName(LogLevel level);

struct LogLine {
  LogLevel level;
  std::string text;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogLine& line) = 0;
};

// Keeps every line in memory: the sink tests and dumps read.
class MemoryLogSink : public LogSink {
 public:
  void Write(const LogLine& line) override;
  std::vector<LogLine> Lines() const;
  // True when some line of `level` equals `text` exactly.
  bool Contains(LogLevel level, std::string_view text) const;
  size_t Count(LogLevel level, std::string_view text) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Writes "level: text" lines to a stream (stderr, or a file opened by the caller), each
// flushed as it goes. A line that cannot be written is not retried; the first failure is
// kept for the owner to report.
class StreamLogSink : public LogSink {
 public:
  explicit StreamLogSink(std::FILE* stream, LogLevel minimum = LogLevel::Information)
      : stream_(stream), minimum_(minimum) {}
  void Write(const LogLine& line) override;
  // The errno of the first line that could not be written; 0 while all went out.
  int writeError() const { return writeError_.load(); }

 private:
  std::FILE* stream_;
  LogLevel minimum_;
  std::atomic<int> writeError_{0};
};

class Log {
 public:
  static void Info(std::string_view text) { Write(LogLevel::Information, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  static void AddSink(LogSink* sink);
  static void RemoveSink(LogSink* sink);
};

// Attaches a memory sink for the lifetime of the object (tests, headless runs).
class ScopedLogCapture {
 public:
  ScopedLogCapture() { Log::AddSink(&sink_); }
  ~ScopedLogCapture() { Log::RemoveSink(&sink_); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  MemoryLogSink& sink() { return sink_; }
  const MemoryLogSink& sink() const { return sink_; }

 private:
  MemoryLogSink sink_;
};

}  // namespace kestrel::platform
