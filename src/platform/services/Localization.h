// The localization table, an engine service: the display text for a key, in the system's
// language. Tables are JSON objects of key to text in assets/localization/<code>.json;
// English is used for a language without a table. It never throws and never waits on what
// is not a regular file: a missing, unreadable, oversized or broken table is logged (a
// syntax error with its line and column) and leaves the keys showing as themselves.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kestrel::platform {

class Localization {
 public:
  // The largest table file read; the shipped ones are well under a kilobyte.
  static constexpr size_t kMaxTableBytes = 1024 * 1024;

  Localization() = default;
  // Reads the table for `language` (an English language name, as the device reports it)
  // from `dir`; English when that language has no table.
  static Localization Load(const std::filesystem::path& dir, std::string_view language);

  // The text for `key`; the key itself when the table lacks it (a warning, once a key).
  std::string Text(std::string_view key) const;
  const std::string& languageCode() const { return code_; }

 private:
  std::string code_ = "en";
  std::map<std::string, std::string, std::less<>> texts_;
  mutable std::set<std::string, std::less<>> warned_;
};

}  // namespace kestrel::platform
