/*
 * Turns a language name into one loaded table and answers key lookups from it. Load maps the name
 * to a code, and ReadTable takes that file through the capped read and the JSON parse into a map.
 * Tables are not merged: a key absent from the German table shows as itself, even if the English
 * one has it. Text is const yet records the keys it has warned about.
 */
#include "platform/services/Localization.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/core/Quote.h"
#include "platform/services/FileRead.h"
#include "platform/services/JsonText.h"

namespace kestrel::platform {

namespace {

constexpr std::pair<std::string_view, std::string_view> kLanguageCodes[] = {
    {"English", "en"},
    {"German", "de"},
};

// The match is exact, case included; an unlisted name gives an empty code, which Load takes as
// English.
std::string_view CodeOf(std::string_view language) {
  for (const auto& [name, code] : kLanguageCodes) {
    if (name == language) return code;
  }
  return {};
}

// The texts of one table file, or none: silently when there is no such file (another table
// stands in), with an error when it cannot be read or is not a JSON object of texts.
std::optional<std::map<std::string, std::string, std::less<>>> ReadTable(
    const std::filesystem::path& file) {
  const std::string name = file.string();
  const FileText read = ReadWholeFile(file, Localization::kMaxTableBytes);
  if (read.problem == FileProblem::Missing) return std::nullopt;
  if (!read.ok()) {
    Log::Error("Localization: " + name + " " + read.reason);
    return std::nullopt;
  }
  // Caught before parsing, so that the log says the file is empty instead of giving a syntax
  // error.
  if (read.text.empty()) {
    Log::Error("Localization: " + name + " is empty");
    return std::nullopt;
  }
  const Result<nlohmann::json> json = ParseJsonText(read.text);
  if (!json) {
    Log::Error("Localization: " + name + ": " + json.problem());
    return std::nullopt;
  }
  if (!json->is_object()) {
    Log::Error("Localization: " + name + " is not a JSON object of texts");
    return std::nullopt;
  }
  std::map<std::string, std::string, std::less<>> texts;
  for (const auto& [key, value] : json->items()) {
    if (!value.is_string()) {
      Log::Error("Localization: " + name + ": the text for " + QuotedInput(key) +
                 " is not a string");
      // One bad entry costs only its own key; the other texts still load.
      continue;
    }
    texts[key] = value.get<std::string>();
  }
  return texts;
}

}  // namespace

Localization Localization::Load(const std::filesystem::path& dir, std::string_view language) {
  Localization table;
  const std::string_view code = CodeOf(language);
  // English skips this branch, so en.json is tried just once.
  if (!code.empty() && code != "en") {
    if (auto texts = ReadTable(dir / (std::string(code) + ".json"))) {
      // Set only after a successful read: German without a usable de.json keeps "en", matching the
      // table used instead.
      table.code_ = std::string(code);
      table.texts_ = std::move(*texts);
      return table;
    }
  }
  if (auto texts = ReadTable(dir / "en.json")) {
    table.texts_ = std::move(*texts);
  } else {
    Log::Warning("Localization: no English table in " + dir.string() + "; texts show their keys");
  }
  return table;
}

std::string Localization::Text(std::string_view key) const {
  if (auto found = texts_.find(key); found != texts_.end()) return found->second;
  // The insert succeeds only for a new key, which limits the warning to the first miss.
  if (warned_.insert(std::string(key)).second) {
    Log::Warning("Localization: no text for \"" + std::string(key) + "\" in the " + code_ +
                 " table");
  }
  return std::string(key);
}

}  // namespace kestrel::platform
