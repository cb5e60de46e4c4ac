// The SDL audio device's start-up: a machine without a sound device gets our one warning
// and nothing of the sound library's own messages.
#include "platform/backends/sdl/SdlAudio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "scoped_env.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// What the process wrote to standard error (file descriptor 2, where C libraries print)
// while `run` ran.
template <class Run>
std::string StandardErrorOf(Run run) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-stderr-XXXXXX").string();
  const int capture = ::mkstemp(pattern.data());
  EXPECT_GE(capture, 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(capture, STDERR_FILENO);
  run();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(capture);
  std::string text = testing::ReadFileText(pattern);
  fs::remove(pattern);
  return text;
}

TEST(SdlAudioTest, NoSoundDeviceIsOurWarningAloneWhateverDriverIsTried) {
  const struct {
    const char* what;
    const char* driver;  // SDL_AUDIODRIVER; nullptr: SDL's own choice
    const char* device;  // AUDIODEV; nullptr: the default device
  } cases[] = {
      // Fails on every machine: ALSA has no such device and would say so on its own.
      {"ALSA with a device it does not have", "alsa", "kestrel_no_such_pcm"},
      // Fails on a machine without sound, and opens where there is some.
      {"SDL's choice of driver", nullptr, nullptr},
  };
  const ScopedEnv debug("LIBASOUND_DEBUG", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    const ScopedEnv device("AUDIODEV", c.device);
    Mixer mixer;
    ScopedLogCapture log;
    std::unique_ptr<SdlAudio> speaker;
    const std::string printed = StandardErrorOf([&] { speaker = SdlAudio::Open(mixer); });
    EXPECT_EQ(printed, "") << "the sound library printed on its own";
    if (speaker) continue;
    const auto lines = log.sink().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Warning);
    EXPECT_TRUE(lines[0].text.starts_with("Audio: no audio device (")) << lines[0].text;
    EXPECT_TRUE(lines[0].text.ends_with("); running silently")) << lines[0].text;
  }
}

}  // namespace
}  // namespace kestrel::platform
