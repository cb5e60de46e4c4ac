// The command line and tour scripts: what is accepted, and the exact error for what is not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/Script.h"
#include "within_time.h"

namespace kestrel::cli {

// Readable failure output for gtest.
void PrintTo(const Options& o, std::ostream* os) {
  // An unset path prints as a bare none and a set one in quotes, so a set but empty path shows as
  // "" and cannot be mistaken for a missing one.
  const auto path = [](const std::optional<std::filesystem::path>& p) {
    return p ? "\"" + p->string() + "\"" : std::string("none");
  };
  *os << "{headless=" << o.headless << " assets=" << path(o.assets) << " prefs=" << path(o.prefs)
      << " settings=" << path(o.settings) << " script=" << path(o.script)
      << " screenshot=" << path(o.screenshot) << " dump=" << path(o.dump)
      << " audioOut=" << path(o.audioOut) << " log=" << path(o.log)
      << " seconds=" << (o.seconds ? std::to_string(*o.seconds) : "none") << " fps=" << o.fps
      << " canOpenWindow=" << o.canOpenWindow << " help=" << o.help << "}";
}

// gtest finds this by the type of its argument, and that lookup does not see into the unnamed
// namespace below, so it has to stay out here. The kind and the key print as their numbers.
void PrintTo(const ScriptCommand& c, std::ostream* os) {
  *os << "{kind=" << static_cast<int>(c.kind) << " line=" << c.line << " seconds=" << c.seconds
      << " text=\"" << c.text << "\" x=" << c.x << " y=" << c.y
      << " key=" << static_cast<int>(c.key) << "}";
}

namespace {

using Kind = ScriptCommand::Kind;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

// Lets a table row or a test pass a plain vector where the parser takes a span. The arguments
// start at the first option, without a program name, and the text behind the views must live
// through the call.
Result<Options> Parse(const std::vector<std::string_view>& args) {
  return ParseCommandLine(std::span<const std::string_view>(args));
}

// One row of the command line table. Whether `error` is empty decides which half counts: an empty
// one means the arguments must parse to `expected`, any other means they must be refused with that
// text.
struct CommandLineCase {
  const char* says;
  std::vector<std::string_view> args;
  // A row names just the options it sets; the rest keep the defaults of Options. Refused rows
  // write {} here to reach the next field, and that value is not looked at.
  Options expected{};   // compared when `error` is empty
  std::string error{};  // the exact message otherwise
};

// Runs each row on its own through Parse. A new row needs a distinct `says`, since that text is
// what tells the rows apart when one fails.
TEST(CliCommandLine, AcceptsOrRefusesEachCommandLine) {
  // Limits are tested from both sides: fps 1 and 1000 pass, while 0 and 1001 are refused. Number
  // options have two distinct errors: "ten" and "1.5s" do not read as numbers, whereas "inf",
  // "nan" and "-1" do, and are then refused for their value. In the same way fps "fast" needs a
  // number, but "30.5" needs a whole number.
  const CommandLineCase cases[] = {
      {"no arguments give the defaults", {}, Options{}},
      {"a headless timed run with a screenshot",
       {"--headless", "--seconds", "10", "--fps", "30", "--screenshot", "out.png"},
       Options{.headless = true, .screenshot = "out.png", .seconds = 10.0, .fps = 30}},
      {"every path option, in both the spaced and the = form",
       {"--assets=data", "--prefs", "p.json", "--settings=s.json", "--script", "tour.kes",
        "--dump=d.json", "--audio-out", "mix.wav", "--log=run.log"},
       Options{.assets = "data",
               .prefs = "p.json",
               .settings = "s.json",
               .script = "tour.kes",
               .dump = "d.json",
               .audioOut = "mix.wav",
               .log = "run.log"}},
      {"zero seconds and fractional seconds are fine", {"--seconds=0"}, Options{.seconds = 0.0}},
      {"fractional seconds", {"--seconds", "2.5"}, Options{.seconds = 2.5}},
      {"the lowest fps", {"--fps", "1"}, Options{.fps = 1}},
      {"the highest fps", {"--fps=1000"}, Options{.fps = 1000}},
      {"a full-size window", {"--window", "1080x1920"}, Options{.window = {1080, 1920}}},
      {"only the first = splits name from value", {"--log=a=b.log"}, Options{.log = "a=b.log"}},
      {"the = form takes a value that looks like an option",
       {"--script=--odd.kes"},
       Options{.script = "--odd.kes"}},
      {"a value starting with one dash is a value", {"--log", "-"}, Options{.log = "-"}},
      {"--help and --can-open-window are flags",
       {"--help", "--can-open-window"},
       Options{.canOpenWindow = true, .help = true}},
      {"--show-fps is a flag",
       {"--headless", "--show-fps"},
       Options{.headless = true, .showFps = true}},
      {"--show-fps takes no value", {"--show-fps=1"}, {}, "--show-fps takes no value"},

      {"an unknown option", {"--fast"}, {}, "unknown option \"--fast\""},
      {"an unknown option in the = form", {"--fast=1"}, {}, "unknown option \"--fast\""},
      {"a single-dash option is unknown", {"-h"}, {}, "unknown option \"-h\""},
      {"a raw byte in an option is shown escaped",
       {"--fast\xFF"},
       {},
       "unknown option \"--fast\\xFF\""},
      {"a positional argument", {"--headless", "tour.kes"}, {}, "unexpected argument \"tour.kes\""},
      {"a value missing at the end", {"--script"}, {}, "--script needs a value (FILE)"},
      {"a value missing before the next option",
       {"--script", "--headless"},
       {},
       "--script needs a value (FILE)"},
      {"an empty value", {"--log="}, {}, "--log needs a value (FILE)"},
      {"a flag given a value", {"--headless=yes"}, {}, "--headless takes no value"},
      {"seconds that are not a number",
       {"--seconds", "ten"},
       {},
       "--seconds needs a number, got \"ten\""},
      {"seconds with trailing garbage",
       {"--seconds", "1.5s"},
       {},
       "--seconds needs a number, got \"1.5s\""},
      {"negative seconds",
       {"--seconds", "-1"},
       {},
       "--seconds needs a non-negative number of seconds, got \"-1\""},
      {"infinite seconds",
       {"--seconds=inf"},
       {},
       "--seconds needs a non-negative number of seconds, got \"inf\""},
      {"seconds that are not a number at all (nan)",
       {"--seconds=nan"},
       {},
       "--seconds needs a non-negative number of seconds, got \"nan\""},
      {"fps that is not a number", {"--fps", "fast"}, {}, "--fps needs a number, got \"fast\""},
      {"a window without a height",
       {"--window", "1080"},
       {},
       "--window needs WIDTHxHEIGHT in pixels, each from 90 to 8192, got \"1080\""},
      {"a window too small to show anything",
       {"--window=10x10"},
       {},
       "--window needs WIDTHxHEIGHT in pixels, each from 90 to 8192, got \"10x10\""},
      {"zero fps", {"--fps", "0"}, {}, "--fps needs a whole number from 1 to 1000, got \"0\""},
      {"fps above the limit",
       {"--fps", "1001"},
       {},
       "--fps needs a whole number from 1 to 1000, got \"1001\""},
      {"fractional fps",
       {"--fps", "30.5"},
       {},
       "--fps needs a whole number from 1 to 1000, got \"30.5\""},
      {"fps too large for an int",
       {"--fps", "99999999999"},
       {},
       "--fps needs a whole number from 1 to 1000, got \"99999999999\""},
      {"a repeated value option", {"--fps", "30", "--fps=60"}, {}, "--fps is given more than once"},
      {"a repeated flag", {"--headless", "--headless"}, {}, "--headless is given more than once"},
  };
  for (const CommandLineCase& c : cases) {
    // Adds the row's description to any failure reported until the end of this pass of the loop.
    SCOPED_TRACE(c.says);
    const Result<Options> result = Parse(c.args);
    if (c.error.empty()) {
      // An ASSERT, because the next line reads the value, which a refused command line does not
      // have. It leaves the whole test, so the rows after a wrongly refused one are not run.
      ASSERT_TRUE(result.ok()) << result.problem();
      // Comparing the whole struct also catches an option that changed a field it should have left
      // at its default.
      EXPECT_EQ(*result, c.expected);
    } else {
      // Nothing below depends on this check, so it is an EXPECT and the remaining rows still run
      // after a failure.
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.problem(), c.error);
    }
  }
}

// The usage text and the parser must not drift apart: every option the synopsis shows is
// accepted, and each has its own line of explanation.
TEST(CliCommandLine, UsageShowsExactlyTheOptionsTheParserAccepts) {
  const std::string usage = Usage();
  // Matches one bracketed entry of the synopsis. Group 1 is the option name; group 2 is the
  // value's placeholder with its leading space, and is unmatched for a flag. From "[--script
  // FILE]" it takes "--script" and " FILE". A placeholder with a digit or an underscore would not
  // match, and the entry would be missing from the count at the end.
  const std::regex synopsisEntry(R"(\[(--[a-z-]+)( [A-Za-z.]+)?\])");
  int shown = 0;
  // The iterator keeps pointing into the text and at the regex, so both are named variables that
  // outlive the loop; a temporary from Usage() would leave it dangling.
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), synopsisEntry);
       it != std::sregex_iterator(); ++it) {
    // Copied into a string of its own, because `args` below holds a view of it that must stay
    // valid until the parse is done.
    const std::string name = (*it)[1];
    SCOPED_TRACE(name);
    ++shown;
    std::vector<std::string_view> args{name};
    // "1" is a valid value for every option but the window's size.
    if ((*it)[2].matched) args.push_back(name == "--window" ? "540x960" : "1");
    // Every option is parsed alone, so a refusal here cannot come from a repeated option or a
    // clash with another one.
    const Result<Options> result = Parse(args);
    EXPECT_TRUE(result.ok()) << result.problem();
    // An explanation is a line that starts with two spaces and the name. The line break and indent
    // keep the synopsis itself from counting, and the space after the name keeps a longer option
    // with the same beginning from counting.
    EXPECT_NE(usage.find("\n  " + name + " "), std::string::npos) << "no line explains it";
  }
  // Without this count the test would pass with nothing checked if the regex stopped matching the
  // synopsis. A new option in the synopsis needs this number raised.
  EXPECT_EQ(shown, 16) << usage;  // the sixteen options of the synopsis
}

