// Stored preferences: the file round trip, writes only when something changed, durable
// writes that leave nothing behind, bad files moved aside, failed writes kept and retried,
// files that cannot be read left alone, links written through, private folders, and where
// the file lives by default.
#include "platform/services/Preferences.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Returns the bytes unchanged. A file that cannot be opened gives an empty string and no failure,
// so tests that care whether it exists check that separately.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held and takes the length from the view, so NUL bytes inside the text are
// written too. The folder must already exist.
void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Lists files and folders directly inside the folder, by bare name. They are sorted because the
// iterator promises no order, and the tests compare whole lists.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Searches all levels, because a store may put its temporary file in a subfolder it has just made.
// Any name containing ".tmp" counts.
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

// Each test gets an empty folder, a path for the store's file in it, and a log capture that is
// already running when the first store loads. Most checks follow one pattern: arrange the disk,
// construct a FilePreferences, which loads at once, change and flush it, then compare the disk and
// the error lines.
class FilePreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    // Only the name is chosen here; the file does not exist until a test or a store writes it.
    path_ = folder_ / "prefs.json";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Leaves out lines of other levels, such as the note about removed temporary files, so a test
  // can demand an exact number of errors.
  std::vector<std::string> Errors() const {
    std::vector<std::string> texts;
    for (const LogLine& line : log_.sink().Lines()) {
      if (line.level == LogLevel::Error) texts.push_back(line.text);
    }
    return texts;
  }

  // Matches how the store's log lines show a path, so a search for it also checks the quotes.
  static std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

  // Declared first, so it is constructed before the other members and destroyed after them.
  ScopedLogCapture log_;
  fs::path folder_;
  fs::path path_;
};

