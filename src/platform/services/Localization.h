// The localization table, an engine service: the display text for a key, in the system's
// language. Tables
// are JSON objects of key to text in assets/localization/<code>.json; English is used for
// a language without a table. It never throws: a missing or broken table is logged and
// leaves the keys showing as themselves.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kestrel::platform {

class Localization {
 public:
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