// One row of the script table: a single line of script with the one command it must give, or the
// error it must cause. As with the command lines, an empty `error` selects the comparison with
// `expected`.
struct ScriptLineCase {
  const char* says;
  // A view with its own length, so that a line can hold a NUL byte: the row for it uses the sv
  // suffix, as a plain literal would end after "tap Lava".
  std::string_view line;
  ScriptCommand expected{};  // compared when `error` is empty; the line is always 1
  // The complete message, including the "tour.kes:1: " in front, which comes from the name handed
  // to ParseScript and the line number.
  std::string error{};
};

// The path after "tap " is 200 + 3 = 203 bytes long, and its message must quote the first 80, then
// an ellipsis and the full size. It is a named constant because the row keeps just a view of it; a
// temporary string would be gone before the loop runs.
const std::string kLongBadPath = "tap " + std::string(200, 'a') + "//b";

// Covers the grammar of single lines, command by command; how lines are counted and how errors
// stop a script is tested separately below.
TEST(CliScript, ParsesOrRefusesEachLine) {
  // The tap rows fix how its two forms are told apart: exactly two numbers are a point, anything
  // else is an object name. So "540 960" is a point, while "540", "1 2 3" and "1x 2" are names;
  // "inf 3" counts as two numbers and is then refused as not finite. For scroll the last word is
  // the position and all before it the path, which may contain spaces.
  const ScriptLineCase cases[] = {
      {"a wait", "wait 1.5", {.kind = Kind::Wait, .line = 1, .seconds = 1.5}},
      {"a wait of zero", "wait 0", {.kind = Kind::Wait, .line = 1, .seconds = 0}},
      {"blanks around and a trailing comment",
       " \twait\t2  # let it settle",
       {.kind = Kind::Wait, .line = 1, .seconds = 2}},
      {"a wait that is not a number",
       "wait soon",
       {},
       "tour.kes:1: wait needs a number of seconds, got \"soon\""},
      {"a wait with a unit",
       "wait 1.5s",
       {},
       "tour.kes:1: wait needs a number of seconds, got \"1.5s\""},
      {"a wait with two numbers",
       "wait 1 2",
       {},
       "tour.kes:1: wait needs a number of seconds, got \"1 2\""},
      {"a negative wait",
       "wait -1",
       {},
       "tour.kes:1: wait needs a non-negative number of seconds, got \"-1\""},
      {"an endless wait",
       "wait inf",
       {},
       "tour.kes:1: wait needs a non-negative number of seconds, got \"inf\""},
      {"a wait without seconds", "wait", {}, "tour.kes:1: wait needs a number of seconds"},

      {"a tap by a name with a space",
       "tap Lava Lamp",
       {.kind = Kind::TapPath, .line = 1, .text = "Lava Lamp"}},
      {"a tap by a full path",
       "tap ShopCanvas/Gallery/shop0/Scroll/Content/Section/Lava Lamp",
       {.kind = Kind::TapPath,
        .line = 1,
        .text = "ShopCanvas/Gallery/shop0/Scroll/Content/Section/Lava Lamp"}},
      {"a tap at a point", "tap 540 960", {.kind = Kind::TapPoint, .line = 1, .x = 540, .y = 960}},
      {"a tap at a fractional, off-screen point",
       "tap\t540.5   -3",
       {.kind = Kind::TapPoint, .line = 1, .x = 540.5, .y = -3}},
      {"one number is an object name",
       "tap 540",
       {.kind = Kind::TapPath, .line = 1, .text = "540"}},
      {"three numbers are an object name",
       "tap 1 2 3",
       {.kind = Kind::TapPath, .line = 1, .text = "1 2 3"}},
      {"a number and a word are an object name",
       "tap 540 high",
       {.kind = Kind::TapPath, .line = 1, .text = "540 high"}},
      {"a number with garbage is a name",
       "tap 1x 2",
       {.kind = Kind::TapPath, .line = 1, .text = "1x 2"}},
      {"# ends the path like any comment",
       "tap Item #3",
       {.kind = Kind::TapPath, .line = 1, .text = "Item"}},
      {"a path with an empty part",
       "tap a//b",
       {},
       "tour.kes:1: tap path \"a//b\" has an empty part"},
      {"a path with a trailing slash",
       "tap Canvas/",
       {},
       "tour.kes:1: tap path \"Canvas/\" has an empty part"},
      {"a path with a leading slash",
       "tap /Canvas",
       {},
       "tour.kes:1: tap path \"/Canvas\" has an empty part"},
      {"a tap at an infinite point",
       "tap inf 3",
       {},
       "tour.kes:1: tap needs finite coordinates, got \"inf 3\""},
      {"a tap at nothing", "tap   ", {}, "tour.kes:1: tap needs an object path or X Y coordinates"},

      {"escape", "key escape", {.kind = Kind::Key, .line = 1, .key = Key::Escape}},
      {"key names ignore case", "key ESCAPE", {.kind = Kind::Key, .line = 1, .key = Key::Escape}},
      {"a", "key a", {.kind = Kind::Key, .line = 1, .key = Key::A}},
      {"A", "key A", {.kind = Kind::Key, .line = 1, .key = Key::A}},
      {"an unknown key",
       "key f1",
       {},
       "tour.kes:1: unknown key \"f1\" (known: escape, a, backspace, delete, left, right, home, "
       "end, enter)"},
      {"an editing key", "key Backspace", {.kind = Kind::Key, .line = 1, .key = Key::Backspace}},
      {"the line-break key", "key enter", {.kind = Kind::Key, .line = 1, .key = Key::Enter}},
      {"typed text keeps its inner spaces",
       "type  Too  dark, sorry ",
       {.kind = Kind::Type, .line = 1, .text = "Too  dark, sorry"}},
      {"typed text ends at a comment",
       "type abc # note",
       {.kind = Kind::Type, .line = 1, .text = "abc"}},
      {"nothing to type", "type ", {}, "tour.kes:1: type needs the text to type"},
      {"two keys", "key a b", {}, "tour.kes:1: key takes one key name, got \"a b\""},
      {"no key",
       "key",
       {},
       "tour.kes:1: key needs a key name (escape, a, backspace, delete, left, right, home, end, "
       "enter)"},

      {"a scroll of a named view to its bottom",
       "scroll Scroll 0",
       {.kind = Kind::Scroll, .line = 1, .text = "Scroll", .y = 0}},
      {"a scroll by a path with a space, half way",
       "scroll ShopCanvas/Lava Lamp/Scroll  0.5",
       {.kind = Kind::Scroll, .line = 1, .text = "ShopCanvas/Lava Lamp/Scroll", .y = 0.5}},
      {"a scroll past the top",
       "scroll Scroll 1.5",
       {},
       "tour.kes:1: scroll needs a position from 0 (bottom) to 1 (top), got \"1.5\""},
      {"a scroll without a position",
       "scroll Scroll",
       {},
       "tour.kes:1: scroll needs an object path and a position from 0 (bottom) to 1 (top)"},
      {"a scroll of an empty path part",
       "scroll a//b 0",
       {},
       "tour.kes:1: scroll path \"a//b\" has an empty part"},

      {"a screenshot to a file with a space",
       "screenshot out/tour 1.png",
       {.kind = Kind::Screenshot, .line = 1, .text = "out/tour 1.png"}},
      {"a dump with a comment after it",
       "dump out/dump.json   # at the end",
       {.kind = Kind::Dump, .line = 1, .text = "out/dump.json"}},
      {"a screenshot to nowhere", "screenshot", {}, "tour.kes:1: screenshot needs a file name"},
      {"a dump to nowhere", "dump # later", {}, "tour.kes:1: dump needs a file name"},

      {"an unknown command", "jump 3", {}, "tour.kes:1: unknown command \"jump\""},
      {"a NUL byte",
       "tap Lava\0Lamp"sv,
       {},
       "tour.kes:1: a NUL byte at column 9 (a script is text)"},
      {"a long path is quoted short",
       kLongBadPath,
       {},
       "tour.kes:1: tap path \"" + std::string(80, 'a') +
           "\xE2\x80\xA6\" (203 bytes in all) has "
           "an empty part"},
      {"raw bytes are shown escaped",
       "jump\xFF\x01",
       {},
       "tour.kes:1: unknown command \"jump\\xFF\\x01\""},
      {"commands are lower case", "Wait 1", {}, "tour.kes:1: unknown command \"Wait\""},
  };
  for (const ScriptLineCase& c : cases) {
    SCOPED_TRACE(c.says);
    // The name given here has to match the one written into the expected messages of the table.
    const Result<Script> result = ParseScript(c.line, "tour.kes");
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.problem();
      // Guards the index on the next line: with no command at all, reading the first one would be
      // undefined behaviour.
      ASSERT_EQ(result->commands.size(), 1u);
      // The comparison includes the line number, so a row has to give .line = 1 as well as the
      // command's own fields.
      EXPECT_EQ(result->commands[0], c.expected);
    } else {
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.problem(), c.error);
    }
  }
}