TEST_F(FilePreferencesTest, ValuesSurviveAFlushAndAReload) {
  // The keys and values test the encoding: both ends of the int range, quotes and a newline that
  // JSON must escape, and a key outside ASCII.
  const Values expected = {{"DARK", 1},
                           {"current_shop", 3},
                           {"largest", INT_MAX},
                           {"smallest", INT_MIN},
                           {"a \"quoted\" key\nwith a newline", -7},
                           {"ключ", 5}};
  {
    FilePreferences prefs(path_);
    for (const auto& [key, value] : expected) prefs.SetInt(key, value);
    // Set and deleted again before the first flush, so this key must never reach the file.
    prefs.SetInt("gallery_active", 1);
    prefs.DeleteKey("gallery_active");
    prefs.Flush();
    EXPECT_FALSE(prefs.HasUnsavedChanges());
  }
  // The first store is gone by now, so these values can have come only from the disk.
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
  // The temporary store above dies at the end of its statement, so its destructor has saved the
  // value before this second store loads.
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
  // The store already holds 1 for this key, so the call must not count as a change.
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
  // The file is removed after DeleteKey, so only the flush that follows can bring it back.
  fs::remove(path_);
  prefs.Flush();
  EXPECT_TRUE(fs::exists(path_)) << "a deleted key was not written";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(FilePreferencesTest, WritingCreatesTheFolderAndLeavesOnlyTheFile) {
  const fs::path nested = folder_ / "config" / "kestrel" / "prefs.json";
  FilePreferences prefs(nested);
  // Writes 0 to 4, each a change from the value before, so the file is created once and replaced
  // four times. A temporary file left by any of these writes would show in the listing below.
  for (int frame = 0; frame < 5; ++frame) {
    prefs.SetInt("current_shop", frame);
    prefs.Flush();
  }
  EXPECT_EQ(Entries(nested.parent_path()), std::vector<std::string>{"prefs.json"});
  EXPECT_EQ(FilePreferences(nested).GetInt("current_shop"), 4);
  EXPECT_TRUE(Errors().empty());
}

struct BadFileCase {
  const char* description;
  // A view with its own length, so that content with NUL bytes is not cut at the first one.
  std::string_view content;
  const char* problem;  // part of the error line
};

TEST_F(FilePreferencesTest, BadFileIsLoggedKeptAsCorruptAndReplacedAtTheNextFlush) {
  using namespace std::string_view_literals;
  // The binary case needs the sv suffix: it keeps all 10 bytes, while a plain literal would end
  // before the two NULs. The case with a second value checks that a valid beginning is not
  // accepted on its own.
  const BadFileCase cases[] = {
      {"a file cut off inside the object is not JSON", "{\"DARK\": 1,", "is not valid JSON"},
      {"an empty file is not JSON", "", "is not valid JSON"},
      {"binary bytes are not JSON", "\x89PNG\r\n\x1a\n\0\0"sv, "is not valid JSON"},
      {"an array is not an object", "[1, 2, 3]", "does not hold a JSON object (it holds array)"},
      {"a bare number is not an object", "42", "does not hold a JSON object (it holds number)"},
      {"null is not an object", "null", "does not hold a JSON object (it holds null)"},
      {"a second value after the object is not JSON", "{\"DARK\": 1} {}", "is not valid JSON"},
      {"a name without quotes is not JSON", "{DARK: 1}", "is not valid JSON"},
      {"a lone surrogate is not JSON", "{\"\\ud800\": 1}", "is not valid JSON"},
  };
  fs::path aside = path_;
  // += extends the file name itself, giving prefs.json.corrupt; the / operator would name an entry
  // inside prefs.json.
  aside += ".corrupt";
  for (const BadFileCase& bad : cases) {
    SCOPED_TRACE(bad.description);
    fs::remove_all(path_);
    // A copy left from the previous case would push this one to the next free name, .corrupt.1.
    fs::remove_all(aside);
    log_.sink().Clear();
    WriteFile(path_, bad.content);

    // Loading happens in the constructor, so the bad file must be on disk before this line, and
    // the error is already logged after it.
    FilePreferences prefs(path_);
    EXPECT_TRUE(prefs.All().empty());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Preferences file " + Quoted(path_)), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(bad.problem), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("kept as " + Quoted(aside)), std::string::npos) << errors[0];

    // Nothing is lost: the bad file sits next to the new one, untouched.
    EXPECT_EQ(ReadFile(aside), bad.content);
    // Nothing was set, yet this flush writes an empty object: a file set aside leaves a write
    // pending, while a file that was simply missing does not.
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

  // The name .corrupt is taken, so the store moves on to .corrupt.1 and both bad files survive.
  FilePreferences prefs(path_);
  EXPECT_EQ(ReadFile(aside), "first bad file");
  EXPECT_EQ(ReadFile(secondAside), "second bad file");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("kept as " + Quoted(secondAside)), std::string::npos);
}

TEST_F(FilePreferencesTest, EntryThatIsNotA32BitIntegerIsDroppedAndTheOthersKept) {
  // The literal is in pieces because a raw string does not interpret \xff; the ordinary pieces
  // between supply the invalid bytes. One stands in a value and one in a key, since the two are
  // reported differently. "twice" appears two times with different types to show which one counts.
  const std::string content = R"({
    "DARK": 1, "largest": 2147483647, "smallest": -2147483648, "five": 5.0,
    "half": 1.5, "text": "1", "flag": true, "nothing": null, "list": [1], "object": {},
    "above": 2147483648, "below": -2147483649, "huge": 1e300,
    "too_long_for_64_bits": 123456789012345678901234567890,
    "overflowing": 1e400, "tiny": 1e-400, "negative_zero": -0, "twice": 1, "twice": "2",
    "not_utf8": ")"
                              "\xff\xfe"
                              R"(", ")"
                              "\xc3("
                              R"(": 1
  })";
  WriteFile(path_, content);
  // The reason for each dropped value. 1e400 is too large even for a double and counts as out of
  // range; 1e-400 is too small for one but must not pass as 0. The key that is not UTF-8 has no
  // row here and is looked for separately.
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
      {"overflowing", "is outside the 32-bit integer range"},
      {"tiny", "is not an integer"},
      {"twice", "is not an integer"},
      {"not_utf8", "is not an integer"},
  };

  FilePreferences prefs(path_);
  // 5.0 is accepted because its value is whole, and -0 becomes 0. "twice" is missing altogether:
  // its last value, a string, decides, and the earlier valid 1 is not used instead.
  EXPECT_EQ(prefs.All(), (Values{{"DARK", 1},
                                 {"largest", INT_MAX},
                                 {"smallest", INT_MIN},
                                 {"five", 5},
                                 {"negative_zero", 0}}));
  const std::vector<std::string> errors = Errors();
  // One line per dropped value, and one for the key that is not UTF-8.
  EXPECT_EQ(errors.size(), std::size(dropped) + 1);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& text) {
    return text.find("is not valid UTF-8; the key is dropped") != std::string::npos;
  }));
  for (const auto& entry : dropped) {
    SCOPED_TRACE(entry.key);
    const std::string keyText = std::string("key \"") + entry.key + "\" " + entry.problem;
    // The path and the key's problem must stand in the same line; finding them in two different
    // lines would not count.
    const bool logged = std::any_of(errors.begin(), errors.end(), [&](const std::string& text) {
      return text.find(Quoted(path_)) != std::string::npos &&
             text.find(keyText) != std::string::npos;
    });
    EXPECT_TRUE(logged) << "no error line naming the file and " << keyText;
  }
  fs::path aside = path_;
  aside += ".corrupt";
  EXPECT_FALSE(fs::exists(aside)) << "a file with one bad entry is still a good file";
  // Dropping entries does not count as a change, so the user's file keeps even the entries the
  // store could not use until something is really set.
  prefs.Flush();
  EXPECT_EQ(ReadFile(path_), content) << "loading alone must not rewrite the file";
}

