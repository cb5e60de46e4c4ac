// The command line, run as a user runs it: headless runs, tour scripts, dumps, the outputs
// that cannot be written, and the errors that stop a run before it starts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "full_disk.h"
#include "process.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RunProcess;

// Each test gets a new temporary folder for its scripts, preferences and outputs, and runs the
// built binary as a separate process. Nothing is shared between tests, so they can run in any
// order.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place with a unique suffix, which is why the pattern is a
    // writable string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "kestrel-headless-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up does not turn into a
    // test failure.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  testing::ProcessResult Kestrel(std::vector<std::string> args) {
    // The program's path goes first, as argument zero, so callers list only the options.
    args.insert(args.begin(), KESTREL_BINARY);
    return RunProcess(args, dir);
  }

 public:
  // ExpectEachOutputRefused is a free function and cannot reach the protected Kestrel, so it runs
  // the program through this.
  testing::ProcessResult Run(std::vector<std::string> args) { return Kestrel(std::move(args)); }

 protected:
  fs::path Write(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a process is started to read it.
    std::ofstream(dir / name) << text;
    return dir / name;
  }
  static nlohmann::json Read(const fs::path& file) {
    std::ifstream in(file);
    // Parsing throws on invalid JSON, and a missing file reads as empty input and throws as well.
    // Either way the test fails, and the test on non-UTF-8 bytes relies on this.
    return nlohmann::json::parse(in);
  }
  // Passed to each run so that it starts from this folder's preferences, which are absent unless
  // the test writes them.
  std::string Prefs() const { return (dir / "prefs.json").string(); }
  fs::path dir;
};

TEST_F(HeadlessTest, NineSecondsEndInTheGalleryWithItsStoredFlags) {
  const auto run = Kestrel(
      {"--headless", "--seconds", "9", "--dump", (dir / "out.json").string(), "--prefs", Prefs()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto dump = Read(dir / "out.json");
  EXPECT_EQ(dump["state"], "GALLERY");
  // Nine seconds at 60 frames each are 540 steps, and the frame at time 0 makes 541.
  EXPECT_EQ(dump["frame"], 541) << "frames 0 to 540, the first at time 0";
  // The time is compared with a tolerance because a sixtieth of a second has no exact binary
  // value.
  EXPECT_NEAR(dump["time"].get<double>(), 9.0, 1e-6);
  EXPECT_EQ(dump["prefs"]["gallery_active"], 1);
  EXPECT_EQ(dump["prefs"]["current_shop"], 0);

  const auto stored = Read(dir / "prefs.json");
  EXPECT_EQ(stored["gallery_active"], 1) << "the preferences reach the file";

  // The skip stands after the checks above, so those still count where the checker is not
  // installed. Any failure they recorded is kept.
  if (!fs::exists(KESTREL_CHECK_DUMP)) GTEST_SKIP() << "no dump checker beside the project";
  const auto check =
      RunProcess({"/usr/bin/python3", KESTREL_CHECK_DUMP, (dir / "out.json").string()}, dir);
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(HeadlessTest, ACorruptPreferencesFileReportedAtStartIsInTheDumpsLog) {
  // The object is cut off after its first member, so it starts like real preferences but does not
  // parse.
  Write("prefs.json", "{\"DARK\": 1,");
  const auto run = Kestrel(
      {"--headless", "--seconds", "1", "--dump", (dir / "out.json").string(), "--prefs", Prefs()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The same sentence is looked for twice: in the process output behind "error: ", and in the
  // dump's log without that prefix, where the level has a field of its own.
  const std::string start = "Preferences file \"" + Prefs() + "\" is not valid JSON";
  EXPECT_NE(run.output.find("error: " + start), std::string::npos) << run.output;
  const auto dump = Read(dir / "out.json");
  // Without this ASSERT, reading entry 0 of an empty log would be undefined.
  ASSERT_FALSE(dump["log"].empty());
  // It has to be the first entry: the preferences are read at the start, and the message must not
  // be lost or come after later ones.
  const auto& first = dump["log"][0];
  EXPECT_EQ(first["level"], "error");
  EXPECT_TRUE(first["text"].get<std::string>().starts_with(start)) << first["text"];
  EXPECT_TRUE(first["text"].get<std::string>().ends_with("starting with empty preferences"))
      << first["text"];
}

TEST_F(HeadlessTest, ATourPlaysAnFXToTheEndAndReturnsToTheGallery) {
  // The two dumps inside the script and the one at the end give three views of a single run: after
  // the tap on Plasma, after the effect has run out, and after the return. The script is joined
  // from raw strings, so each piece has to begin with a line break to end the path before it.
  const auto script = Write("tour.kes", R"(# the main loop of use
wait 3
tap Plasma
wait 0.5
dump )" + (dir / "tutorial.json").string() + R"(
tap StartButton
wait 30.5
dump )" + (dir / "ended.json").string() + R"(
wait 4.5
tap BackButton
wait 0.5
key escape
)");
  const auto run = Kestrel({"--headless", "--script", script.string(), "--dump",
                            (dir / "end.json").string(), "--prefs", Prefs()});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const auto tutorial = Read(dir / "tutorial.json");
  EXPECT_EQ(tutorial["state"], "MENU");
  // Leaving the gallery clears the flag that opening it had set, and the final dump must show it
  // at 1 again.
  EXPECT_EQ(tutorial["prefs"]["gallery_active"], 0);
  EXPECT_EQ(Read(dir / "ended.json")["state"], "MENU");

  const auto end = Read(dir / "end.json");
  EXPECT_EQ(end["state"], "GALLERY");
  EXPECT_EQ(end["prefs"]["gallery_active"], 1);
  // The escape key leaves its trace as a warning in the log. The whole log is searched, as other
  // lines may come before or after it.
  bool loggedBackKey = false;
  for (const auto& line : end["log"]) {
    if (line["level"] == "warning" && line["text"] == "CURRENT STATE: GALLERY")
      loggedBackKey = true;
  }
  EXPECT_TRUE(loggedBackKey);
}

TEST_F(HeadlessTest, ATapThatCannotReachItsButtonIsReportedAndFailsTheRun) {
  // After three seconds the gallery is showing and the tutorial that holds StartButton is not
  // active. The wait after the tap gives the script something left to do once the tap has failed.
  const auto script = Write("tour.kes", "wait 3\ntap StartButton\nwait 1\n");
  const auto run = Kestrel({"--headless", "--script", script.string(), "--dump",
                            (dir / "end.json").string(), "--prefs", Prefs()});
  // 1 means that the run took place but something in it failed; a run refused before its start
  // ends with 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("tour.kes:2: cannot tap: \"MainCanvas/FXScreen/Tutorial/StartButton\" "
                            "is not active"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::exists(dir / "end.json")) << "the run still ends normally";
}

// Tours reach the end of a scroll view (the gallery's promotion strip, say) by scrolling it.
TEST_F(HeadlessTest, AScriptScrollsAViewAndReportsWhatItCannotScroll) {
  const auto script = Write("tour.kes", R"(wait 8
scroll MainCanvas/GalleryScreen/shop0/Scroll 0
wait 0.5
dump )" + (dir / "scrolled.json").string() + R"(
scroll MainCanvas/GalleryScreen 0
)");
  const auto run = Kestrel({"--headless", "--script", script.string(), "--prefs", Prefs()});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("tour.kes:5: cannot scroll: \"MainCanvas/GalleryScreen\" is not a "
                            "scroll view"),
            std::string::npos)
      << run.output;

  const auto dump = Read(dir / "scrolled.json");
  // This points into the dump, which must therefore stay alive and unchanged while it is used.
  const nlohmann::json* found = nullptr;
  // A std::function is needed because the lambda calls itself, which a lambda held in an auto
  // variable cannot do by name.
  const std::function<void(const nlohmann::json&, const std::string&)> visit =
      [&](const nlohmann::json& node, const std::string& path) {
        // A root starts the path with its bare name and each level adds a slash, which gives the
        // same form of path that the script uses.
        const std::string here = path.empty() ? node["name"].get<std::string>()
                                              : path + "/" + node["name"].get<std::string>();
        for (const auto& component : node["components"]) {
          if (here == "MainCanvas/GalleryScreen/shop0/Scroll" && component["type"] == "ScrollRect")
            found = &component;
        }
        for (const auto& child : node["children"]) visit(child, here);
      };
  for (const auto& root : dump["roots"]) visit(root, "");
  // If the object were renamed or moved, the search would find nothing, and the test stops here
  // instead of following a null pointer.
  ASSERT_NE(found, nullptr);
  // The position runs from 0 at the bottom to 1 at the top, so the script's 0 means the end of the
  // list.
  EXPECT_EQ((*found)["verticalNormalizedPosition"], 0.0) << "the gallery is at its bottom";
}

// A command line that must be refused, with a part of the message it has to print.
struct RefusedRun {
  const char* what;
  std::vector<std::string> args;
  const char* script;  // written to bad.kes when set
  const char* message;
};

TEST_F(HeadlessTest, BadCommandLinesAndScriptsStopBeforeTheRunStarts) {
  const RefusedRun cases[] = {
      {"an unparsable script line",
       {"--headless", "--script", "bad.kes"},
       "wait 1\njump 3\n",
       "bad.kes:2: unknown command \"jump\""},
      {"a missing script", {"--headless", "--script", "missing.kes"}, nullptr, "missing.kes"},
      {"an unknown option", {"--headless", "--fast"}, nullptr, "unknown option \"--fast\""},
      {"no display option", {"--seconds", "1"}, nullptr, "--headless"},
  };
  for (const auto& c : cases) {
    // Only the first case has a script to write. The name missing.kes is never created, which is
    // what that case is about.
    if (c.script) Write("bad.kes", c.script);
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      // The table holds bare file names because the temporary folder is not known until the test
      // runs, so script arguments get their full path here.
      if (a.ends_with(".kes")) a = (dir / a).string();
    }
    // Each case asks for a dump too, so a missing never.json shows that the program stopped before
    // the run and did not merely end with an error.
    args.push_back("--dump");
    args.push_back((dir / "never.json").string());
    args.push_back("--prefs");
    args.push_back(Prefs());
    const auto run = Kestrel(args);
    // 2 is the code for a command line or script that was refused, as opposed to 1 for a run that
    // had failures.
    EXPECT_EQ(run.exitCode, 2) << c.what;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    EXPECT_FALSE(fs::exists(dir / "never.json")) << c.what;
  }
}

TEST_F(HeadlessTest, ACorruptPreferencesFileIsReplacedAndTheAppRuns) {
  Write("prefs.json", "{not json");
  const auto run = Kestrel(
      {"--headless", "--seconds", "3", "--dump", (dir / "out.json").string(), "--prefs", Prefs()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The new file stands at the original path with valid content: Read would throw on the old text.
  EXPECT_EQ(Read(dir / "prefs.json")["gallery_active"], 1);
  EXPECT_TRUE(fs::exists(dir / "prefs.json.corrupt")) << "the bad file is kept aside";
  EXPECT_NE(run.output.find("error: Preferences file"), std::string::npos) << run.output;
}

// Log lines quote what they could not read, bytes and all: the dump stays valid JSON.
TEST_F(HeadlessTest, ADumpQuotingBytesThatAreNotUtf8IsValidJson) {
  const struct {
    const char* what;
    const char* file;  // where a byte 0xFF goes after the first quote; nullptr: none
    const char* assets;
  } cases[] = {
      {"settings.json", "settings.json", "assets"},
      {"catalogue.json", "catalogue.json", "assets"},
      {"config.json", "config.json", "assets"},
      {"an assets path", nullptr, "missing-\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path assets = dir / c.assets;
    // The first three cases share one folder. It is removed each time so that only one file is
    // damaged at once, and because fs::copy reports an error for files that already exist.
    fs::remove_all(assets);
    if (c.file) {
      fs::copy(KESTREL_SOURCE_ASSETS, assets, fs::copy_options::recursive);
      std::string text = testing::ReadFileText(assets / c.file);
      // The byte lands just inside the first quoted string of the file. 0xFF occurs nowhere in
      // valid UTF-8, so the file can no longer be read as JSON.
      text.insert(text.find('"') + 1, "\xff");
      std::ofstream(assets / c.file, std::ios::binary | std::ios::trunc) << text;
    }
    // A dump left by the previous case would otherwise pass for this one's.
    fs::remove(dir / "out.json");
    const auto run = Kestrel({"--headless", "--seconds", "1", "--assets", assets.string(), "--dump",
                              (dir / "out.json").string(), "--prefs", Prefs()});
    // Damaged or missing assets are logged and do not fail the run.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    nlohmann::json dump;
    ASSERT_NO_THROW(dump = Read(dir / "out.json")) << run.output;
    bool replaced = false;
    for (const auto& line : dump["log"]) {
      // These three bytes are U+FFFD in UTF-8, the character that stands in for what could not be
      // decoded.
      if (line["text"].get<std::string>().find("\xef\xbf\xbd") != std::string::npos)
        replaced = true;
    }
    EXPECT_TRUE(replaced) << "the bad byte is in some log line, as U+FFFD";
  }
}

// Every output the command line names, and the options that write it.
struct Output {
  const char* what;  // as the error names it
  const char* option;
  const char* file;
};
// The first column is matched word for word against the error messages, and
// ExpectEachOutputRefused treats "sound capture" and "--dump" specially by these strings. A new
// output added here is covered by the tests below.
const Output kOutputs[] = {
    {"dump", "--dump", "out.json"},
    {"screenshot", "--screenshot", "shot.png"},
    {"sound capture", "--audio-out", "sound.wav"},
    {"log file", "--log", "run.log"},
    {"first-frame mark", "--mark-first-frame", "first-frame"},
};

// Files ReplaceFile or the sound capture left behind in `folder`.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // An entry with this in its name is an unfinished file that should have been renamed or
    // removed.
    if (name.find(".tmp-") != std::string::npos) left.push_back(name);
  }
  return left;
}

TEST_F(HeadlessTest, OutputsIntoAFolderThatDoesNotExistMakeIt) {
  std::vector<std::string> args = {"--headless", "--seconds", "1", "--prefs", Prefs()};
  // Two levels are missing, so creating just the last folder would not be enough.
  const fs::path folder = dir / "new" / "outputs";
  for (const Output& output : kOutputs) {
    args.push_back(output.option);
    args.push_back((folder / output.file).string());
  }
  const auto run = Kestrel(args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const Output& output : kOutputs) {
    EXPECT_TRUE(fs::is_regular_file(folder / output.file)) << output.what;
  }
  // The outputs are complete under their final names and no temporary file remains beside them.
  EXPECT_EQ(TemporaryFiles(folder), std::vector<std::string>{});
  EXPECT_GT(fs::file_size(folder / "sound.wav"), 58u) << "a header and a second of sound";
}

// Runs with each output sent to `target(output)` (skipped when empty) and checks that the
// run reports it, goes on to write another output, and ends with 1.
void ExpectEachOutputRefused(HeadlessTest& test, const fs::path& dir, const std::string& prefs,
                             const std::function<fs::path(const Output&)>& target,
                             const char* reason) {
  for (const Output& output : kOutputs) {
    const fs::path file = target(output);
    if (file.empty()) continue;
    SCOPED_TRACE(std::string(output.option) + " " + file.string());
    // The second output must use a different option from the one under test: a screenshot while
    // the dump is tested, a dump otherwise.
    const bool dumpTested = std::string(output.option) == "--dump";
    const fs::path other = dir / (dumpTested ? "other.png" : "other.json");
    // The same name is used again on later rounds, so a file from an earlier run must not count.
    fs::remove(other);
    const auto run =
        test.Run({"--headless", "--seconds", "1", "--prefs", prefs, output.option, file.string(),
                  dumpTested ? "--screenshot" : "--dump", other.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // The sound capture has a message of its own that does not name the path at this point. The
    // others follow one pattern, such as "kestrel: cannot write the log file" and then the path.
    const std::string message =
        std::string(output.what) == "sound capture"
            ? "kestrel: the sound capture was not written: cannot "
            : "kestrel: cannot write the " + std::string(output.what) + " " + file.string();
    EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    // The reason is the system's own error text, which tells a full disk from a missing
    // permission.
    EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_regular_file(other)) << "the run went on";
  }
}

TEST_F(HeadlessTest, AnOutputOnAFullDiskIsReportedAndFailsTheRun) {
  // An empty result means that no such device can be had here, and the test is skipped rather than
  // failed.
  const std::optional<fs::path> disk = testing::FullDisk(dir);
  if (!disk) GTEST_SKIP() << "no full-disk device of the test's own, and /dev is root's";
  const fs::path full = *disk;
  ExpectEachOutputRefused(
      *this, dir, Prefs(),
      [&](const Output& o) {
        // An empty mark writes no byte, which even a full disk takes.
        return std::string(o.option) == "--mark-first-frame" ? fs::path() : full;
      },
      "No space left on device");
  // Writing to a temporary file and renaming it over the target would leave a regular file where
  // the device node was.
  EXPECT_TRUE(fs::is_character_file(full)) << "the device is written in place, not replaced";
}

TEST_F(HeadlessTest, AnOutputUnderAFileIsReportedAndFailsTheRun) {
  // A plain file used as a folder in a path can be neither entered nor created, and this holds for
  // root too, so this test needs no skip.
  std::ofstream(dir / "plain") << "a file, not a folder";
  ExpectEachOutputRefused(
      *this, dir, Prefs(), [&](const Output& o) { return dir / "plain" / o.file; },
      "Not a directory");
}

TEST_F(HeadlessTest, AnOutputInAFolderWithoutWritePermissionIsReportedAndFailsTheRun) {
  // Root is not bound by permission bits, so the writes would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  // Read and execute stay on, so the folder can still be entered and TemporaryFiles can list it;
  // only creating files in it fails.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  ExpectEachOutputRefused(
      *this, dir, Prefs(), [&](const Output& o) { return locked / o.file; }, "Permission denied");
  EXPECT_EQ(TemporaryFiles(locked), std::vector<std::string>{});
  // Write permission comes back so that TearDown can delete anything left inside.
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace kestrel
