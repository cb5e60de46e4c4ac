// The files a run writes beside its screens: the sound capture is put in place only when
// complete and keeps its first problem, the log file reports lines it could not write, and
// a dump's text is valid JSON whatever bytes its strings hold.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "full_disk.h"
#include "platform/audio/AudioClipLoader.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/WavWriter.h"
#include "platform/core/Dump.h"
#include "platform/core/Log.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and removes it afterwards, so a listing of that folder shows just
// what the code under test left behind.
class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X characters in place, so the pattern must be a
    // mutable string and is usable as a path only after the call.
    std::string pattern = (fs::temp_directory_path() / "kestrel-outputs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

TEST_F(OutputFilesTest, TheSoundCaptureReplacesTheOldFileOnlyOnceComplete) {
  const fs::path file = dir / "sound.wav";
  std::ofstream(file) << "the last run's sound";
  WavWriter writer;
  ASSERT_TRUE(writer.Open(file));
  // These are 960 samples; the same count must come back from the loader once Close has put the
  // file in place.
  ASSERT_TRUE(writer.Write(std::vector<float>(2 * 480, 0.25f)));
  EXPECT_EQ(testing::ReadFileText(file), "the last run's sound") << "untouched while writing";
  EXPECT_EQ(Names().size(), 2u) << "the capture goes to a file beside it";

  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"});
  const auto read = LoadAudioClip(file, "capture");
  ASSERT_TRUE(read.ok()) << read.problem();
  EXPECT_EQ((*read)->samples.size(), 2u * 480);
}

TEST_F(OutputFilesTest, ACaptureThatCannotBePutInPlaceLeavesNoPartAndKeepsItsProblem) {
  const fs::path file = dir / "sound.wav";
  WavWriter writer;
  ASSERT_TRUE(writer.Open(file));
  ASSERT_TRUE(writer.Write(std::vector<float>(2 * 480, 0.25f)));
  // A folder that appeared where the file goes: the rename cannot replace it.
  fs::create_directories(file / "inside");

  const auto closed = writer.Close();
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.problem().find(file.string()), std::string::npos) << closed.problem();
  // The name found here is the folder made above, not a capture; what matters is that no second
  // name stands beside it.
  EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"}) << "the temporary file is gone";
  // By now there is nothing left to finish, so the writer must answer from the problem it stored
  // and not report success.
  EXPECT_EQ(writer.Close().problem(), closed.problem()) << "asked again, the same answer";
}

TEST_F(OutputFilesTest, ASoundCaptureOnAFullDiskStopsAndItsCloseSaysWhy) {
  const auto full = testing::FullDisk(dir);
  if (!full) GTEST_SKIP() << "no full-disk device of the test's own, and /dev is root's";
  Mixer mixer;
  WavWriter writer;
  ASSERT_TRUE(writer.Open(*full)) << "a device is opened in place";
  // The audio object is handed the mixer and the writer, so both are declared before it and
  // outlive it.
  HeadlessAudio audio(mixer, &writer);
  ScopedLogCapture log;
  // More than one frame is run so that a problem logged again on a later frame would show: the
  // count below must be exactly one.
  for (int frame = 0; frame < 3; ++frame) audio.RunFrame(1.0 / 60.0);

  EXPECT_FALSE(writer.IsOpen()) << "the first failed write stops the capture";
  const auto closed = writer.Close();
  ASSERT_FALSE(closed) << "the capture that stopped is not a success";
  EXPECT_EQ(closed.problem(), "cannot write " + full->string() + ": No space left on device");
  EXPECT_EQ(log.sink().Count(LogLevel::Error,
                             "Audio output: " + closed.problem() + "; no more sound is written"),
            1u);
  // Putting a finished file in place by rename would have turned the device node into a regular
  // file.
  EXPECT_TRUE(fs::is_character_file(*full)) << "the device is still a device";
}

TEST_F(OutputFilesTest, TheLogFileSinkKeepsTheFirstLineItCouldNotWrite) {
  const auto full = testing::FullDisk(dir);
  if (!full) GTEST_SKIP() << "no full-disk device of the test's own, and /dev is root's";
  const struct {
    fs::path file;
    int error;
  } cases[] = {{dir / "run.log", 0}, {*full, ENOSPC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    std::FILE* stream = std::fopen(c.file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    StreamLogSink sink(stream);
    sink.Write({LogLevel::Information, "first"});
    sink.Write({LogLevel::Error, "second"});
    // The error is read before fclose, so the sink itself has to push its lines out of the stdio
    // buffer. Two short lines would fit in that buffer, and the full disk would otherwise show
    // only at fclose.
    EXPECT_EQ(sink.writeError(), c.error);
    std::fclose(stream);
  }
  EXPECT_EQ(testing::ReadFileText(dir / "run.log"), "information: first\nerror: second\n");
}

TEST(DumpTextTest, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  // The extra braces make "log" an array holding one object; with one pair fewer it would be a
  // plain object and the index [0] below would fail.
  const nlohmann::json dump = {{"log", {{{"text", "settings.json: \xff\xfe at line 1"}}}},
                               {"path", "/tmp/assets-\xc3"},
                               {"name", "Kestrel \xc3\xa9"}};
  const std::string text = DumpText(dump);
  ASSERT_TRUE(text.ends_with("}\n"));
  // The library's default dump throws on invalid UTF-8 and its parser rejects it, so getting this
  // far already shows that the bytes were replaced.
  const nlohmann::json read = nlohmann::json::parse(text);
  // Each bad byte becomes one U+FFFD, which is ef bf bd in UTF-8: ff fe gives two of them, and the
  // lone lead byte c3 in the path gives one.
  EXPECT_EQ(read["log"][0]["text"], "settings.json: \xef\xbf\xbd\xef\xbf\xbd at line 1");
  EXPECT_EQ(read["path"], "/tmp/assets-\xef\xbf\xbd");
  EXPECT_EQ(read["name"], "Kestrel \xc3\xa9") << "valid UTF-8 is kept as it is";
}

}  // namespace
}  // namespace kestrel::platform