// A way to make a write fail and then to clear the obstacle, so that one loop can check both the
// failure and the retry.
struct BlockedWrite {
  const char* description;
  fs::path file;                                 // relative to the test folder
  std::function<void(const fs::path&)> block;    // given the test folder
  std::function<void(const fs::path&)> unblock;  // given the test folder
  std::string reason;                            // what the error line says went wrong
};

TEST_F(FilePreferencesTest, FailedWriteIsLoggedOnceKeepsTheValuesAndIsRetried) {
  const BlockedWrite cases[] = {
      {"a regular file stands where the folder should be", "config/kestrel/prefs.json",
       [](const fs::path& f) { WriteFile(f / "config", "not a folder"); },
       [](const fs::path& f) { fs::remove(f / "config"); }, std::strerror(ENOTDIR)},
      {"a folder stands where the file should be", "prefs.json",
       [](const fs::path& f) { fs::create_directories(f / "prefs.json" / "inside"); },
       [](const fs::path& f) { fs::remove_all(f / "prefs.json"); }, std::strerror(EISDIR)},
      {"a named pipe stands where the file should be", "prefs.json",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "prefs.json").c_str(), 0600), 0); },
       [](const fs::path& f) { fs::remove(f / "prefs.json"); }, "is a named pipe, not a file"},
  };
  for (const BlockedWrite& blocked : cases) {
    SCOPED_TRACE(blocked.description);
    fs::remove_all(folder_ / "config");
    fs::remove_all(folder_ / "prefs.json");
    log_.sink().Clear();
    const fs::path file = folder_ / blocked.file;

    // The store is constructed before the obstacle is put up, so it loads from a path that holds
    // nothing and logs no error. The single error counted below therefore comes from the write.
    FilePreferences prefs(file);
    // An ASSERT inside one of these functions leaves only that function, not the test.
    blocked.block(folder_);
    prefs.SetInt("DARK", 1);
    prefs.Flush();
    std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Could not write preferences file " + Quoted(file)), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find(blocked.reason), std::string::npos) << errors[0];
    EXPECT_EQ(prefs.GetInt("DARK"), 1);
    EXPECT_TRUE(prefs.HasUnsavedChanges());
    // Also covers a write that got as far as its temporary file before failing: it must clean up
    // after itself.
    EXPECT_TRUE(TemporaryFilesUnder(folder_).empty());

    // The engine flushes every frame; a lasting failure is reported once, not every frame.
    prefs.Flush();
    // The second flush ran into the same obstacle, so the count would be 2 if each attempt were
    // logged.
    EXPECT_EQ(Errors().size(), 1u);

    blocked.unblock(folder_);
    // No new SetInt is needed: the unsaved change alone makes this flush try again.
    prefs.Flush();
    EXPECT_FALSE(prefs.HasUnsavedChanges());
    EXPECT_EQ(FilePreferences(file).GetInt("DARK"), 1);
    EXPECT_EQ(Entries(file.parent_path()), std::vector<std::string>{"prefs.json"});
    EXPECT_EQ(Errors().size(), 1u);
  }
}

// How much a bad value costs: its own key only, or the whole file, which is then moved to
// .corrupt.
enum class Outcome { KeyDropped, SetAside };

TEST_F(FilePreferencesTest, DeeplyNestedValuesAreReadWithoutExhaustingTheStack) {
  // Deep enough that one function call per level would overrun a usual stack: at 100 bytes a call,
  // 100,000 levels need about 10 MB.
  constexpr size_t kDepth = 100'000;
  const std::string opened(kDepth, '[');
  const std::string closed(kDepth, ']');
  std::string nestedObject;
  // With a depth of 2 the result would be {"a": {"a": 1}}. It is valid JSON, so only the nesting
  // can cause trouble.
  for (size_t level = 0; level < kDepth; ++level) nestedObject += "{\"a\": ";
  nestedObject += "1" + std::string(kDepth, '}');
  // Each row gives the file's content, the values that must remain, a part of the one error line,
  // and whether the file is set aside. Well-formed nesting under a key costs just that key, while
  // brackets left open spoil the whole document.
  const struct {
    const char* description;
    std::string content;
    Values kept;
    const char* problem;
    Outcome outcome;
  } cases[] = {
      {"a nested array drops only its own key",
       "{\"DARK\": " + opened + closed + ", \"current_shop\": 2}", Values{{"current_shop", 2}},
       "the value of key \"DARK\" is not an integer ([[[[", Outcome::KeyDropped},
      {"nested objects drop only their own key", "{\"DARK\": 0, \"deep\": " + nestedObject + "}",
       Values{{"DARK", 0}}, "the value of key \"deep\" is not an integer ({\"a\": {",
       Outcome::KeyDropped},
      {"a nested array in the object's place", opened + closed, Values{},
       "does not hold a JSON object (it holds array)", Outcome::SetAside},
      {"brackets that are never closed", "{\"DARK\": " + opened, Values{}, "is not valid JSON",
       Outcome::SetAside},
  };
  fs::path aside = path_;
  aside += ".corrupt";
  for (const auto& row : cases) {
    SCOPED_TRACE(row.description);
    // A copy left by an earlier row would make the check for a set-aside file pass or fail
    // wrongly.
    fs::remove(aside);
    log_.sink().Clear();
    WriteFile(path_, row.content);

    const FilePreferences prefs(path_);
    EXPECT_EQ(prefs.All(), row.kept);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(row.problem), std::string::npos) << errors[0];
    // The nested array alone is 200,000 characters long, so the line stays this short only if the
    // value is cut.
    EXPECT_LT(errors[0].size(), 400u) << "the log shows a bounded preview of the value";
    EXPECT_EQ(fs::exists(aside), row.outcome == Outcome::SetAside);
  }
}

