// The localization table: the display text for a key, in the system's language. Tables
// are JSON objects of key to text in assets/localization/<code>.json; English is used for
// a language without a table. It never throws: a missing or broken table is logged and
// leaves the keys showing as themselves.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kestrel {

class Localization {
 public:
  // The table in use, set by the app host; null when there is none.
  static inline const Localization* current = nullptr;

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

// The text for `key` from the current table, or the key itself when there is no table.
std::string Localized(std::string_view key);

}  // namespace kestrel