// Lines that give no command must still be counted, or the numbers in error messages would point
// at the wrong place in the file.
TEST(CliScript, SkipsCommentsAndBlankLinesAndKeepsLineNumbers) {
  const std::string_view text =
      "# A short tour of the shop\n"
      "\n"
      "wait 6   # the loading screen\r\n"
      "   \t\n"
      "tap Lava Lamp\n"
      "    # an indented comment\n"
      "tap 540 960\n"
      "key Escape";  // no newline at the end
  const Result<Script> result = ParseScript(text, "tour.kes");
  ASSERT_TRUE(result.ok()) << result.problem();
  EXPECT_EQ(result->fileName, "tour.kes");
  // The gaps in the numbers, 3, 5, 7 and 8, are the skipped lines.
  const std::vector<ScriptCommand> expected = {
      {.kind = Kind::Wait, .line = 3, .seconds = 6},
      {.kind = Kind::TapPath, .line = 5, .text = "Lava Lamp"},
      {.kind = Kind::TapPoint, .line = 7, .x = 540, .y = 960},
      {.kind = Kind::Key, .line = 8, .key = Key::Escape},
  };
  // Comparing the vectors as a whole checks the number of commands and their order too.
  EXPECT_EQ(result->commands, expected);
}

// A script is taken whole or not at all: the good wait and tap ahead of the bad line do not make
// the result a success.
TEST(CliScript, TheFirstBadLineStopsTheWholeScript) {
  const Result<Script> result =
      ParseScript("wait 1\n# fine so far\ntap Lava Lamp\n\njump\nwait soon\n", "tour.kes");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.problem(), "tour.kes:5: unknown command \"jump\"");
}