// Acts on files as another user, as a file left by a run under `sudo` is to the user: as
// root, this thread's file system user becomes "nobody" (which also drops root's right to
// read any file); any other user is not the file's owner after chmod 0 in the first place.
class ScopedOtherFileUser {
 public:
  // The number Linux systems conventionally give to the user "nobody".
  static constexpr uid_t kNobody = 65534;
  ScopedOtherFileUser() {
    // An ordinary user cannot switch and need not: mode 0 denies reading to the owner as well.
    if (::geteuid() != 0) return;
    ::setfsuid(kNobody);
    // setfsuid reports no failure; it returns the id that was in force before the call. The second
    // call therefore tells whether the first one took effect.
    active_ = ::setfsuid(kNobody) == static_cast<int>(kNobody);
  }
  // Undoes only a switch that happened. The id to return to is 0, because the constructor switches
  // only when running as root.
  ~ScopedOtherFileUser() {
    if (active_) ::setfsuid(0);
  }
  // A copy would restore the id when it died, while the original still counted on the switch.
  ScopedOtherFileUser(const ScopedOtherFileUser&) = delete;
  ScopedOtherFileUser& operator=(const ScopedOtherFileUser&) = delete;
  // False only for root whose switch failed; the test would then read the file with root's rights
  // and prove nothing.
  bool Works() const { return active_ || ::geteuid() != 0; }

 private:
  bool active_ = false;
};

TEST_F(FilePreferencesTest, FileThatCannotBeReadIsLeftAloneAndReadOnceItCanBe) {
  WriteFile(path_, R"({"DARK": 0, "UserRated": 1})");
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  // The folder stays writable: nothing but the store's own rule keeps the file.
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);

  // An optional lets the store be constructed under the first switch of user and live on into the
  // second.
  std::optional<FilePreferences> prefs;
  {
    const ScopedOtherFileUser otherUser;
    ASSERT_TRUE(otherUser.Works());
    prefs.emplace(path_);
    // The file holds two values, but none can be known yet.
    EXPECT_TRUE(prefs->All().empty());
    prefs->SetInt("current_shop", 2);
    // The store has never seen this key, yet the deletion must be remembered: it has to apply once
    // the file's own values arrive.
    prefs->DeleteKey("UserRated");
    // Two flushes, so that a report made at each attempt would be counted twice.
    prefs->Flush();
    prefs->Flush();
    EXPECT_EQ(prefs->GetInt("current_shop"), 2);
    EXPECT_TRUE(prefs->HasUnsavedChanges());
  }
  std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u) << "reported once, not at every flush";
  EXPECT_NE(errors[0].find(Quoted(path_) + " could not be read (" + std::strerror(EACCES) + ")"),
            std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find("not written over"), std::string::npos) << errors[0];
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"prefs.json"})
      << "the file is neither set aside nor replaced";
  EXPECT_EQ(ReadFile(path_), R"({"DARK": 0, "UserRated": 1})");

  // Readable again (the user mended its permissions): its values, with this run's changes.
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  {
    const ScopedOtherFileUser otherUser;
    // This flush first reads the file, now DARK 0 and UserRated 1, and then applies the run's
    // changes: current_shop 2 is added and UserRated is deleted, leaving DARK 0 and current_shop
    // 2.
    prefs->Flush();
    EXPECT_FALSE(prefs->HasUnsavedChanges());
    EXPECT_EQ(prefs->All(), (Values{{"DARK", 0}, {"current_shop", 2}}));
    // Destroys the store inside the scope, so that anything its destructor does still happens as
    // the other user.
    prefs.reset();
  }
  EXPECT_EQ(nlohmann::json::parse(ReadFile(path_)),
            nlohmann::json(Values{{"DARK", 0}, {"current_shop", 2}}));
  EXPECT_EQ(Errors().size(), 1u);
}

// What the test puts at the store's path in place of a regular file.
enum class InPlace { Folder, Fifo, Device, LinkToDevice };

