// The localization table: the system language's texts, English for others, and keys that
// show as themselves with one warning each.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/services/Localization.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::Localization;
using platform::LogLevel;

const fs::path kTables = fs::path(KESTREL_SOURCE_ASSETS) / "localization";

TEST(LocalizationTest, TheSystemLanguagePicksTheTableAndEnglishStandsInForTheRest) {
  struct Case {
    const char* language;
    const char* code;
    const char* soundOff;
  };
  for (const Case c : {Case{"English", "en", "Sound OFF"}, Case{"German", "de", "Ton aus"},
                       Case{"French", "en", "Sound OFF"}, Case{"", "en", "Sound OFF"}}) {
    const Localization table = Localization::Load(kTables, c.language);
    EXPECT_EQ(table.languageCode(), c.code) << c.language;
    EXPECT_EQ(table.Text("Sound OFF"), c.soundOff) << c.language;
  }
}

TEST(LocalizationTest, AMissingKeyShowsItselfAndWarnsOnce) {
  platform::ScopedLogCapture log;
  const Localization table = Localization::Load(kTables, "German");
  EXPECT_EQ(table.Text("Volume"), "Volume");
  EXPECT_EQ(table.Text("Volume"), "Volume");
  EXPECT_EQ(
      log.sink().Count(LogLevel::Warning, "Localization: no text for \"Volume\" in the de table"),
      1u);
}

TEST(LocalizationTest, ABrokenTableIsAnErrorAndTheKeysShowThemselves) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-l10n-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  std::ofstream(dir / "en.json") << "[\"Sound ON\"]";
  platform::ScopedLogCapture log;
  const Localization table = Localization::Load(dir, "English");
  EXPECT_EQ(table.Text("Sound ON"), "Sound ON");
  EXPECT_TRUE(log.sink().Contains(LogLevel::Error, "Localization: " + (dir / "en.json").string() +
                                                       " is not a JSON object of texts"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrel
