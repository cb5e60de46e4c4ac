// Reading outside input safely: whole regular files under a cap (never waiting on a FIFO),
// JSON problems with their place, asset names that stay in their folder, and quoted input
// that stays short and printable in messages.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Quote.h"
#include "platform/services/Assets.h"
#include "platform/services/FileRead.h"
#include "platform/services/JsonText.h"
#include "within_time.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileProblem;
using testing::ChildOutcome;

// Gives each test a new temporary folder of its own, so names such as "a" or "fifo" cannot clash
// between tests, and removes it with everything in it afterwards.
class InputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-input-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a string it can
    // change, and pattern is the real path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned. Binary mode keeps them unchanged.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(InputFiles, ReadsRegularFilesWholeAndRefusesEverythingElseByName) {
  fs::create_directory(dir_ / "folder");
  // Rows are built from the top down, so the file "a" exists by the time "a/b" is looked up
  // beneath it; that counts as missing. Strings with a NUL give their length, or they would end at
  // it.
  const struct {
    const char* says;
    fs::path file;
    FileProblem problem;
    std::string reason;
    std::string text;
  } cases[] = {
      {"a file, NUL bytes and all", Write("a", std::string("ab\0c", 4)), FileProblem::None, "",
       std::string("ab\0c", 4)},
      {"an empty file is read as empty", Write("empty", ""), FileProblem::None, "", ""},
      {"a file of exactly the cap", Write("cap", std::string(16, 'x')), FileProblem::None, "",
       std::string(16, 'x')},
      {"one byte past the cap", Write("big", std::string(17, 'x')), FileProblem::TooLarge,
       "is larger than 16 bytes (17 bytes)", ""},
      {"no such file", dir_ / "missing", FileProblem::Missing, "no such file", ""},
      {"below a file", dir_ / "a" / "b", FileProblem::Missing, "no such file", ""},
      {"a folder", dir_ / "folder", FileProblem::Folder, "is a folder", ""},
      {"a device that never ends", "/dev/zero", FileProblem::NotRegular,
       "is not a regular file (a FIFO, a device or a socket)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // The cap is 16 bytes: 16 are read whole and 17 are refused, with no partial text returned.
    const platform::FileText read = platform::ReadWholeFile(c.file, 16);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(read.text, c.text);
  }
}

TEST_F(InputFiles, AFifoWithNoWriterIsRefusedAtOnce) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes. The time limit turns such a wait
  // into a failed test rather than a hung run.
  EXPECT_EQ(
      testing::RunWithin(
          5s,
          [&] { return platform::ReadWholeFile(fifo, 1024).problem == FileProblem::NotRegular; }),
      ChildOutcome::Passed);
}

TEST(InputSizes, ReadAsTheReadmeWritesThem) {
  EXPECT_EQ(platform::SizeText(1024 * 1024), "1 MiB");
  EXPECT_EQ(platform::SizeText(64 * 1024), "64 KiB");
  // 1000 is not a whole number of KiB, so it is given in bytes.
  EXPECT_EQ(platform::SizeText(1000), "1000 bytes");
}

TEST(QuotedInput, ShowsEveryByteReadablyAndCutsLongInput) {
  const std::string eighty(80, 'a');
  // An escaped byte counts as one of the eighty characters shown, so 100 NULs give 80 escapes, or
  // 320 characters of output. The total after the cut is in bytes of input: 80 + 3 = 83.
  const struct {
    const char* says;
    std::string input;
    std::string shown;
  } cases[] = {
      {"plain text", "Lava Lamp", "\"Lava Lamp\""},
      {"quotes and backslashes are escaped", "say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a NUL and control characters", std::string("a\0b\n\t\x7f", 6), R"("a\x00b\x0A\x09\x7F")"},
      {"readable UTF-8 stays",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x9C\xA8",
       "\"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x9C\xA8\""},
      {"stray and cut-short bytes", "\xFF\xC3 \xE2\x9C", R"("\xFF\xC3 \xE2\x9C")"},
      {"an overlong form and a surrogate", "\xC0\xAF\xED\xA0\x80", R"("\xC0\xAF\xED\xA0\x80")"},
      {"eighty characters are shown whole", eighty, "\"" + eighty + "\""},
      {"more are cut with the full length", eighty + "bcd",
       "\"" + eighty + "\xE2\x80\xA6\" (83 bytes in all)"},
      {"a cut counts characters, not bytes", std::string(100, '\0'),
       [] {
         std::string s = "\"";
         for (int i = 0; i < 80; ++i) s += "\\x00";
         return s + "\xE2\x80\xA6\" (100 bytes in all)";
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::QuotedInput(c.input), c.shown) << c.says;
  }
  // 50 MiB is 52428800 bytes, yet the message still shows just eighty characters.
  const std::string huge(50 * 1024 * 1024, '/');
  EXPECT_EQ(platform::QuotedInput(huge),
            "\"" + std::string(80, '/') + "\xE2\x80\xA6\" (52428800 bytes in all)");
}

TEST(JsonText, ProblemsSayWhereTheyAre) {
  const struct {
    const char* says;
    std::string text;
    std::string problem;  // its beginning
  } cases[] = {
      {"a NUL byte is named where it stands", std::string("{\"a\": 1,\n  \0 }", 14),
       "line 2, column 3: a NUL byte (JSON text holds none)"},
      {"a missing comma", "{\n  \"a\": 1\n  \"b\": 2\n}", "line 3, column 5: syntax error: "},
      {"a text that ends too early", "{\"a\": [1, 2", "line 1, column 12: syntax error: "},
      {"no text at all", "", "line 1, column 1: syntax error: "},
  };
  for (const auto& c : cases) {
    const auto parsed = platform::ParseJsonText(c.text);
    ASSERT_FALSE(parsed.ok()) << c.says;
    // Only the beginning is compared, as what follows "syntax error: " is not fixed here.
    EXPECT_TRUE(parsed.problem().starts_with(c.problem))
        << c.says << "\n  got: " << parsed.problem();
  }
  const auto good = platform::ParseJsonText(R"({"a": [1, "x"]})");
  ASSERT_TRUE(good.ok()) << good.problem();
  EXPECT_EQ((*good)["a"][1], "x");
}

TEST(AssetNames, StayInsideTheirFolder) {
  // A part of the path is refused when it is exactly "..", so "fx/..hidden" passes while "fx/.."
  // does not. The last name has a NUL after "card" and would read as plain "card" if it were
  // treated as a C string.
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"card", true},
      {"fx/lava_lamp", true},
      {"fx/..hidden", true},
      {"..", false},
      {"../../../../../etc/hostname", false},
      {"fx/../../secret", false},
      {"fx/..", false},
      {"/etc/hostname", false},
      {std::string("card\0.png", 9), false},
  };
  platform::AssetStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::QuotedInput(c.name));
    // UnsafeAssetName returns a value when it objects, so an empty result means the name is
    // accepted.
    EXPECT_EQ(!platform::UnsafeAssetName(c.name).has_value(), c.safe);
    // The store hands out no asset for an unsafe name, wherever the name came from.
    EXPECT_EQ(store.GetSprite(c.name) != nullptr, c.safe);
    EXPECT_EQ(store.GetClip(c.name) != nullptr, c.safe);
    EXPECT_EQ(store.GetTexture(c.name) != nullptr, c.safe);
  }
}

}  // namespace
}  // namespace kestrel