TEST_F(FilePreferencesTest, PathThatIsNotAFileIsNeverOpenedNorReplaced) {
  const struct {
    const char* description;
    InPlace kind;
    const char* problem;
  } cases[] = {
      {"a folder", InPlace::Folder, "is not a regular file (it is a folder)"},
      {"a named pipe, which must not hang the load", InPlace::Fifo,
       "is not a regular file (it is a named pipe)"},
      {"a device node (a copy of /dev/null)", InPlace::Device,
       "is not a regular file (it is a device)"},
      {"a link to /dev/null", InPlace::LinkToDevice, "is not a regular file (it is a device)"},
  };
  fs::path aside = path_;
  aside += ".corrupt";
  for (const auto& row : cases) {
    SCOPED_TRACE(row.description);
    fs::remove_all(path_);
    log_.sink().Clear();
    switch (row.kind) {
      case InPlace::Folder:
        // The inner folder keeps the outer one from being empty, so a plain remove could not clear
        // it away.
        fs::create_directories(path_ / "inside");
        break;
      case InPlace::Fifo:
        // With no writer at the other end, a plain open for reading would wait forever, so the
        // store has to learn the type without one.
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        break;
      case InPlace::Device:
        // Only root may make device nodes.
        if (::mknod(path_.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) continue;
        break;
      case InPlace::LinkToDevice:
        fs::create_symlink("/dev/null", path_);
        break;
    }
    // lstat looks at the entry itself, so in the link case it is the link that is compared, not
    // /dev/null behind it.
    struct stat before {};
    ASSERT_EQ(::lstat(path_.c_str(), &before), 0);

    FilePreferences prefs(path_);
    prefs.SetInt("DARK", 0);
    prefs.Flush();
    // The default of 1 differs from the stored 0, so the result cannot come from the fallback.
    EXPECT_EQ(prefs.GetInt("DARK", 1), 0) << "the value is kept in memory";
    const std::vector<std::string> errors = Errors();
    // The load logged this line; the flush that could not write must not add a second.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Preferences file " + Quoted(path_) + " " + row.problem),
              std::string::npos)
        << errors[0];
    struct stat after {};
    ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the path still holds the same";
    // A new entry of the same type would pass the check above, but a replacement put beside the
    // old entry and renamed over it has another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"prefs.json"}) << "nothing set aside";

    // Once a regular file stands there, it is read and this run's changes go over it.
    fs::remove_all(path_);
    // DARK is 1 here and 0 in memory. The flush must let the run's 0 win and keep UserRated, which
    // only the file knows.
    WriteFile(path_, R"({"DARK": 1, "UserRated": 1})");
    prefs.Flush();
    EXPECT_FALSE(prefs.HasUnsavedChanges());
    EXPECT_EQ(nlohmann::json::parse(ReadFile(path_)),
              nlohmann::json(Values{{"DARK", 0}, {"UserRated", 1}}));
    EXPECT_EQ(Errors().size(), 1u);
  }
  // Root could have replaced or damaged the real device through the link, so it is checked as
  // well.
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST_F(FilePreferencesTest, LinkedFileIsReadAndReplacedThroughItsLink) {
  // A dotfiles set-up: prefs.json -> dotfiles/kestrel/prefs.json, a relative link.
  const fs::path target = folder_ / "dotfiles" / "kestrel" / "prefs.json";
  // A relative link is resolved from the folder that holds it, not from the current folder, so the
  // store must do the same when it looks for the target.
  const fs::path link = "dotfiles/kestrel/prefs.json";
  fs::create_directories(target.parent_path());
  WriteFile(target, R"({"DARK": 0})");
  fs::create_symlink(link, path_);
  {
    FilePreferences prefs(path_);
    EXPECT_EQ(prefs.GetInt("DARK", 1), 0);
    prefs.SetInt("UserRated", 1);
  }
  // Renaming a new file onto path_ would replace the link itself, so the store has to find the
  // target first and replace that.
  ASSERT_TRUE(fs::is_symlink(path_)) << "the link stays a link";
  EXPECT_EQ(fs::read_symlink(path_), link);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(target)),
            nlohmann::json(Values{{"DARK", 0}, {"UserRated", 1}}));
  // Shows that the write left no temporary file beside the target.
  EXPECT_EQ(Entries(target.parent_path()), std::vector<std::string>{"prefs.json"});

  // A broken target is set aside in its own folder, and a fresh one written through the link.
  WriteFile(target, "{broken");
  { FilePreferences(path_).SetInt("DARK", 1); }
  EXPECT_EQ(fs::read_symlink(path_), link);
  // The copy stands next to the target, not next to the link.
  EXPECT_EQ(ReadFile(target.string() + ".corrupt"), "{broken");
  EXPECT_EQ(nlohmann::json::parse(ReadFile(target)), nlohmann::json(Values{{"DARK", 1}}));

  // A link to a file not made yet: the target is created.
  fs::remove(target);
  { FilePreferences(path_).SetInt("DARK", 0); }
  EXPECT_EQ(fs::read_symlink(path_), link);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(target)), nlohmann::json(Values{{"DARK", 0}}));
  EXPECT_EQ(Errors().size(), 1u) << "only the broken target was an error";

  // Links that lead round in a circle hold nothing to read and nowhere to write.
  fs::remove(path_);
  // prefs.json leads to loop and loop back to prefs.json, so opening either fails with ELOOP.
  fs::create_symlink("loop", path_);
  fs::create_symlink("prefs.json", folder_ / "loop");
  // Drops the error about the broken target, so that the count below concerns the circle alone.
  log_.sink().Clear();
  {
    FilePreferences prefs(path_);
    prefs.SetInt("DARK", 0);
    prefs.Flush();
    EXPECT_TRUE(prefs.HasUnsavedChanges());
  }
  EXPECT_EQ(fs::read_symlink(path_), "loop");
  // Counted after the store is gone, so the load, the flush and the destructor together may log
  // just one line.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(std::strerror(ELOOP)), std::string::npos) << Errors()[0];
}