// Having nothing to do is a success with an empty list, not an error.
TEST(CliScript, AnEmptyScriptHasNoCommands) {
  const Result<Script> result = ParseScript("", "empty.kes");
  ASSERT_TRUE(result.ok()) << result.problem();
  EXPECT_TRUE(result->commands.empty());
}

// For the tests that go through LoadScript and so need real files. Each test gets the folder
// freshly made and has it removed afterwards, so none sees the files of another.
class CliLoadScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    folder_ =
        std::filesystem::temp_directory_path() / ("kestrel_cli_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  // Also runs when an ASSERT has left the test early, so the FIFO and the large file do not stay
  // behind.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(CliLoadScript, AMissingFileIsAnErrorNamingIt) {
  // Nothing creates this file. Its folder exists, so the missing file itself is what the message
  // has to report.
  const std::filesystem::path missing = folder_ / "missing.kes";
  const Result<Script> result = LoadScript(missing);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.problem(),
            "cannot read script \"" + missing.string() + "\": No such file or directory");
}

// A folder exists and can even be opened for reading on POSIX systems, so it needs an answer of
// its own, different from that for a missing file.
TEST_F(CliLoadScript, AFolderIsAnErrorNamingIt) {
  const Result<Script> result = LoadScript(folder_);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.problem(), "cannot read script \"" + folder_.string() + "\": it is a folder");
}

