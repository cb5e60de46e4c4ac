// Music streamed from its Ogg Vorbis file: what the mixer plays from a streamed clip is,
// sample for sample, what it plays from the same file decoded whole, through loops,
// restarts and pitch changes; the ring between the decoding and the audio thread hands
// every frame over in order across threads; a file that cannot be read on ends the sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioClipLoader.h"
#include "platform/audio/ClipStream.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/WavWriter.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

enum class Layout { Mono, Stereo };

class ClipStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v oggenc >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "oggenc (vorbis-tools) is not installed: no Ogg file to stream";
    dir = fs::temp_directory_path() /
          ("kestrel_stream_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // `seconds` of two drifting tones at 48 kHz, different on each side, so that a frame
  // read from the wrong place shows.
  fs::path MakeOgg(const std::string& name, double seconds, Layout layout) {
    const fs::path wav = dir / (name + ".wav");
    {
      WavWriter writer;
      EXPECT_TRUE(writer.Open(wav).ok());
      const auto frames = static_cast<size_t>(seconds * kMixerSampleRate);
      std::vector<float> stereo(2 * frames);
      for (size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / kMixerSampleRate;
        stereo[2 * k] =
            static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (220 + 40 * t) * t));
        stereo[2 * k + 1] =
            static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (330 - 30 * t) * t));
      }
      EXPECT_TRUE(writer.Write(stereo).ok());
      EXPECT_TRUE(writer.Close().ok());
    }
    const fs::path ogg = dir / (name + ".ogg");
    const std::string command = "oggenc -Q " +
                                std::string(layout == Layout::Mono ? "--downmix " : "") + "-o '" +
                                ogg.string() + "' '" + wav.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ogg;
  }

  fs::path dir;
};

ClipRef Streamed(const fs::path& ogg) {
  Result<ClipRef> clip = OpenStreamedClip(ogg, "music1");
  EXPECT_TRUE(clip.ok()) << clip.problem();
  return clip.ok() ? *clip : nullptr;
}

ClipRef Decoded(const fs::path& ogg) {
  Result<ClipRef> clip = ReadAudioClip(ogg, "music1");
  EXPECT_TRUE(clip.ok()) << clip.problem();
  return clip.ok() ? *clip : nullptr;
}

// A mixer playing one clip, mixed on the calling thread as a headless run mixes.
struct Player {
  Mixer mixer;
  ChannelId channel = mixer.CreateChannel();

  Player(ClipRef clip, LoopMode loop, float pitch) {
    mixer.SetClip(channel, std::move(clip));
    mixer.SetLoop(channel, loop);
    mixer.SetPitch(channel, pitch);
    mixer.Play(channel);
  }
  std::vector<float> Mix(double seconds) {
    std::vector<float> all;
    std::vector<float> block(2 * 800);
    for (int n = 0; n < static_cast<int>(seconds * 60); ++n) {
      mixer.Render(block);
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }
};

// The first output frame where two mixes differ, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i / 2);
  }
  return -1;
}

TEST_F(ClipStreamTest, AStreamedClipKeepsOnlyItsFirstSecondDecoded) {
  const fs::path ogg = MakeOgg("track", 3.0, Layout::Stereo);
  const ClipRef streamed = Streamed(ogg);
  const ClipRef decoded = Decoded(ogg);
  ASSERT_TRUE(streamed && decoded);
  EXPECT_TRUE(streamed->streamed());
  EXPECT_EQ(streamed->frameCount(), decoded->frameCount());
  EXPECT_EQ(streamed->decodedFrames(), static_cast<size_t>(kMixerSampleRate));
  EXPECT_EQ(streamed->channels, 2);

  const ClipRef shortClip = Streamed(MakeOgg("blip", 0.5, Layout::Mono));
  ASSERT_TRUE(shortClip);
  EXPECT_FALSE(shortClip->streamed()) << "a clip no longer than a second is simply decoded";
  EXPECT_EQ(shortClip->frameCount(), static_cast<size_t>(kMixerSampleRate / 2));
}

struct PlayCase {
  Layout layout;
  LoopMode loop;
  float pitch;
  double seconds;  // mixed; the clip lasts 3 s
};

TEST_F(ClipStreamTest, PlaysWhatTheFileDecodedWholePlaysSampleForSample) {
  const PlayCase cases[] = {
      {Layout::Stereo, LoopMode::Repeat, 1.0f, 7.5},   // two seamless loops
      {Layout::Mono, LoopMode::Repeat, 1.37f, 7.5},    // resampled across the loop's seam
      {Layout::Stereo, LoopMode::Once, 1.0f, 4.0},     // ends with the clip
      {Layout::Mono, LoopMode::Once, 0.61f, 6.0},      // slower: the ring is read slowly
      {Layout::Stereo, LoopMode::Repeat, 16.0f, 3.0},  // the highest pitch drains it fast
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout == Layout::Mono ? "mono" : "stereo") + " pitch " +
                 std::to_string(c.pitch));
    const fs::path ogg = MakeOgg(c.layout == Layout::Mono ? "mono" : "stereo", 3.0, c.layout);
    Player streamed(Streamed(ogg), c.loop, c.pitch);
    Player decoded(Decoded(ogg), c.loop, c.pitch);
    EXPECT_EQ(FirstDifference(streamed.Mix(c.seconds), decoded.Mix(c.seconds)), -1);
    EXPECT_EQ(streamed.mixer.IsPlaying(streamed.channel), decoded.mixer.IsPlaying(decoded.channel));
    EXPECT_EQ(streamed.mixer.FirstSoundFrame(streamed.channel),
              decoded.mixer.FirstSoundFrame(decoded.channel));
  }
}

TEST_F(ClipStreamTest, APlayAgainStartsFromTheTopAndAStopSilences) {
  const fs::path ogg = MakeOgg("track", 3.0, Layout::Stereo);
  Player streamed(Streamed(ogg), LoopMode::Once, 1.0f);
  Player decoded(Decoded(ogg), LoopMode::Once, 1.0f);
  std::vector<float> a = streamed.Mix(2.0), b = decoded.Mix(2.0);
  for (Player* p : {&streamed, &decoded}) p->mixer.Play(p->channel);
  for (const auto& [more, again] : {std::pair{streamed.Mix(1.5), decoded.Mix(1.5)}}) {
    a.insert(a.end(), more.begin(), more.end());
    b.insert(b.end(), again.begin(), again.end());
  }
  EXPECT_EQ(FirstDifference(a, b), -1) << "the second Play, 2 s in, plays the clip's start";

  streamed.mixer.Stop(streamed.channel);
  std::vector<float> after = streamed.Mix(0.5);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
  EXPECT_FALSE(streamed.mixer.IsPlaying(streamed.channel));
}

TEST_F(ClipStreamTest, AFileCutShortAfterOpeningEndsTheSoundAfterItsHead) {
  const fs::path ogg = MakeOgg("track", 3.0, Layout::Mono);
  const ClipRef clip = Streamed(ogg);
  ASSERT_TRUE(clip);
  fs::resize_file(ogg, fs::file_size(ogg) / 3);
  Player player(clip, LoopMode::Repeat, 1.0f);
  const std::vector<float> mixed = player.Mix(2.0);
  EXPECT_FALSE(player.mixer.IsPlaying(player.channel)) << "a loop that cannot go on ends";
  bool headSounded = false;
  for (size_t i = 0; i < 2 * static_cast<size_t>(kMixerSampleRate) / 2; ++i)
    headSounded = headSounded || mixed[i] != 0.0f;
  EXPECT_TRUE(headSounded) << "the head, already decoded, still plays";
}

TEST_F(ClipStreamTest, NamesWhyAFileCannotBeStreamed) {
  fs::create_directories(dir / "folder.ogg");
  std::ofstream(dir / "text.ogg") << "not a sound at all";
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "missing.ogg", "file not found"},
      {dir / "folder.ogg", "it is a folder, not a sound file"},
      {dir / "text.ogg", "not an Ogg Vorbis stream"},
  };
  for (const auto& [file, why] : cases) {
    const Result<ClipRef> clip = OpenStreamedClip(file, "music1");
    ASSERT_FALSE(clip.ok()) << file;
    EXPECT_EQ(clip.problem(), why) << file;
  }
}

// The feed itself across two threads: the decoding fills the ring on one while the reader
// on the other takes every frame of two and a half passes of a loop, the ring wrapping
// several times, and each frame is the clip's own.
TEST_F(ClipStreamTest, TheRingHandsEveryFrameOverInOrderAcrossThreads) {
  const fs::path ogg = MakeOgg("track", 3.0, Layout::Stereo);
  const ClipRef clip = Streamed(ogg);
  const ClipRef whole = Decoded(ogg);
  ASSERT_TRUE(clip && whole && clip->streamed());

  StreamFeed feed;
  feed.Assign(clip);
  feed.Start(1, StreamLoop::Repeat);
  feed.Took(1);
  std::atomic<bool> done{false};
  std::thread decoding([&] {
    while (!done.load()) {
      if (!feed.DecodeAhead()) std::this_thread::yield();
    }
  });
  const size_t count = whole->frameCount();
  const size_t head = clip->decodedFrames();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t wrong = 0, frame = head;
  for (; frame < count * 5 / 2 && std::chrono::steady_clock::now() < deadline;) {
    int16_t s[2];
    if (!feed.Read(1, frame, s)) {
      std::this_thread::yield();
      continue;
    }
    const size_t at = 2 * (frame % count);
    wrong += s[0] != whole->samples[at] || s[1] != whole->samples[at + 1] ? 1 : 0;
    feed.Passed(1, ++frame);
  }
  done = true;
  decoding.join();
  EXPECT_EQ(frame, count * 5 / 2) << "every frame arrived";
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(feed.Failed(1));
}

}  // namespace
}  // namespace kestrel::platform