TEST_F(FilePreferencesTest, TemporaryFilesOfAnInterruptedWriteAreRemovedAtLoad) {
  WriteFile(path_, R"({"DARK": 0})");
  // Both names end in six letters or digits after ".tmp-", the form a write gives its temporary
  // file, and nobody holds a lock on them.
  const std::vector<std::string> stale = {"prefs.json.tmp-a1B2c3", "prefs.json.tmp-ZZZZZZ"};
  // Each name misses one condition for removal: the store's own prefix, exactly six letters or
  // digits, or no lock held by a running writer.
  std::vector<std::string> kept = {
      "prefs.json",
      "prefs.json.tmp-held00",   // another instance is writing it right now
      "other.json.tmp-a1B2c3",   // not ours
      "prefs.json.tmp-a1B2c",    // not the pattern: five characters
      "prefs.json.tmp-a1B2c3d",  // seven
      "prefs.json.tmp-a1B2c!",   // not a character mkstemp uses
      "prefs.json.corrupt",
  };
  for (const std::string& name : stale) WriteFile(folder_ / name, "{\"DA");
  for (const std::string& name : kept) {
    // The real file is skipped, because the broken text would turn it into a bad file and change
    // what the load does.
    if (name != "prefs.json") WriteFile(folder_ / name, "{\"DA");
  }
  // "folder" has six letters, so the name fits the pattern; the entry is kept because it is not a
  // file.
  fs::create_directory(folder_ / "prefs.json.tmp-folder");
  kept.push_back("prefs.json.tmp-folder");
  // Only root can give a file to another user. "nobody" has six letters as well, so its owner
  // alone protects this one.
  if (::geteuid() == 0) {
    WriteFile(folder_ / "prefs.json.tmp-nobody", "{\"DA");
    ASSERT_EQ(::chown((folder_ / "prefs.json.tmp-nobody").c_str(), 65534, 65534), 0);
    kept.push_back("prefs.json.tmp-nobody");  // another user's
  }
  // flock belongs to the open file, not to the process, so a lock taken here also stops the
  // store's own attempt in the same process. That lets the test play the other instance.
  const int writer = ::open((folder_ / "prefs.json.tmp-held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  // The clean-up runs in the constructor, so the lock has to be held until this line is done;
  // closing the descriptor releases it.
  const FilePreferences prefs(path_);
  ::close(writer);
  EXPECT_EQ(prefs.GetInt("DARK", 1), 0);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries(folder_), kept);
  EXPECT_TRUE(Errors().empty());
  const std::vector<LogLine> lines = log_.sink().Lines();
  // The number matches the two stale names. The line may have any level, but the check above shows
  // that it is not an error.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& line) {
    return line.text.find("removed 2 temporary file(s)") != std::string::npos;
  }));
}

