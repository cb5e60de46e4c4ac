// The audio manager on the real mixer and the fixed clock: named requests one frame late,
// first-match lookup, the fades with their guards, the sound switch, and the sound of a
// headless run written with --audio-out.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <cmath>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/PopMessage.h"
#include "app_harness.h"
#include "audio/AudioManager.h"
#include "platform/audio/AudioClipLoader.h"
#include "platform/ui/Ui.h"
#include "process.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::LogLevel;
using testing::AppHarness;

// One step of the fixed clock in seconds. The timing checks allow two of these, because a wait can
// only end on a whole step and many requests act a frame late. At 48000 sound frames a second, one
// step is 800 sound frames, the unit used in the sound position checks below.
constexpr double kFrame = 1.0 / 60.0;

// A running app with its main scene up, and the manager's channels by name.
class AudioManagerTest : public ::testing::Test {
 protected:
  // The harness must get its options before the app starts, so derived fixtures pass theirs
  // through this constructor. The main scene is opened here, so each test body begins with the
  // manager already reachable through its static instance.
  explicit AudioManagerTest(AppHarness::Options options = {}) : h(std::move(options)) {
    h.OpenGallery();
  }
  AudioManager& audio() { return *AudioManager::instance; }
  platform::Mixer& mixer() { return h.host->mixer(); }
  // Returns the first entry with the name, so of two equal names only the earlier one can be
  // reached this way. An unknown name gives a default ChannelId instead of a test failure.
  static platform::ChannelId Channel(const std::vector<AudioFileRef>& list,
                                     const std::string& name) {
    for (const auto& file : list) {
      if (file->audioName == name) return file->source;
    }
    return {};
  }
  platform::ChannelId Sound(const std::string& name) { return Channel(audio().audioFiles, name); }
  platform::ChannelId Track(const std::string& name) { return Channel(audio().musicFiles, name); }
  // Steps frames until `done` holds (at most `limit` seconds); the seconds it took.
  template <class Done>
  double SecondsUntil(Done done, double limit = 10.0) {
    // Time is read from the engine's clock, not the wall clock. The condition is tested before the
    // first step, so one that already holds yields 0. When the limit runs out the result is about
    // `limit`, which makes a caller's EXPECT_NEAR fail rather than hang.
    const double start = h.engine().time();
    while (!done() && h.engine().time() - start < limit) h.Step();
    return h.engine().time() - start;
  }
  size_t Logged(LogLevel level, const std::string& text) { return h.log().Count(level, text); }

  // The test framework builds a new fixture for each test, so channel volumes and fade guards
  // never carry over between tests. Loops inside one test do share them and have to tidy up after
  // each round.
  AppHarness h;
};

TEST_F(AudioManagerTest, TheManagerExistsWithOneChannelPerClipAndDoesNotTakeTheDoublesSlot) {
  ASSERT_NE(AudioManager::instance, nullptr);
  EXPECT_EQ(AudioRequests::instance, &h.audio) << "the recording double keeps the app's requests";
  EXPECT_EQ(audio().audioFiles.size(), 3u);
  EXPECT_EQ(audio().musicFiles.size(), 7u);
  for (const char* name : {"pop", "tick", "clockset"}) {
    EXPECT_TRUE(mixer().Exists(Sound(name))) << name;
    // A channel exists even when its clip could not be loaded, so the samples are checked
    // separately from the channel.
    EXPECT_TRUE(mixer().Clip(Sound(name))->hasSamples()) << name << " is loaded from the sounds";
  }
  EXPECT_EQ(mixer().Volume(Sound("tick")), 0.8f) << "the authored volume";
  EXPECT_EQ(mixer().Loop(Track("music3")), platform::LoopMode::Repeat);
}

TEST_F(AudioManagerTest, PopPlaysOneFrameAfterTheRequestAndASecondRequestRestartsIt) {
  const auto pop = Sound("pop");
  audio().Play("pop");
  EXPECT_FALSE(mixer().IsPlaying(pop)) << "not in the frame of the request";
  h.Step();
  EXPECT_TRUE(mixer().IsPlaying(pop)) << "one frame later";
  // The first step starts the clip; the position of its first sound is read one step later.
  h.Step();
  const auto first = mixer().FirstSoundFrame(pop);
  ASSERT_TRUE(first.has_value());

  h.Step();
  audio().Play("pop");
  h.Step();
  h.Step();
  const auto second = mixer().FirstSoundFrame(pop);
  ASSERT_TRUE(second.has_value());
  // The two requests are three steps apart, which is 2400 sound frames. Asking for at least 1600
  // leaves one frame of slack and still rules out that the first start was kept.
  EXPECT_GE(*second, *first + 2 * 800) << "the one channel started the clip again, later";
  EXPECT_TRUE(mixer().IsPlaying(pop));
}

TEST_F(AudioManagerTest, EveryRequestForAnUnknownNameLogsItAndChangesNothing) {
  struct Case {
    const char* request;
    const char* name;
    // Lambdas without captures convert to a plain function pointer, so the table stays a simple
    // aggregate.
    void (*call)(AudioManager&, const std::string&);
  };
  // Sounds and tracks are looked up in separate lists, so a valid name from the other list counts
  // as unknown. The name match is case-sensitive. No name appears twice here, because the check
  // below expects exactly one log entry per name over the whole test.
  const Case cases[] = {
      {"Play of an unknown sound", "boing",
       [](AudioManager& a, const std::string& n) { a.Play(n); }},
      {"Play of a music track", "music1", [](AudioManager& a, const std::string& n) { a.Play(n); }},
      {"PlayRandomPitch of a track", "music2",
       [](AudioManager& a, const std::string& n) { a.PlayRandomPitch(n); }},
      {"PlayMusic of a sound effect", "pop",
       [](AudioManager& a, const std::string& n) { a.PlayMusic(n); }},
      {"PlayMusic in the wrong case", "Music1",
       [](AudioManager& a, const std::string& n) { a.PlayMusic(n); }},
      {"StopMusic of an unknown track", "music8",
       [](AudioManager& a, const std::string& n) { a.StopMusic(n); }},
      {"FadeOut of a sound effect", "tick",
       [](AudioManager& a, const std::string& n) { a.FadeOut(n, 1); }},
      {"FadeIn of a sound effect", "clockset",
       [](AudioManager& a, const std::string& n) { a.FadeIn(n, 1, 1); }},
  };
  for (const Case& c : cases) {
    c.call(audio(), c.name);
    // Requests act a frame late, so two steps give a wrongly accepted one time to show itself.
    h.Step();
    h.Step();
    EXPECT_EQ(Logged(LogLevel::Error, std::string("Sound name ") + c.name + " not found!"), 1u)
        << c.request;
  }
  for (const auto& list : {audio().audioFiles, audio().musicFiles}) {
    for (const auto& file : list) EXPECT_FALSE(mixer().IsPlaying(file->source)) << file->audioName;
  }
  // A fade of an unknown name must not take the guard, or it would block the next valid fade.
  EXPECT_FALSE(audio().fadeOut);
  EXPECT_FALSE(audio().fadeIn);
}

TEST_F(AudioManagerTest,
       AFadeOutFromPointFourTakesItsDurationAndLeavesTheTrackStoppedAtFullVolume) {
  const auto track = Track("music1");
  audio().PlayMusic("music1");
  h.Step();
  // The volume is lowered only after the step, once the track is really running.
  mixer().SetVolume(track, 0.4f);
  audio().FadeOut("music1", 1.5f);
  EXPECT_TRUE(audio().fadeOut);
  EXPECT_EQ(audio().fadeOutUsedString, "music1");
  EXPECT_LT(mixer().Volume(track), 0.4f) << "the first step is taken inside the call";
  const double took = SecondsUntil([&] { return !mixer().IsPlaying(track); });
  // The fade scales with the starting volume: 0.4 goes to zero over the full 1.5 s. A fixed rate
  // of one full volume per 1.5 s would be done after 0.6 s and fail here.
  EXPECT_NEAR(took, 1.5, 2 * kFrame);
  EXPECT_EQ(mixer().Volume(track), 1.0f) << "full volume, not the starting 0.4";
  EXPECT_TRUE(audio().fadeOut) << "the guard holds for another duration";

  // The guard concerns fades only. A plain PlayMusic works while it is held, and the track is
  // heard at full volume because the fade restored it on stopping.
  audio().PlayMusic("music1");
  h.Step();
  EXPECT_TRUE(mixer().IsPlaying(track));
  EXPECT_EQ(mixer().Volume(track), 1.0f);
}

TEST_F(AudioManagerTest, ASecondFadeOutIsRefusedWhileTheGuardHoldsAndFadesOnceItIsCleared) {
  struct Case {
    double secondsAfterTheFirstEnded;
    bool refused;
  };
  // The guard outlives the first fade by that fade's own 1.5 s. A second fade 1.0 s after the end
  // is therefore refused, and one 2.0 s after the end is accepted.
  for (const Case c : {Case{1.0, true}, Case{2.0, false}}) {
    SCOPED_TRACE(c.secondsAfterTheFirstEnded);
    audio().PlayMusic("music1");
    audio().PlayMusic("music2");
    h.Step();
    audio().FadeOut("music1", 1.5f);
    SecondsUntil([&] { return !mixer().IsPlaying(Track("music1")); });
    h.RunFor(c.secondsAfterTheFirstEnded);

    const std::string refusal =
        "Could not handle two fade outs at once : music2 , music1! Stopped the music music2";
    // Both cases build the same refusal text, so the entry logged by the first case has to be
    // subtracted in the second.
    const size_t refusalsBefore = Logged(LogLevel::Information, refusal);
    audio().FadeOut("music2", 1.5f);
    EXPECT_EQ(Logged(LogLevel::Information, refusal) - refusalsBefore, c.refused ? 1u : 0u);
    // A refusal still stops the requested track, but through an ordinary stop that acts in the
    // next frame.
    h.Step();
    EXPECT_EQ(mixer().IsPlaying(Track("music2")), !c.refused) << "refused: stopped a frame later";
    if (c.refused) {
      EXPECT_EQ(mixer().Volume(Track("music2")), 1.0f) << "stopped, not faded";
      EXPECT_EQ(audio().fadeOutUsedString, "music1");
    } else {
      EXPECT_LT(mixer().Volume(Track("music2")), 1.0f);
      EXPECT_EQ(audio().fadeOutUsedString, "music2");
    }
    // Both fades and their guards run out before the next case.
    h.RunFor(4.0);
    // The accepted fade needs 1.5 s and its guard another 1.5 s, so 4 s cover both. This is an
    // ASSERT because a guard still held would make the next case meaningless.
    ASSERT_FALSE(audio().fadeOut);
  }
}

TEST_F(AudioManagerTest, AFadeOutAtVolumeZeroStopsAtOnceAndHoldsTheGuardForItsDuration) {
  const auto track = Track("music4");
  audio().PlayMusic("music4");
  h.Step();
  mixer().SetVolume(track, 0.0f);
  audio().FadeOut("music4", 1.5f);
  // With nothing to ramp down, the stop needs no step. The guard time then counts from the call
  // itself, so it lasts 1.5 s in all, against 3 s for a track that was audible.
  EXPECT_FALSE(mixer().IsPlaying(track)) << "stopped inside the call";
  EXPECT_EQ(mixer().Volume(track), 1.0f);
  const double held = SecondsUntil([&] { return !audio().fadeOut; });
  EXPECT_NEAR(held, 1.5, 2 * kFrame);
}

TEST_F(AudioManagerTest, AFadeInReachesItsTargetVolumeTimesItsDurationThenHoldsTheGuard) {
  struct Case {
    float target;
    float duration;
    float reached;        // the target within the channel's 0..1
    double reachSeconds;  // a full 0-to-1 ramp over the duration
  };
  // The time to the target is the target, held within 0..1, times the duration: 0.5 x 2 s is 1 s,
  // 1.5 is held to 1 and takes 2 s, and -0.5 is held to 0 and is there at once.
  const Case cases[] = {
      {0.5f, 2.0f, 0.5f, 1.0},
      {1.5f, 2.0f, 1.0f, 2.0},  // held to 1: it ends instead of ramping for ever
      {-0.5f, 2.0f, 0.0f, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto track = Track("music5");
    audio().FadeIn("music5", c.target, c.duration);
    EXPECT_TRUE(audio().fadeIn);
    EXPECT_EQ(audio().fadeInUsedString, "music5");
    // Unlike PlayMusic, FadeIn starts the track inside the call, so no step comes before this
    // check.
    EXPECT_TRUE(mixer().IsPlaying(track));
    // For the negative target the condition is true before any step, so the measured time is 0.
    const double reach = SecondsUntil([&] { return mixer().Volume(track) >= c.reached; });
    EXPECT_NEAR(reach, c.reachSeconds, 2 * kFrame);
    EXPECT_NEAR(mixer().Volume(track), c.reached, 0.01f);
    const double held = SecondsUntil([&] { return !audio().fadeIn; });
    EXPECT_NEAR(held, c.duration, 2 * kFrame) << "the guard holds a duration after the target";
    // Stopping the track and stepping once lets the next case start it afresh. The loop above has
    // already waited for the guard to clear.
    audio().StopMusic("music5");
    h.Step();
  }
}

TEST_F(AudioManagerTest, ASecondFadeInStopsTheRunningOnesTrackAndPlaysTheNewOneAtFullVolume) {
  audio().FadeIn("music1", 1.0f, 2.0f);
  h.RunFor(0.5);
  // The first fade is a quarter through its 2 s here, so its guard is certainly held. Where a
  // refused fade-out stops the newly named track, a refused fade-in stops the old track and plays
  // the new one without a ramp.
  audio().FadeIn("music2", 1.0f, 2.0f);
  EXPECT_EQ(
      Logged(LogLevel::Information,
             "Could not handle two fade ins at once: music2 , music1! Played the music music2"),
      1u);
  h.Step();
  EXPECT_FALSE(mixer().IsPlaying(Track("music1")));
  EXPECT_TRUE(mixer().IsPlaying(Track("music2")));
  EXPECT_EQ(mixer().Volume(Track("music2")), 1.0f);
}

TEST_F(AudioManagerTest, PlayRandomPitchSetsAPitchInRangeThatTheNextPlayKeeps) {
  const auto tick = Sound("tick");
  // The pitch is random, so one draw would say little about the range; twenty draws make a value
  // outside it likely to show.
  for (int round = 0; round < 20; ++round) {
    audio().PlayRandomPitch("tick");
    h.Step();
    const float pitch = mixer().Pitch(tick);
    EXPECT_GE(pitch, 0.9f);
    EXPECT_LE(pitch, 1.1f);
    audio().Play("tick");
    h.Step();
    EXPECT_TRUE(mixer().IsPlaying(tick));
    // Exact comparison is intended: Play must leave the pitch untouched, not set it to something
    // close.
    EXPECT_EQ(mixer().Pitch(tick), pitch) << "Play keeps the last random pitch";
  }
}

TEST_F(AudioManagerTest, MuteOnAndOffAreTheOutputVolumeAndLeaveTheSwitchAlone) {
  const auto* icon = audio().SoundIcon.get();
  ASSERT_NE(icon, nullptr);
  audio().MuteON();
  EXPECT_EQ(mixer().OutputVolume(), 0.0f);
  // The output volume and the user's switch are separate state, so the output can be silent while
  // `mute` is false.
  EXPECT_FALSE(audio().mute);
  EXPECT_EQ(platform::AssetName(icon->sprite()), "icon_sound_on") << "MuteON leaves the icon";
  audio().MuteOFF();
  EXPECT_EQ(mixer().OutputVolume(), 1.0f);

  // Mute flips the user's switch, which turns the output off. While the switch is set, MuteOFF may
  // not bring the sound back.
  audio().Mute();
  audio().MuteOFF();
  EXPECT_EQ(mixer().OutputVolume(), 0.0f) << "the user's switch wins over MuteOFF";
  EXPECT_TRUE(audio().mute);
}

// Reads the texts of the toasts under the popup's holder in child order. Each child must have a
// Text somewhere beneath it, since the lookup result is dereferenced unchecked.
std::vector<std::string> ShownToasts() {
  std::vector<std::string> texts;
  platform::GameObject& holder = PopMessage::Instance->gameObject();
  for (size_t i = 0; i < holder.childCount(); ++i) {
    texts.push_back(holder.GetChild(i)->GetComponentInChildren<platform::Text>()->text());
  }
  return texts;
}

struct SwitchCase {
  const char* language;
  const char* offText;
  const char* onText;
};

// The fixture adds only the parameter interface, because AudioManagerTest already brings in the
// test base class. GetParam is static and set before the fixture is built, so it can be used in
// the constructor's initializer, where the language must be known before the app starts.
class SoundSwitchTest : public AudioManagerTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  SoundSwitchTest() : AudioManagerTest(InLanguage(GetParam().language)) {}
  static AppHarness::Options InLanguage(const char* language) {
    AppHarness::Options options;
    options.language = language;
    return options;
  }
};

TEST_P(SoundSwitchTest, TheSoundRowTogglesIconVolumeAndTellsSoInTheSystemLanguage) {
  const auto* icon = audio().SoundIcon.get();
  const std::string row = "ShopCanvas/SettingsMenu/Sheet/Scroll/Viewport/Content/SoundRow";
  // The row lies inside the settings menu, so the menu is opened first.
  h.Tap("SettingsButton");
  h.Tap(row);
  EXPECT_TRUE(audio().mute);
  EXPECT_EQ(platform::AssetName(icon->sprite()), "icon_sound_off");
  EXPECT_EQ(mixer().OutputVolume(), 0.0f);
  EXPECT_EQ(ShownToasts(), std::vector<std::string>{GetParam().offText});

  h.Tap(row);
  EXPECT_FALSE(audio().mute) << "twice is sound on again";
  EXPECT_EQ(platform::AssetName(icon->sprite()), "icon_sound_on");
  EXPECT_EQ(mixer().OutputVolume(), 1.0f);
  // The first toast is still on screen at the second tap, so both texts are expected, oldest
  // first.
  EXPECT_EQ(ShownToasts(), (std::vector<std::string>{GetParam().offText, GetParam().onText}));
}

// Klingon stands for a language without texts of its own and expects the English ones. The
// language also becomes the test name, which must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Languages, SoundSwitchTest,
                         ::testing::Values(SwitchCase{"English", "Sound OFF", "Sound ON"},
                                           SwitchCase{"German", "Ton aus", "Ton an"},
                                           SwitchCase{"Klingon", "Sound OFF", "Sound ON"}),
                         [](const auto& test) { return std::string(test.param.language); });

// The shipped configuration with its effects list replaced.
AppHarness::Options WithEffects(const nlohmann::json& effects) {
  // Only the effects list is swapped; the music and all other settings stay as shipped. The result
  // is handed over as an in-memory asset, so the file on disk is not changed.
  std::ifstream in(fs::path(KESTREL_SOURCE_ASSETS) / "config.json");
  nlohmann::json config = nlohmann::json::parse(in);
  config["audioFiles"] = effects;
  AppHarness::Options options;
  options.assets["config.json"] = config.dump();
  return options;
}

class DuplicateNamesTest : public AudioManagerTest {
 protected:
  // The first record's own name, "boom", differs from its clip, the second has the same clip, and
  // the third has no name at all. The differing volumes tell the first two apart when "pop" is
  // played.
  DuplicateNamesTest()
      : AudioManagerTest(WithEffects(R"([
          {"audioName": "boom", "audioClip": "pop", "volume": 0.3},
          {"audioName": "pop", "audioClip": "pop", "volume": 0.7},
          {"audioClip": "tick"}
        ])"_json)) {}
};

TEST_F(DuplicateNamesTest, RecordsAreNamedAfterTheirClipAndTheFirstOfTwoAlwaysWins) {
  ASSERT_EQ(audio().audioFiles.size(), 3u);
  const auto& first = audio().audioFiles[0];
  const auto& second = audio().audioFiles[1];
  EXPECT_EQ(first->audioName, "pop") << "the authored name gives way to the clip's";
  EXPECT_EQ(second->audioName, "pop");
  // A second round shows that the choice does not alternate between the two records.
  for (int round = 0; round < 2; ++round) {
    audio().Play("pop");
    h.Step();
    EXPECT_TRUE(mixer().IsPlaying(first->source));
    EXPECT_EQ(mixer().Volume(first->source), 0.3f);
    EXPECT_FALSE(mixer().IsPlaying(second->source)) << "the second can never be played by name";
  }
  // The name "boom" was replaced by the clip's name on loading, so it can no longer be found.
  audio().Play("boom");
  h.Step();
  EXPECT_EQ(Logged(LogLevel::Error, "Sound name boom not found!"), 1u);
}

// A sounds folder holding only a "pop" that is not a sound file.
class MissingSoundsTest : public ::testing::Test {
 protected:
  MissingSoundsTest() {
    // mkdtemp writes the final name into the pattern in place, so it needs a modifiable string.
    // The returned pointer refers to that string and is copied into the path before the string
    // goes away.
    std::string pattern = (fs::temp_directory_path() / "kestrel-sounds-XXXXXX").string();
    sounds = mkdtemp(pattern.data());
    std::ofstream(sounds / "pop.wav") << "not a sound";
  }
  // The harness is local to the test body and is destroyed before the fixture, so the folder is
  // removed only after the app has gone.
  ~MissingSoundsTest() override { fs::remove_all(sounds); }
  // One error entry has to carry both parts: the clip at the very start and the file's path
  // anywhere after it.
  static bool LoggedErrorNaming(const AppHarness& h, const std::string& clip,
                                const fs::path& file) {
    for (const auto& line : h.log().Lines()) {
      if (line.level == LogLevel::Error && line.text.find("Audio clip " + clip + ":") == 0 &&
          line.text.find(file.string()) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  fs::path sounds;
};

TEST_F(MissingSoundsTest, AnUnloadableClipIsAnErrorNamingFileAndClipAndItsChannelStaysSilent) {
  AppHarness::Options options;
  options.soundsDir = sounds;
  AppHarness h(options);
  h.OpenGallery();
  EXPECT_TRUE(LoggedErrorNaming(h, "pop", sounds / "pop.wav")) << "undecodable";
  EXPECT_TRUE(LoggedErrorNaming(h, "music7", sounds / "music7.wav")) << "missing";
  AudioManager& audio = *AudioManager::instance;
  audio.Play("pop");
  audio.PlayMusic("music7");
  h.RunFor(1.0);
  for (const auto& list : {audio.audioFiles, audio.musicFiles}) {
    for (const auto& file : list) {
      // Having no first sound frame means the channel never sounded during the whole second, which
      // is stronger than not playing at the end.
      EXPECT_FALSE(h.host->mixer().FirstSoundFrame(file->source).has_value()) << file->audioName;
    }
  }
  EXPECT_EQ(h.app().State, "GALLERY") << "the app runs on, silently";
}

// The samples of the "data" chunk of a 32-bit float stereo WAV; empty when there is none.
std::vector<float> ReadWavSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // The RIFF header takes 12 bytes. After it come the chunks, each with a four-byte id and a
  // four-byte size before its content, so at least 8 bytes must remain to read one.
  for (size_t chunk = 12; chunk + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[chunk + 4], 4);
    if (std::memcmp(&bytes[chunk], "data", 4) == 0) {
      // The size is limited to the bytes really present, so a header that claims more than the
      // file holds cannot cause a read past the end. An incomplete last sample is dropped.
      std::vector<float> samples(std::min<size_t>(size, bytes.size() - chunk - 8) / sizeof(float));
      std::memcpy(samples.data(), &bytes[chunk + 8], samples.size() * sizeof(float));
      return samples;
    }
    // Chunks are padded to an even length that the size field does not count: a chunk of size 5
    // takes 8 + 5 + 1 = 14 bytes.
    chunk += 8 + size + (size & 1);
  }
  return {};
}

TEST(AudioOutTest, AHeadlessRunWritesSilenceThenThePopOfAGalleryTapOneFrameLater) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-audio-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  std::ofstream(dir / "tour.kes") << "wait 3\ntap Plasma\nwait 1\ndump "
                                  << (dir / "end.json").string() << "\n";
  // The preferences go to the temporary folder too, so the run neither reads nor changes those of
  // the user.
  const auto run = testing::RunProcess(
      {KESTREL_BINARY, "--headless", "--script", (dir / "tour.kes").string(), "--audio-out",
       (dir / "tour.wav").string(), "--prefs", (dir / "prefs.json").string()},
      dir);
  const std::vector<float> samples = ReadWavSamples(dir / "tour.wav");
  // The folder is removed before the first ASSERT, which would leave the test early and keep it on
  // disk.
  fs::remove_all(dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const size_t frames = samples.size() / 2;
  // The waits add up to 4 s, or 240 frames, and the run has one frame more: 241 x 800 = 192800.
  EXPECT_EQ(frames, 4 * 48000u + 800) << "every frame of the run, 800 sound frames each";

  std::vector<size_t> sounding;
  for (size_t i = 0; i < frames; ++i) {
    // Left and right samples alternate, and silence is written as exact zeros, so no threshold is
    // needed.
    if (samples[2 * i] != 0.0f || samples[2 * i + 1] != 0.0f) sounding.push_back(i);
  }
  ASSERT_FALSE(sounding.empty()) << "the tap made no sound";
  // The tap is queued when the clock shows 3 s and runs in the next frame; "pop" starts in
  // the frame after that, at that frame's time.
  constexpr size_t kTapFrame = 3 * 48000 + 800;
  // The tap runs at sound frame 144800, so the first sound must lie from 145600 up to but not
  // including 146400.
  EXPECT_GE(sounding.front(), kTapFrame + 800) << "silence up to the frame after the tap";
  EXPECT_LT(sounding.front(), kTapFrame + 2 * 800) << "the pop starts within that frame";
  const auto pop = platform::LoadAudioClip(fs::path(KESTREL_SOUNDS_DIR) / "pop.wav", "pop");
  ASSERT_TRUE(pop.ok()) << pop.problem();
  EXPECT_LE(sounding.back() - sounding.front(), (*pop)->frameCount())
      << "nothing sounds after the pop";
}

// The loudness (RMS of both channels) of the sound from `from` to `to` seconds.
double Loudness(const std::vector<float>& samples, double from, double to) {
  // Doubling after the cast keeps the index even, so the window starts on a left sample. The end
  // is cut to the available samples, and an empty window gives 0 instead of a division by zero.
  const auto first = static_cast<size_t>(from * 48000) * 2;
  const auto last = std::min(samples.size(), static_cast<size_t>(to * 48000) * 2);
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
}

TEST(AudioOutTest, TheTrackPlaysWithTheFXAndFadesOutWhenTheCountdownEnds) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-audio-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  // Start at 3.5 s: the countdown of 30 s ends at 33.5 s, the fade takes 1.5 s more.
  std::ofstream(dir / "tour.kes") << "wait 3\ntap Plasma\nwait 0.5\ntap StartButton\nwait 33\n";
  // The script's waits add up to 36.5 s, so the last window measured below, ending at 36.4 s, lies
  // within the recording.
  const auto run = testing::RunProcess(
      {KESTREL_BINARY, "--headless", "--script", (dir / "tour.kes").string(), "--audio-out",
       (dir / "tour.wav").string(), "--prefs", (dir / "prefs.json").string()},
      dir);
  const std::vector<float> samples = ReadWavSamples(dir / "tour.wav");
  fs::remove_all(dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const double playing = Loudness(samples, 10, 30);
  EXPECT_GT(playing, 0.01) << "music while the FX plays";
  EXPECT_LT(Loudness(samples, 0, 2.9), 1e-4) << "no music before the FX is chosen";
  // The fade runs from 33.5 s to 35 s. With an even ramp the first window covers about 97 to 77
  // percent of the volume and the second about 30 to 10 percent, a gap wide enough to outweigh
  // changes in the music itself.
  EXPECT_GT(Loudness(samples, 33.55, 33.85), Loudness(samples, 34.55, 34.85))
      << "the track grows quieter over the fade";
  // The window opens 0.2 s after the fade should end, which leaves room for the frames by which
  // requests are late.
  EXPECT_LT(Loudness(samples, 35.2, 36.4), 1e-4) << "and has stopped once the fade is over";
}

}  // namespace
}  // namespace kestrel
