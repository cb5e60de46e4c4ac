// The stores of the preferences: the recording double in memory and the file-backed store.
// The file-backed store writes durably and survives bad files: it never throws, never
// crashes on a corrupt or unwritable file and never deletes a file it could not read.
// Used from the frame loop only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Preferences.h"
#include "platform/core/Result.h"

namespace kestrel::platform {

// The recording double: values in memory, plus every SetInt call in order.
class MemoryPreferences final : public Preferences {
 public:
  struct SetIntCall {
    std::string key;
    int value;
    bool operator==(const SetIntCall&) const = default;
  };

  MemoryPreferences() = default;
  // Values present before the run; they are not recorded as SetInt calls.
  explicit MemoryPreferences(std::map<std::string, int, std::less<>> initial);

  bool HasKey(std::string_view key) const override;
  int GetInt(std::string_view key, int fallback = 0) const override;
  void SetInt(std::string_view key, int value) override;
  void DeleteKey(std::string_view key) override;
  std::map<std::string, int, std::less<>> All() const override;
  void Flush() override { ++flushCount_; }

  const std::vector<SetIntCall>& SetIntCalls() const { return setIntCalls_; }
  int FlushCount() const { return flushCount_; }

 private:
  std::map<std::string, int, std::less<>> values_;
  std::vector<SetIntCall> setIntCalls_;
  int flushCount_ = 0;
};

// A JSON object {"key": int, ...} in one file, loaded at construction.
// Changes stay in memory until Flush, which writes only when something changed:
// a temporary file in the same folder, fsync, rename over the file, fsync the folder.
// A file that is a symbolic link is read and replaced through the link, which stays.
// A failed write is logged, keeps the values and is retried at the next Flush.
// A regular file that is not a JSON object is logged and moved aside to "<name>.corrupt";
// the store then starts empty and writes a fresh file at the next Flush. One value that is
// not a 32-bit integer drops only its own key.
// A file that cannot be read now (no permission, or a folder, a pipe or a device in its
// place) is logged and left as it is, never opened for writing nor replaced: the values
// set meanwhile stay in memory, and each Flush looks again; once it can be read, its
// values are taken with this run's changes over them and written.
// Temporary files that a killed run left behind are removed at construction.
class FilePreferences final : public Preferences {
 public:
  explicit FilePreferences(std::filesystem::path path);
  ~FilePreferences() override;  // flushes
  FilePreferences(const FilePreferences&) = delete;
  FilePreferences& operator=(const FilePreferences&) = delete;

  bool HasKey(std::string_view key) const override;
  int GetInt(std::string_view key, int fallback = 0) const override;
  void SetInt(std::string_view key, int value) override;
  void DeleteKey(std::string_view key) override;
  std::map<std::string, int, std::less<>> All() const override;
  void Flush() override;

  const std::filesystem::path& Path() const { return path_; }
  // True while there are changes the file does not hold yet.
  bool HasUnsavedChanges() const { return dirty_; }

 private:
  using Values = std::map<std::string, int, std::less<>>;

  void Load();
  // The file's values (none when there is no file yet), or why its content cannot be
  // known now. Sets aside a file that is no JSON object; logs each entry it drops.
  Result<Values> ReadFile();
  // Reads a file that could not be read before; false while it still cannot be.
  bool ReadAgain();
  void SetAside(const std::filesystem::path& file, const std::string& problem);
  void LogUnreadable(const std::string& problem) const;
  // The problem names what failed and the OS reason.
  Result<void> Write() const;

  std::filesystem::path path_;
  Values values_;
  bool dirty_ = false;
  // The file holds values we could not read: it must not be written over.
  bool unreadable_ = false;
  // While unreadable_: the keys set (a value) or deleted (none) since the start.
  std::map<std::string, std::optional<int>, std::less<>> changedWhileUnreadable_;
  // The last write failure logged, so that a folder that stays unwritable is
  // reported once rather than on every frame.
  std::string lastWriteFailure_;
};

// $XDG_CONFIG_HOME/kestrel/prefs.json, else ~/.config/kestrel/prefs.json (the current
// directory standing in for ~ when HOME is unset). A relative or empty XDG_CONFIG_HOME is
// ignored, as the XDG base directory rules require.
std::filesystem::path DefaultPreferencesPath();

}  // namespace kestrel::platform
