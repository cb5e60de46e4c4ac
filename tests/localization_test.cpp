// The localization table: the system language's texts, English for others, and keys that
// show as themselves with one warning each.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/Log.h"
#include "platform/services/Localization.h"
#include "within_time.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::Localization;
using platform::LogLevel;
using namespace std::chrono_literals;

// These are the tables in the source tree, so the texts expected below, such as "Ton aus", must
// match what those files hold; rewording a translation there fails the tests here.
const fs::path kTables = fs::path(KESTREL_SOURCE_ASSETS) / "localization";

TEST(LocalizationTest, TheSystemLanguagePicksTheTableAndEnglishStandsInForTheRest) {
  struct Case {
    const char* language;
    const char* code;
    const char* soundOff;
  };
  // "French" and the empty name both expect the code "en": a language without its own table and an
  // unknown language end up in the same place, and languageCode() reports the table in use, not
  // the one asked for.
  for (const Case c : {Case{"English", "en", "Sound OFF"}, Case{"German", "de", "Ton aus"},
                       Case{"French", "en", "Sound OFF"}, Case{"", "en", "Sound OFF"}}) {
    const Localization table = Localization::Load(kTables, c.language);
    EXPECT_EQ(table.languageCode(), c.code) << c.language;
    EXPECT_EQ(table.Text("Sound OFF"), c.soundOff) << c.language;
  }
}

TEST(LocalizationTest, AMissingKeyShowsItselfAndWarnsOnce) {
  // The capture starts before Load, so it sees what loading logs as well as what the lookups log.
  platform::ScopedLogCapture log;
  const Localization table = Localization::Load(kTables, "German");
  EXPECT_EQ(table.Text("Volume"), "Volume");
  // The second lookup must still return the key but add no line, which is why the count below is 1
  // after two misses.
  EXPECT_EQ(table.Text("Volume"), "Volume");
  EXPECT_EQ(
      log.sink().Count(LogLevel::Warning, "Localization: no text for \"Volume\" in the de table"),
      1u);
}

TEST(LocalizationTest, ABrokenTableIsAnErrorAndTheKeysShowThemselves) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-l10n-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // reads it. It is valid JSON, but an array rather than an object, so it passes the parser and
  // fails on its shape.
  std::ofstream(dir / "en.json") << "[\"Sound ON\"]";
  platform::ScopedLogCapture log;
  const Localization table = Localization::Load(dir, "English");
  EXPECT_EQ(table.Text("Sound ON"), "Sound ON");
  EXPECT_TRUE(log.sink().Contains(LogLevel::Error, "Localization: " + (dir / "en.json").string() +
                                                       " is not a JSON object of texts"));
  fs::remove_all(dir);
}

// A table that is no usable file is one clear error, never a crash or a wait, and English
// then stands in for the language (or the keys show themselves).
TEST(LocalizationTest, ATableThatIsNoTextFileIsAnErrorAndNeverStopsTheStart) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-l10n-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  // The English text differs from its key by the "!", so a result of "Sound ON!" proves the
  // English table answered and not the key showing itself.
  std::ofstream(dir / "en.json") << R"({"Sound ON": "Sound ON!"})";
  const std::string de = (dir / "de.json").string();
  const struct {
    const char* says;
    std::function<void()> make;
    std::string error;  // its beginning
  } cases[] = {
      {"a folder", [&] { fs::create_directory(de); }, "Localization: " + de + " is a folder"},
      {"a FIFO", [&] { mkfifo(de.c_str(), 0600); },
       "Localization: " + de + " is not a regular file (a FIFO, a device or a socket)"},
      {"an empty file", [&] { std::ofstream{de}; }, "Localization: " + de + " is empty"},
      {"a file past the cap",
       [&] { std::ofstream(de) << std::string(Localization::kMaxTableBytes + 1, ' '); },
       "Localization: " + de + " is larger than 1 MiB (1048577 bytes)"},
      {"a syntax error", [&] { std::ofstream(de) << "{\n  \"Sound ON\": \"Ton an\"\n  \"x\"}"; },
       "Localization: " + de + ": line 3, column 5: syntax error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // Clears what the previous case left, folder or file, since mkfifo and create_directory need
    // the name free; on the first pass there is nothing to remove and that is no error.
    fs::remove_all(de);
    c.make();
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so the time
    // limit turns such a wait into a failed case.
    EXPECT_EQ(testing::RunWithin(5s,
                                 [&] {
                                   platform::ScopedLogCapture log;
                                   const Localization table = Localization::Load(dir, "German");
                                   // The lines are copied before any lookup, so the count of one
                                   // below covers loading alone.
                                   const auto lines = log.sink().Lines();
                                   for (const auto& line : lines) {
                                     std::fprintf(stderr, "logged: %s\n", line.text.c_str());
                                   }
                                   // The size is tested before lines[0] is read, so an empty log
                                   // gives false instead of an index out of range.
                                   return table.languageCode() == "en" &&
                                          table.Text("Sound ON") == "Sound ON!" &&
                                          lines.size() == 1 && lines[0].level == LogLevel::Error &&
                                          lines[0].text.starts_with(c.error);
                                 }),
              testing::ChildOutcome::Passed);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrel
