// Stored preferences: the file round trip, writes only when something changed, durable
// writes that leave nothing behind, bad files moved aside, failed writes kept and retried,
// and where the file lives by default.
#include "platform/services/Preferences.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "scoped_env.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Log.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, int, std::less<>>;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TemporaryFilesUnder(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

using kestrel::testing::ScopedEnv;

class FilePreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    path_ = folder_ / "prefs.json";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> texts;
    for (const LogLine& line : log_.sink().Lines()) {
      if (line.level == LogLevel::Error) texts.push_back(line.text);
    }
    return texts;
  }

  static std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

  ScopedLogCapture log_;
  fs::path folder_;
  fs::path path_;
};

TEST_F(FilePreferencesTest, ValuesSurviveAFlushAndAReload) {
  const Values expected = {{"DARK", 1},
                           {"current_shop", 3},
                           {"largest", INT_MAX},
                           {"smallest", INT_MIN},
                           {"a \"quoted\" key\nwith a newline", -7},
                           {"ключ", 5}};
  {
    FilePreferences prefs(path_);
    for (const auto& [key, value] : expected) prefs.SetInt(key, value);
    prefs.SetInt("gallery_active", 1);
    prefs.DeleteKey("gallery_active");
    prefs.Flush();
    EXPECT_FALSE(prefs.HasUnsavedChanges());
  }
  const FilePreferences reloaded(path_);
  EXPECT_EQ(reloaded.All(), expected);
  EXPECT_TRUE(reloaded.HasKey("DARK"));
  EXPECT_FALSE(reloaded.HasKey("gallery_active"));
  EXPECT_EQ(reloaded.GetInt("gallery_active", 42), 42);

  // The file is a plain JSON object of integers that other tools can read.
  const nlohmann::json document = nlohmann::json::parse(ReadFile(path_));
  EXPECT_EQ(document, nlohmann::json(expected));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(FilePreferencesTest, DestructorSavesWhatWasNotFlushed) {
  { FilePreferences(path_).SetInt("UserRated", 1); }
  EXPECT_EQ(FilePreferences(path_).GetInt("UserRated"), 1);
}

TEST_F(FilePreferencesTest, WritesOnlyWhenSomethingChanged) {
  FilePreferences prefs(path_);
  EXPECT_TRUE(prefs.All().empty());
  prefs.Flush();
  EXPECT_FALSE(fs::exists(path_)) << "a missing file with nothing set is not created";

  prefs.SetInt("DARK", 1);
  prefs.Flush();
  ASSERT_TRUE(fs::exists(path_));

  // From here on a write would bring the removed file back.
  fs::remove(path_);
  prefs.Flush();
  EXPECT_FALSE(fs::exists(path_)) << "a second flush without changes wrote again";
  prefs.SetInt("DARK", 1);
  prefs.Flush();
  EXPECT_FALSE(fs::exists(path_)) << "setting the value a key already has wrote";
  prefs.DeleteKey("never_set");
  prefs.Flush();
  EXPECT_FALSE(fs::exists(path_)) << "deleting an absent key wrote";

  prefs.SetInt("DARK", 0);
  prefs.Flush();
  EXPECT_TRUE(fs::exists(path_)) << "a changed value was not written";
  prefs.DeleteKey("DARK");
  fs::remove(path_);
  prefs.Flush();
  EXPECT_TRUE(fs::exists(path_)) << "a deleted key was not written";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(FilePreferencesTest, WritingCreatesTheFolderAndLeavesOnlyTheFile) {
  const fs::path nested = folder_ / "config" / "kestrel" / "prefs.json";
  FilePreferences prefs(nested);
  for (int frame = 0; frame < 5; ++frame) {
    prefs.SetInt("current_shop", frame);
    prefs.Flush();
  }
  EXPECT_EQ(Entries(nested.parent_path()), std::vector<std::string>{"prefs.json"});
  EXPECT_EQ(FilePreferences(nested).GetInt("current_shop"), 4);
  EXPECT_TRUE(Errors().empty());
}

enum class BadKind { File, Folder, Fifo };

struct BadFileCase {
  const char* description;
  BadKind kind;
  std::string_view content;
  const char* problem;  // part of the error line
};

TEST_F(FilePreferencesTest, BadFileIsLoggedKeptAsCorruptAndReplacedAtTheNextFlush) {
  using namespace std::string_view_literals;
  const BadFileCase cases[] = {
      {"a file cut off inside the object is not JSON", BadKind::File, "{\"DARK\": 1,",
       "is not valid JSON"},
      {"an empty file is not JSON", BadKind::File, "", "is not valid JSON"},
      {"binary bytes are not JSON", BadKind::File, "\x89PNG\r\n\x1a\n\0\0"sv, "is not valid JSON"},
      {"an array is not an object", BadKind::File, "[1, 2, 3]",
       "does not hold a JSON object (it holds array)"},
      {"a bare number is not an object", BadKind::File, "42",
       "does not hold a JSON object (it holds number)"},
      {"null is not an object", BadKind::File, "null",
       "does not hold a JSON object (it holds null)"},
      {"a folder in the file's place cannot be read", BadKind::Folder, "", "is not a regular file"},
      {"a pipe in the file's place cannot be read, and must not hang the load", BadKind::Fifo, "",
       "is not a regular file"},
  };
  fs::path aside = path_;
  aside += ".corrupt";
  for (const BadFileCase& bad : cases) {
    SCOPED_TRACE(bad.description);
    fs::remove_all(path_);
    fs::remove_all(aside);
    log_.sink().Clear();
    switch (bad.kind) {
      case BadKind::File:
        WriteFile(path_, bad.content);
        break;
      case BadKind::Folder:
        fs::create_directories(path_ / "inside");
        break;
      case BadKind::Fifo:
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        break;
    }

    FilePreferences prefs(path_);
    EXPECT_TRUE(prefs.All().empty());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Preferences file " + Quoted(path_)), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(bad.problem), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("kept as " + Quoted(aside)), std::string::npos) << errors[0];

    // Nothing is lost: the bad file sits next to the new one, untouched.
    switch (bad.kind) {
      case BadKind::File:
        EXPECT_EQ(ReadFile(aside), bad.content);
        break;
      case BadKind::Folder:
        EXPECT_TRUE(fs::exists(aside / "inside"));
        break;
      case BadKind::Fifo:
        EXPECT_TRUE(fs::is_fifo(aside));
        break;
    }
    prefs.Flush();
    ASSERT_TRUE(fs::is_regular_file(path_));
    EXPECT_EQ(nlohmann::json::parse(ReadFile(path_)), nlohmann::json::object());
    EXPECT_EQ(Errors().size(), 1u);
  }
}

TEST_F(FilePreferencesTest, EarlierCorruptFileIsNotOverwritten) {
  fs::path aside = path_;
  aside += ".corrupt";
  fs::path secondAside = path_;
  secondAside += ".corrupt.1";
  WriteFile(aside, "first bad file");
  WriteFile(path_, "second bad file");

  FilePreferences prefs(path_);
  EXPECT_EQ(ReadFile(aside), "first bad file");
  EXPECT_EQ(ReadFile(secondAside), "second bad file");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("kept as " + Quoted(secondAside)), std::string::npos);
}

TEST_F(FilePreferencesTest, EntryThatIsNotA32BitIntegerIsDroppedAndTheOthersKept) {
  const std::string content = R"({
    "DARK": 1, "largest": 2147483647, "smallest": -2147483648, "five": 5.0,
    "half": 1.5, "text": "1", "flag": true, "nothing": null, "list": [1], "object": {},
    "above": 2147483648, "below": -2147483649, "huge": 1e300,
    "too_long_for_64_bits": 123456789012345678901234567890
  })";
  WriteFile(path_, content);
  const struct {
    const char* key;
    const char* problem;
  } dropped[] = {
      {"half", "is not an integer"},
      {"text", "is not an integer"},
      {"flag", "is not an integer"},
      {"nothing", "is not an integer"},
      {"list", "is not an integer"},
      {"object", "is not an integer"},
      {"above", "is outside the 32-bit integer range"},
      {"below", "is outside the 32-bit integer range"},
      {"huge", "is outside the 32-bit integer range"},
      {"too_long_for_64_bits", "is outside the 32-bit integer range"},
  };

  FilePreferences prefs(path_);
  EXPECT_EQ(prefs.All(),
            (Values{{"DARK", 1}, {"largest", INT_MAX}, {"smallest", INT_MIN}, {"five", 5}}));
  const std::vector<std::string> errors = Errors();
  EXPECT_EQ(errors.size(), std::size(dropped));
  for (const auto& entry : dropped) {
    SCOPED_TRACE(entry.key);
    const std::string keyText = std::string("key \"") + entry.key + "\" " + entry.problem;
    const bool logged = std::any_of(errors.begin(), errors.end(), [&](const std::string& text) {
      return text.find(Quoted(path_)) != std::string::npos &&
             text.find(keyText) != std::string::npos;
    });
    EXPECT_TRUE(logged) << "no error line naming the file and " << keyText;
  }
  fs::path aside = path_;
  aside += ".corrupt";
  EXPECT_FALSE(fs::exists(aside)) << "a file with one bad entry is still a good file";
  prefs.Flush();
  EXPECT_EQ(ReadFile(path_), content) << "loading alone must not rewrite the file";
}

struct BlockedWrite {
  const char* description;
  fs::path file;                                 // relative to the test folder
  std::function<void(const fs::path&)> block;    // given the test folder
  std::function<void(const fs::path&)> unblock;  // given the test folder
  int reason;                                    // errno whose text the error line carries
};

TEST_F(FilePreferencesTest, FailedWriteIsLoggedOnceKeepsTheValuesAndIsRetried) {
  const BlockedWrite cases[] = {
      {"a regular file stands where the folder should be", "config/kestrel/prefs.json",
       [](const fs::path& f) { WriteFile(f / "config", "not a folder"); },
       [](const fs::path& f) { fs::remove(f / "config"); }, ENOTDIR},
      {"a folder stands where the file should be", "prefs.json",
       [](const fs::path& f) { fs::create_directories(f / "prefs.json" / "inside"); },
       [](const fs::path& f) { fs::remove_all(f / "prefs.json"); }, EISDIR},
  };
  for (const BlockedWrite& blocked : cases) {
    SCOPED_TRACE(blocked.description);
    fs::remove_all(folder_ / "config");
    fs::remove_all(folder_ / "prefs.json");
    log_.sink().Clear();
    const fs::path file = folder_ / blocked.file;

    FilePreferences prefs(file);
    blocked.block(folder_);
    prefs.SetInt("DARK", 1);
    prefs.Flush();
    std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Could not write preferences file " + Quoted(file)), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find(std::strerror(blocked.reason)), std::string::npos) << errors[0];
    EXPECT_EQ(prefs.GetInt("DARK"), 1);
    EXPECT_TRUE(prefs.HasUnsavedChanges());
    EXPECT_TRUE(TemporaryFilesUnder(folder_).empty());

    // The engine flushes every frame; a lasting failure is reported once, not every frame.
    prefs.Flush();
    EXPECT_EQ(Errors().size(), 1u);

    blocked.unblock(folder_);
    prefs.Flush();
    EXPECT_FALSE(prefs.HasUnsavedChanges());
    EXPECT_EQ(FilePreferences(file).GetInt("DARK"), 1);
    EXPECT_EQ(Entries(file.parent_path()), std::vector<std::string>{"prefs.json"});
    EXPECT_EQ(Errors().size(), 1u);
  }
}