TEST_F(FilePreferencesTest, FoldersMadeForTheFileArePrivateToTheUser) {
  // mkdtemp makes the folder with mode 0700, the very mode expected of new folders. Setting it to
  // 0755 makes it visible if the store changes a folder it did not create.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  const fs::path file = folder_ / "config" / "kestrel" / "prefs.json";
  // Under 022 folders made without an explicit mode would come out as 0755, so 0700 below shows
  // that the store asks for it. The mask is restored once the store's destructor has written.
  const mode_t mask = ::umask(022);
  { FilePreferences(file).SetInt("DARK", 1); }
  ::umask(mask);
  const auto mode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps the set-id and sticky bits too, so an unexpected one would fail the comparison.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(folder_ / "config"), 0700u);
  EXPECT_EQ(mode(folder_ / "config" / "kestrel"), 0700u);
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(folder_), 0755u) << "a folder that was there is left as it was";
}

TEST(DefaultPreferencesPathTest, FollowsXdgConfigHomeThenHomeThenTheCurrentFolder) {
  // A null pointer and an empty string are separate cases, since a variable can be set and still
  // be empty; both must lead to the next choice.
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
    // Both variables are set before the path is asked for and stay so until the end of the pass,
    // so the machine's own values cannot leak into the result.
    const ScopedEnv xdg("XDG_CONFIG_HOME", row.xdgConfigHome);
    const ScopedEnv home("HOME", row.home);
    fs::path expected = row.expected;
    // The two rows without a usable home expect an absolute path under the folder the test runs
    // in.
    if (expected.is_relative()) expected = fs::current_path() / expected;
    EXPECT_EQ(DefaultPreferencesPath(), expected);
  }
}

// The in-memory store keeps a record of calls besides its values, so tests can check what was set,
// in which order, and how often it was flushed.
TEST(MemoryPreferencesTest, KeepsValuesAndRecordsEverySetIntInOrder) {
  MemoryPreferences prefs(Values{{"DARK", 0}});
  // The defaults 5 and 7 differ from the stored value, so a present key and a missing one can be
  // told apart.
  EXPECT_EQ(prefs.GetInt("DARK", 5), 0);
  EXPECT_EQ(prefs.GetInt("UserRated", 7), 7);

  prefs.SetInt("current_shop", 2);
  prefs.SetInt("gallery_active", 1);
  // The second call for the same key replaces the value but adds to the record: All() shows only
  // 0, the record shows 1 and then 0.
  prefs.SetInt("gallery_active", 0);
  prefs.DeleteKey("DARK");
  prefs.Flush();

  // Neither the deletion nor the starting value of DARK appears here, so three calls are expected.
  const std::vector<MemoryPreferences::SetIntCall> expectedCalls = {
      {"current_shop", 2}, {"gallery_active", 1}, {"gallery_active", 0}};
  EXPECT_EQ(prefs.SetIntCalls(), expectedCalls) << "the initial value is not a SetInt call";
  EXPECT_EQ(prefs.All(), (Values{{"current_shop", 2}, {"gallery_active", 0}}));
  EXPECT_FALSE(prefs.HasKey("DARK"));
  EXPECT_EQ(prefs.FlushCount(), 1);
}

}  // namespace
}  // namespace kestrel::platform
