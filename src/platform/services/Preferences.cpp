#include "platform/services/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/core/Log.h"
#include "platform/services/FileReplace.h"

namespace kestrel::platform {

namespace {

using Json = nlohmann::json;

// A preferences file is a handful of integers; anything this big is not ours.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;
constexpr size_t kMaxValueShown = 40;

std::string OsReason(int error) {
  return std::strerror(error);
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

// JSON text of a value for a log line: escaped, and cut short when long.
std::string Shown(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kMaxValueShown) text = text.substr(0, kMaxValueShown) + "...";
  return text;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string ParseProblem(const Json::exception& error) {
  std::string_view text = error.what();
  if (const auto end = text.find("] ");
      !text.empty() && text.front() == '[' && end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// The whole of a regular file, or what is wrong with the file.
Result<std::string> ReadAll(int fd) {
  const Problem tooLarge{"is larger than 16 MiB"};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Problem{"could not be read (" + OsReason(errno) + ")"};
  if (!S_ISREG(info.st_mode)) return Problem{"is not a regular file"};
  if (info.st_size > kMaxFileBytes) return tooLarge;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Problem{"could not be read (" + OsReason(errno) + ")"};
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > static_cast<size_t>(kMaxFileBytes)) return tooLarge;
  }
}

// The stored integer, or why the value is not one.
Result<int> ToEntry(const Json& value) {
  const Problem outOfRange{"is outside the 32-bit integer range"};
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT_MAX)) return outOfRange;
    return static_cast<int>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < INT_MIN || number > INT_MAX) return outOfRange;
    return static_cast<int>(number);
  }
  // A hand-edited "5.0" still means 5; integers too long for 64 bits also parse as floats.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number) && std::trunc(number) == number) {
      if (number < INT_MIN || number > INT_MAX) return outOfRange;
      return static_cast<int>(number);
    }
  }
  return Problem{"is not an integer"};
}

bool Exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// "<name>.corrupt", or "<name>.corrupt.N" when earlier bad files are already kept there.
std::filesystem::path AsideName(const std::filesystem::path& path) {
  std::filesystem::path aside = path;
  aside += ".corrupt";
  for (int n = 1; Exists(aside) && n < 1000; ++n) {
    aside = path;
    aside += ".corrupt." + std::to_string(n);
  }
  return aside;
}

}  // namespace

// ---------------------------------------------------------------- MemoryPreferences

MemoryPreferences::MemoryPreferences(std::map<std::string, int, std::less<>> initial)
    : values_(std::move(initial)) {}

bool MemoryPreferences::HasKey(std::string_view key) const {
  return values_.contains(key);
}

int MemoryPreferences::GetInt(std::string_view key, int fallback) const {
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void MemoryPreferences::SetInt(std::string_view key, int value) {
  values_.insert_or_assign(std::string(key), value);
  setIntCalls_.push_back({std::string(key), value});
}

void MemoryPreferences::DeleteKey(std::string_view key) {
  if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

std::map<std::string, int, std::less<>> MemoryPreferences::All() const {
  return values_;
}

// ---------------------------------------------------------------- FilePreferences

FilePreferences::FilePreferences(std::filesystem::path path) : path_(std::move(path)) {
  try {
    Load();
  } catch (const std::exception& error) {
    values_.clear();
    Log::Error("Preferences file " + Quoted(path_) + " could not be loaded (" + error.what() +
               "); starting empty");
  }
}

FilePreferences::~FilePreferences() {
  Flush();
}

void FilePreferences::Load() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // No file yet (first run, or no folder yet): the first write creates it.
    if (error == ENOENT || error == ENOTDIR) return;
    SetAside("could not be read (" + OsReason(error) + ")");
    return;
  }
  const Result<std::string> text = ReadAll(fd);
  ::close(fd);
  if (!text) {
    SetAside(text.problem());
    return;
  }

  Json document;
  try {
    document = Json::parse(*text);
  } catch (const Json::exception& error) {
    SetAside("is not valid JSON (" + ParseProblem(error) + ")");
    return;
  }
  if (!document.is_object()) {
    SetAside(std::string("does not hold a JSON object (it holds ") + document.type_name() + ")");
    return;
  }

  for (const auto& [key, value] : document.items()) {
    const Result<int> entry = ToEntry(value);
    if (!entry) {
      Log::Error("Preferences file " + Quoted(path_) + ": the value of key " + Shown(Json(key)) +
                 " " + entry.problem() + " (" + Shown(value) + "); the key is dropped");
      continue;
    }
    values_.emplace(key, *entry);
  }
}

void FilePreferences::SetAside(const std::string& problem) {
  values_.clear();
  // Written afresh at the next Flush even when nothing is set before it.
  dirty_ = true;
  const std::filesystem::path aside = AsideName(path_);
  std::string outcome;
  if (::rename(path_.c_str(), aside.c_str()) == 0) {
    outcome = "kept as " + Quoted(aside);
  } else {
    outcome = "it could not be kept as " + Quoted(aside) + " (" + OsReason(errno) + ")";
  }
  Log::Error("Preferences file " + Quoted(path_) + " " + problem + "; " + outcome +
             "; starting with empty preferences");
}

bool FilePreferences::HasKey(std::string_view key) const {
  return values_.contains(key);
}

int FilePreferences::GetInt(std::string_view key, int fallback) const {
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void FilePreferences::SetInt(std::string_view key, int value) {
  const auto found = values_.find(key);
  if (found != values_.end()) {
    // Components set the same value frame after frame; that must not cost a write.
    if (found->second == value) return;
    found->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
  dirty_ = true;
}

void FilePreferences::DeleteKey(std::string_view key) {
  const auto found = values_.find(key);
  if (found == values_.end()) return;
  values_.erase(found);
  dirty_ = true;
}

std::map<std::string, int, std::less<>> FilePreferences::All() const {
  return values_;
}

void FilePreferences::Flush() {
  if (!dirty_) return;
  std::string failure;
  try {
    failure = Write().problem();
  } catch (const std::exception& error) {
    failure = std::string("writing failed (") + error.what() + ")";
  }
  if (failure.empty()) {
    dirty_ = false;
    lastWriteFailure_.clear();
    return;
  }
  if (failure != lastWriteFailure_) {
    Log::Error("Could not write preferences file " + Quoted(path_) + ": " + failure +
               "; the values are kept in memory and the write is retried");
  }
  lastWriteFailure_ = failure;
}

Result<void> FilePreferences::Write() const {
  Json document = Json::object();
  for (const auto& [key, value] : values_) document[key] = value;
  // Keys come from code and could hold bytes that are not UTF-8; replacing them beats
  // failing the write for ever.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return ReplaceFile(path_, text, {.durability = Durability::Synced, .access = Access::Private});
}

std::filesystem::path DefaultPreferencesPath() {
  const std::filesystem::path file = std::filesystem::path("kestrel") / "prefs.json";
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    const std::filesystem::path base(config);
    if (base.is_absolute()) return base / file;
  }
  std::filesystem::path home;
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
    home = value;
  } else {
    std::error_code error;
    home = std::filesystem::current_path(error);  // stays empty (relative path) on failure
  }
  return home / ".config" / file;
}

}  // namespace kestrel::platform