TEST(DefaultPreferencesPathTest, FollowsXdgConfigHomeThenHomeThenTheCurrentFolder) {
  const struct {
    const char* description;
    const char* xdgConfigHome;  // nullptr: unset
    const char* home;           // nullptr: unset
    const char* expected;       // relative expectations are under the current folder
  } cases[] = {
      {"XDG_CONFIG_HOME wins", "/xdg/config", "/home/ada", "/xdg/config/kestrel/prefs.json"},
      {"no XDG_CONFIG_HOME: ~/.config", nullptr, "/home/ada",
       "/home/ada/.config/kestrel/prefs.json"},
      {"an empty XDG_CONFIG_HOME counts as unset", "", "/home/ada",
       "/home/ada/.config/kestrel/prefs.json"},
      {"a relative XDG_CONFIG_HOME is ignored", "relative/config", "/home/ada",
       "/home/ada/.config/kestrel/prefs.json"},
      {"no HOME either: the current folder", nullptr, nullptr, ".config/kestrel/prefs.json"},
      {"an empty HOME counts as unset", "", "", ".config/kestrel/prefs.json"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.description);
    const ScopedEnv xdg("XDG_CONFIG_HOME", row.xdgConfigHome);
    const ScopedEnv home("HOME", row.home);
    fs::path expected = row.expected;
    if (expected.is_relative()) expected = fs::current_path() / expected;
    EXPECT_EQ(DefaultPreferencesPath(), expected);
  }
}

TEST(MemoryPreferencesTest, KeepsValuesAndRecordsEverySetIntInOrder) {
  MemoryPreferences prefs(Values{{"DARK", 0}});
  EXPECT_EQ(prefs.GetInt("DARK", 5), 0);
  EXPECT_EQ(prefs.GetInt("UserRated", 7), 7);

  prefs.SetInt("current_shop", 2);
  prefs.SetInt("gallery_active", 1);
  prefs.SetInt("gallery_active", 0);
  prefs.DeleteKey("DARK");
  prefs.Flush();

  const std::vector<MemoryPreferences::SetIntCall> expectedCalls = {
      {"current_shop", 2}, {"gallery_active", 1}, {"gallery_active", 0}};
  EXPECT_EQ(prefs.SetIntCalls(), expectedCalls) << "the initial value is not a SetInt call";
  EXPECT_EQ(prefs.All(), (Values{{"current_shop", 2}, {"gallery_active", 0}}));
  EXPECT_FALSE(prefs.HasKey("DARK"));
  EXPECT_EQ(prefs.FlushCount(), 1);
}

}  // namespace
}  // namespace kestrel::platform