// These inputs could hang or flood a careless reader: opening a FIFO for reading waits for a
// writer, and /dev/zero has no end. The loads therefore run under a time limit, so that such a
// reader fails the test instead of blocking the run.
TEST_F(CliLoadScript, OnlyARegularFileUpToItsCapIsRead) {
  const std::filesystem::path fifo = folder_ / "fifo.kes";
  // No process opens the FIFO for writing, so a plain blocking open of it would wait forever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path big = folder_ / "big.kes";
  // One byte over the cap, the smallest size that must be refused. The text is a single long
  // comment, which would be a valid script, so its size is the one reason to refuse it. The
  // unnamed stream closes at the end of the statement, and the file is complete before it is
  // loaded.
  std::ofstream(big) << std::string(kMaxScriptBytes + 1, '#');
  // Starts with the quote that closes the file name, as the rows put it directly after the path.
  const std::string notRegular = "\": it is not a regular file (a FIFO, a device or a socket)";
  const struct {
    std::filesystem::path file;
    std::string problem;
  } cases[] = {
      {"/dev/zero", "cannot read script \"/dev/zero" + notRegular},
      {fifo, "cannot read script \"" + fifo.string() + notRegular},
      {big, "cannot read script \"" + big.string() + "\": it is larger than 1 MiB (1048577 bytes)"},
  };
  for (const auto& c : cases) {
    // The message is compared inside the function that runs under the limit, so what comes back is
    // just whether it matched; the expected text is added below to tell which file failed.
    EXPECT_EQ(testing::RunWithin(5s, [&] { return LoadScript(c.file).problem() == c.problem; }),
              testing::ChildOutcome::Passed)
        << c.problem;
  }
}

TEST_F(CliLoadScript, ErrorsInAFileNameTheFileAndLine) {
  const std::filesystem::path file = folder_ / "tour.kes";
  // The stream is a temporary, so the text is flushed and the file closed before LoadScript opens
  // it.
  std::ofstream(file) << "wait 1\ntap Lava Lamp\nwait soon\n";
  const Result<Script> bad = LoadScript(file);
  EXPECT_FALSE(bad.ok());
  // The message starts with the full path as it was passed in, and the line is counted from the
  // top of the file: two good lines, then the bad third.
  EXPECT_EQ(bad.problem(), file.string() + ":3: wait needs a number of seconds, got \"soon\"");

  // Opening the file again for output empties it first, so the bad third line is gone and the same
  // path now holds a good script.
  std::ofstream(file) << "wait 1\ntap Lava Lamp\n";
  const Result<Script> good = LoadScript(file);
  // Stops the test here on a failure, as the checks below read the script itself.
  ASSERT_TRUE(good.ok()) << good.problem();
  EXPECT_EQ(good->fileName, file.string());
  EXPECT_EQ(good->commands.size(), 2u);
}

}  // namespace
}  // namespace kestrel::cli
