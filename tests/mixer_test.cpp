// The mixer without a device: channels, one-shots, volumes and pitch, clip decoding, the
// WAV writer and the command queue between the frame loop and the audio thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ogg_fixture.h"
#include "platform/audio/AudioClipLoader.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/WavWriter.h"
#include "platform/core/Log.h"

namespace kestrel::platform {
namespace {

ClipRef MakeClip(std::vector<int16_t> samples, int channels = 1, int rate = kMixerSampleRate) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = "test";
  clip->sampleRate = rate;
  clip->channels = channels;
  clip->samples = std::move(samples);
  return clip;
}

ClipRef Constant(int16_t value, size_t frames, int rate = kMixerSampleRate) {
  return MakeClip(std::vector<int16_t>(frames, value), 1, rate);
}

// Frame k holds k + 1, so every frame tells where in the clip it came from.
ClipRef Ramp(size_t frames) {
  std::vector<int16_t> s(frames);
  for (size_t k = 0; k < frames; ++k) s[k] = static_cast<int16_t>(k + 1);
  return MakeClip(std::move(s));
}

// What a clip sample of `units` (32767 is full scale) mixes out as at full volume.
float Level(double units) {
  return static_cast<float>(units / AudioClip::kFullScale);
}

// The left side of `frames` mixed frames.
std::vector<float> MixLeft(Mixer& mixer, size_t frames) {
  std::vector<float> stereo(frames * 2);
  MixInto(stereo, mixer.State());
  std::vector<float> left(frames);
  for (size_t f = 0; f < frames; ++f) left[f] = stereo[2 * f];
  return left;
}

size_t SoundingFrames(Mixer& mixer, size_t limit) {
  size_t n = 0;
  for (float s : MixLeft(mixer, limit)) n += s != 0.0f ? 1 : 0;
  return n;
}

struct MixerTest : ::testing::Test {
  Mixer mixer;
  ChannelId channel = mixer.CreateChannel();
};

TEST_F(MixerTest, PlayStartsAtTheClipsStartAndAPlayingChannelRestarts) {
  mixer.SetClip(channel, Ramp(1000));
  mixer.Play(channel);
  EXPECT_FLOAT_EQ(MixLeft(mixer, 300)[0], Level(1));
  EXPECT_TRUE(mixer.IsPlaying(channel));

  mixer.Play(channel);  // while playing, 300 frames in
  const auto again = MixLeft(mixer, 2);
  EXPECT_FLOAT_EQ(again[0], Level(1));
  EXPECT_FLOAT_EQ(again[1], Level(2));
}

TEST_F(MixerTest, StopSilencesTheChannelAndItsOneShots) {
  mixer.SetClip(channel, Constant(16000, 4800));
  mixer.SetLoop(channel, LoopMode::Repeat);
  mixer.Play(channel);
  mixer.PlayOneShot(channel, Constant(8000, 4800));
  EXPECT_FLOAT_EQ(MixLeft(mixer, 10)[9], Level(24000));

  mixer.Stop(channel);
  EXPECT_FALSE(mixer.IsPlaying(channel));
  EXPECT_EQ(SoundingFrames(mixer, 4800), 0u);
}

TEST_F(MixerTest, ARepeatingClipWrapsToItsStartAndAClipPlayedOnceEnds) {
  mixer.SetClip(channel, Ramp(100));
  mixer.SetLoop(channel, LoopMode::Repeat);
  mixer.Play(channel);
  const auto looped = MixLeft(mixer, 250);
  EXPECT_FLOAT_EQ(looped[99], Level(100));
  EXPECT_FLOAT_EQ(looped[100], Level(1));
  EXPECT_FLOAT_EQ(looped[200], Level(1));
  EXPECT_FLOAT_EQ(looped[249], Level(50));
  EXPECT_TRUE(mixer.IsPlaying(channel));

  mixer.SetLoop(channel, LoopMode::Once);
  mixer.Play(channel);
  EXPECT_EQ(SoundingFrames(mixer, 250), 100u);
  EXPECT_FALSE(mixer.IsPlaying(channel));
}

TEST_F(MixerTest, AOneShotOverlapsWhatTheChannelPlaysAtItsVolumeAndPitch) {
  mixer.SetClip(channel, Constant(6000, 48000));
  mixer.SetVolume(channel, 0.5f);
  mixer.SetPitch(channel, 2.0f);
  mixer.Play(channel);
  mixer.PlayOneShot(channel, Constant(18000, 200));
  mixer.PlayOneShot(channel, Constant(18000, 200));  // a second one overlaps the first

  const auto out = MixLeft(mixer, 200);
  EXPECT_FLOAT_EQ(out[0], 0.5f * Level(6000 + 18000 + 18000));
  EXPECT_FLOAT_EQ(out[99], 0.5f * Level(6000 + 18000 + 18000));
  EXPECT_FLOAT_EQ(out[100], 0.5f * Level(6000))
      << "pitch 2: the 200-frame one-shots end after 100 frames";
  EXPECT_EQ(mixer.Clip(channel)->samples[0], 6000) << "the channel keeps its own clip";
  EXPECT_TRUE(mixer.IsPlaying(channel));
}

// Each row: the channel volume and output volume asked for, what they are held at, and
// the share of the clip's level that then comes out.
struct VolumeCase {
  float channelVolume, outputVolume;
  float heldChannel, heldOutput;
  float share;
};

TEST_F(MixerTest, VolumesAreHeldWithinZeroToOneAndMultiply) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const VolumeCase cases[] = {
      {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},   // full volume plays the clip as it is
      {0.5f, 1.0f, 0.5f, 1.0f, 0.5f},   // half channel volume halves it
      {0.5f, 0.5f, 0.5f, 0.5f, 0.25f},  // the two volumes multiply
      {1.5f, 1.0f, 1.0f, 1.0f, 1.0f},   // above 1 is held at 1
      {-0.3f, 1.0f, 0.0f, 1.0f, 0.0f},  // below 0 is held at 0
      {nan, 1.0f, 0.0f, 1.0f, 0.0f},    // NaN counts as 0
      {1.0f, 0.0f, 1.0f, 0.0f, 0.0f},   // output volume 0 silences everything
      {1.0f, 7.0f, 1.0f, 1.0f, 1.0f},   // output volume above 1 is held at 1
  };
  mixer.SetClip(channel, Constant(26214, 48000));
  mixer.SetLoop(channel, LoopMode::Repeat);
  mixer.Play(channel);
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "volume " << c.channelVolume << ", output " << c.outputVolume);
    mixer.SetVolume(channel, c.channelVolume);
    mixer.SetOutputVolume(c.outputVolume);
    EXPECT_EQ(mixer.Volume(channel), c.heldChannel);
    EXPECT_EQ(mixer.OutputVolume(), c.heldOutput);
    const auto out = MixLeft(mixer, 64);
    EXPECT_FLOAT_EQ(out[0], c.share * Level(26214));
    EXPECT_FLOAT_EQ(out[63], c.share * Level(26214));
  }
}

TEST_F(MixerTest, OutputVolumeZeroSilencesOneShotsToo) {
  mixer.SetOutputVolume(0.0f);
  mixer.SetClip(channel, Constant(16000, 480));
  mixer.Play(channel);
  mixer.PlayOneShot(channel, Constant(16000, 480));
  EXPECT_EQ(SoundingFrames(mixer, 480), 0u);
  EXPECT_FALSE(mixer.FirstSoundFrame(channel).has_value()) << "no sample reached the output";
}

// Each row: a pitch and clip rate, and how many output frames a 4,800-frame clip lasts.
struct PitchCase {
  float pitch;
  int clipRate;
  size_t frames;
};

TEST_F(MixerTest, PitchChangesHowLongAClipLasts) {
  const PitchCase cases[] = {
      {1.0f, 48000, 4800},   // pitch 1 plays the clip at its own speed
      {2.0f, 48000, 2400},   // pitch 2 plays twice as fast: the length halves
      {0.5f, 48000, 9600},   // pitch 0.5 plays half as fast: the length doubles
      {1.0f, 24000, 9600},   // a 24 kHz clip lasts as long as it should at 48 kHz
      {0.0f, 48000, 96000},  // pitch 0 is held at the lowest pitch, 0.05, so it still ends
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << ", clip at " << c.clipRate << " Hz");
    mixer.SetClip(channel, Constant(16000, 4800, c.clipRate));
    mixer.SetPitch(channel, c.pitch);
    mixer.Play(channel);
    EXPECT_EQ(SoundingFrames(mixer, 100000), c.frames);
    EXPECT_FALSE(mixer.IsPlaying(channel));
  }
}

TEST_F(MixerTest, SlowerPitchInterpolatesBetweenFrames) {
  mixer.SetClip(channel, Ramp(10));
  mixer.SetPitch(channel, 0.5f);
  mixer.Play(channel);
  const auto out = MixLeft(mixer, 4);
  EXPECT_FLOAT_EQ(out[0], Level(1));
  EXPECT_FLOAT_EQ(out[1], Level(1.5));
  EXPECT_FLOAT_EQ(out[2], Level(2));
  EXPECT_FLOAT_EQ(out[3], Level(2.5));
}

TEST_F(MixerTest, ReportsTheFrameOfTheFirstSoundAfterPlay) {
  std::vector<int16_t> lateStart(100, 0);
  lateStart.resize(200, 16000);  // 100 frames of silence, then sound
  mixer.SetClip(channel, MakeClip(lateStart));
  MixLeft(mixer, 800);
  mixer.Play(channel);
  EXPECT_FALSE(mixer.FirstSoundFrame(channel).has_value()) << "nothing mixed since the Play";
  MixLeft(mixer, 800);
  EXPECT_EQ(mixer.FirstSoundFrame(channel), std::optional<uint64_t>(900));
  EXPECT_EQ(mixer.FramesProduced(), 1600u);
}

TEST_F(MixerTest, AChannelIdOutlivesItsChannelHarmlessly) {
  mixer.DestroyChannel(channel);
  const ChannelId reused = mixer.CreateChannel();  // takes the same slot
  mixer.SetClip(reused, Constant(16000, 100));
  mixer.Play(channel);
  mixer.SetVolume(channel, 0.1f);
  EXPECT_FALSE(mixer.Exists(channel));
  EXPECT_FALSE(mixer.IsPlaying(reused));
  EXPECT_EQ(mixer.Volume(reused), 1.0f);
}

// ---- clip files ------------------------------------------------------------------------

class MixerClipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kestrel_mixer_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir;
};

void Put(std::vector<unsigned char>& out, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>((v >> (8 * k)) & 0xFF));
}
void Put(std::vector<unsigned char>& out, const char* tag) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(tag[k]));
}

// A WAV file built by hand, so that the decoder is checked against the format itself
// rather than against the writer it ships with.
std::vector<unsigned char> WavBytes(int tag, int bits, int channels, int rate,
                                    const std::vector<uint32_t>& raw) {
  std::vector<unsigned char> data;
  for (uint32_t v : raw) Put(data, v, bits / 8);
  std::vector<unsigned char> out;
  Put(out, "RIFF");
  Put(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + 6 + 8 + data.size()), 4);
  Put(out, "WAVE");
  Put(out, "LIST");  // a chunk the decoder must step over
  Put(out, 6, 4);
  Put(out, "INFO");
  Put(out, 0x7978, 2);
  Put(out, "fmt ");
  Put(out, 16, 4);
  Put(out, static_cast<uint32_t>(tag), 2);
  Put(out, static_cast<uint32_t>(channels), 2);
  Put(out, static_cast<uint32_t>(rate), 4);
  Put(out, static_cast<uint32_t>(rate * channels * bits / 8), 4);
  Put(out, static_cast<uint32_t>(channels * bits / 8), 2);
  Put(out, static_cast<uint32_t>(bits), 2);
  Put(out, "data");
  Put(out, static_cast<uint32_t>(data.size()), 4);
  for (unsigned char b : data) out.push_back(b);
  return out;
}

// The bytes with the 32-bit little-endian field at `at` set to `value`: a header that lies.
std::vector<unsigned char> WithField(std::vector<unsigned char> bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k)
    bytes[at + static_cast<size_t>(k)] = static_cast<unsigned char>(value >> (8 * k));
  return bytes;
}
// Where WavBytes puts the LIST chunk's size and the data chunk's size.
constexpr size_t kListSizeAt = 16;
constexpr size_t kDataSizeAt = 54;

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Each row: a sample layout, the raw samples written, and the 16-bit samples they decode to.
struct WavCase {
  const char* what;
  int tag, bits, channels, rate;
  std::vector<uint32_t> raw;
  std::vector<int16_t> decoded;
};

TEST_F(MixerClipFileTest, DecodesTheWavSampleFormats) {
  const WavCase cases[] = {
      {"16-bit mono at 22,050 Hz",
       1,
       16,
       1,
       22050,
       {0x0000, 0x4000, 0xC000, 0x7FFF},
       {0, 16384, -16384, 32767}},
      {"8-bit unsigned mono", 1, 8, 1, 8000, {128, 192, 0}, {0, 16384, -32768}},
      {"24-bit stereo, the loudest rounded without wrapping",
       1,
       24,
       2,
       48000,
       {0x400000, 0xC00000, 0x7FFFFF, 0x800000},
       {16384, -16384, 32767, -32768}},
      {"32-bit float stereo",
       3,
       32,
       2,
       44100,
       {FloatBits(0.25f), FloatBits(-0.75f)},
       {8192, -24575}},
      {"32-bit float at and beyond full scale, held without wrapping",
       3,
       32,
       2,
       48000,
       {FloatBits(1.0f), FloatBits(-1.0f), FloatBits(1.5f), FloatBits(-1.5f)},
       {32767, -32767, 32767, -32768}},
      {"four channels folded to mono", 1, 16, 4, 48000, {0x4000, 0x4000, 0x0000, 0x0000}, {8192}},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = LoadAudioClip(
        Write("clip.wav", WavBytes(c.tag, c.bits, c.channels, c.rate, c.raw)), "clip");
    ASSERT_TRUE(result.ok()) << result.problem();
    const ClipRef& clip = *result;
    EXPECT_EQ(clip->name, "clip");
    EXPECT_EQ(clip->sampleRate, c.rate);
    EXPECT_EQ(clip->channels, c.channels <= 2 ? c.channels : 1);
    EXPECT_EQ(clip->samples, c.decoded);
  }
}

// Each row: a clip file that cannot be used and the reason the log gives.
struct BadClipCase {
  const char* file;
  std::optional<std::vector<unsigned char>> bytes;  // none: the file is missing
  const char* reason;
};

TEST_F(MixerClipFileTest, AMissingOrGarbledClipLogsTheFileAndTheClipAndStaysSilent) {
  std::vector<unsigned char> cutShort = WavBytes(1, 16, 1, 48000, {1, 2, 3});
  cutShort.resize(40);  // ends inside the format chunk
  std::vector<unsigned char> oggHeaderOnly = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 9, 9, 9};
  std::vector<unsigned char> junkFirst = WavBytes(1, 16, 1, 48000, {1, 2});
  for (int k = 0; k < 2000; ++k) {
    const unsigned char empty[] = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    junkFirst.insert(junkFirst.begin() + 12, std::begin(empty), std::end(empty));
  }
  const BadClipCase cases[] = {
      {"missing.wav", std::nullopt, "file not found"},
      {"missing.ogg", std::nullopt, "file not found"},
      {"noise.wav", std::vector<unsigned char>{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'J', 'U', 'N', 'K'},
       "not a WAVE file"},
      {"cut.wav", cutShort, "format chunk too short"},
      {"text.ogg", std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'},
       "neither a WAV nor an Ogg Vorbis file"},
      {"garbled.ogg", oggHeaderOnly, "not an Ogg Vorbis stream"},
      {"adpcm.wav", WavBytes(2, 16, 1, 48000, {1, 2}),
       "unsupported sample format (tag 2, 16 bits)"},
      {"data-lies.wav", WithField(WavBytes(1, 16, 1, 48000, {1, 2, 3}), kDataSizeAt, 1000),
       "the \"data\" chunk claims 1000 bytes, more than the 6 left in the file"},
      {"list-lies.wav", WithField(WavBytes(1, 16, 1, 48000, {1, 2, 3}), kListSizeAt, 0xFFFFFFFF),
       "the \"LIST\" chunk claims 4294967295 bytes, more than the 44 left in the file"},
      {"junk.wav", junkFirst, "more than 1024 chunks before the samples"},
      {"no-channels.wav", WavBytes(1, 16, 0, 48000, {1, 2}), "the format gives no channels"},
      {"no-rate.wav", WavBytes(1, 16, 1, 0, {1, 2}), "the format gives no sample rate"},
      {"crowd.wav", WavBytes(1, 16, 300, 48000, std::vector<uint32_t>(300, 1)),
       "the format gives 300 channels, over the limit of 8"},
      {"ultrasonic.wav", WavBytes(1, 16, 1, 5'000'000, {1, 2}),
       "the format gives a sample rate of 5000000 Hz, over the limit of 192000 Hz"},
  };
  for (const BadClipCase& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = c.bytes ? Write(c.file, *c.bytes) : dir / c.file;
    ScopedLogCapture log;
    auto result = LoadAudioClip(path, "pop");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.problem(), c.reason);
    EXPECT_TRUE(log.sink().Contains(
        LogLevel::Error, "Audio clip pop: cannot load " + path.string() + ": " + c.reason))
        << (log.sink().Lines().empty() ? "(nothing logged)" : log.sink().Lines().back().text);
    // What the app's clip records then hold.
    const ClipRef clip = std::move(result).value_or(SilentClip("pop"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "pop");

    Mixer mixer;
    const ChannelId channel = mixer.CreateChannel();
    mixer.SetClip(channel, clip);
    mixer.Play(channel);
    mixer.PlayOneShot(channel, clip);
    EXPECT_EQ(SoundingFrames(mixer, 480), 0u);
    EXPECT_FALSE(mixer.IsPlaying(channel));
  }
}

// The data chunk's header claims `frames` of 16-bit mono at `rate`; the file is sparse, so
// that an hour of sound costs the test no disk.
std::filesystem::path LongWav(const std::filesystem::path& file, int rate, uint64_t frames) {
  const std::vector<unsigned char> header =
      WithField(WavBytes(1, 16, 1, rate, {}), kDataSizeAt, static_cast<uint32_t>(frames * 2));
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(header.data()),
             static_cast<std::streamsize>(header.size()));
  std::filesystem::resize_file(file, header.size() + frames * 2);
  return file;
}

TEST_F(MixerClipFileTest, AClipLastsAtMostTenMinutesToldFromItsHeaderBeforeItIsRead) {
  const auto limit = LongWav(dir / "limit.wav", 8000, 10 * 60 * 8000);
  const auto result = LoadAudioClip(limit, "music1");
  ASSERT_TRUE(result.ok()) << result.problem();
  EXPECT_EQ((*result)->frameCount(), 10u * 60 * 8000) << "ten minutes are taken whole";

  struct Case {
    const char* what;
    std::filesystem::path file;
    const char* reason;
  };
  const Case cases[] = {
      {"a frame over ten minutes", LongWav(dir / "over.wav", 8000, 10 * 60 * 8000 + 1),
       "the sound lasts 601 s, over the limit of 10 minutes"},
      // 3 GB of 16-bit mono at 48 kHz: refused before a byte of it is read.
      {"a 3 GB file", LongWav(dir / "huge.wav", 48000, 1'500'000'000),
       "the sound lasts 31250 s, over the limit of 10 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLogCapture log;
    const auto refused = LoadAudioClip(c.file, "music1");
    EXPECT_EQ(refused.problem(), c.reason);
    EXPECT_TRUE(log.sink().Contains(
        LogLevel::Error, "Audio clip music1: cannot load " + c.file.string() + ": " + c.reason));
  }
}

TEST_F(MixerClipFileTest, AFifoOrAFolderWhereAClipShouldBeIsRefusedWithoutWaiting) {
  const auto fifo = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir / "folder.ogg";
  std::filesystem::create_directory(folder);
  for (const auto& file : {fifo, folder}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(LoadAudioClip(file, "pop").problem(), "not a regular file");
  }
}

// Chunks of odd size are followed by a pad byte; some writers leave it out, and the clip
// is read either way.
TEST_F(MixerClipFileTest, AnOddChunkIsSteppedOverWithOrWithoutItsPadByte) {
  std::vector<unsigned char> padded = WavBytes(1, 16, 1, 8000, {0x0102, 0x0304});
  // The LIST chunk becomes 5 bytes and its sixth byte the pad.
  padded = WithField(padded, kListSizeAt, 5);
  std::vector<unsigned char> unpadded = padded;
  unpadded.erase(unpadded.begin() + 20 + 5);
  for (const auto& [name, bytes] :
       {std::pair{"padded.wav", padded}, std::pair{"unpadded.wav", unpadded}}) {
    SCOPED_TRACE(name);
    const auto result = LoadAudioClip(Write(name, bytes), "pop");
    ASSERT_TRUE(result.ok()) << result.problem();
    EXPECT_EQ((*result)->samples, (std::vector<int16_t>{0x0102, 0x0304}));
  }
}

TEST_F(MixerClipFileTest, AnOggStreamThatLiesAboutItselfIsRefusedAndNothingThrows) {
  if (!test_ogg::HaveOggenc()) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
  // Ten seconds at 8 kHz: 9 KB in four pages, the last two of sound, so that the last
  // page's claim is the stream's length.
  const std::vector<unsigned char> ogg = test_ogg::EncodeOgg(dir, 8000, 80000);
  ASSERT_FALSE(ogg.empty());
  auto claiming = [&ogg](uint64_t frames) {
    std::vector<unsigned char> lie = ogg;
    test_ogg::SetLastGranule(lie, frames);
    return lie;
  };
  auto identified = [&ogg](uint8_t channels, uint32_t rate) {
    std::vector<unsigned char> lie = ogg;
    test_ogg::SetIdentification(lie, channels, rate);
    return lie;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string reason;  // empty: it decodes
  };
  const Case cases[] = {
      {"the stream as encoded", ogg, ""},
      {"a claim within ten minutes, far beyond the file", claiming(10 * 60 * 8000), ""},
      {"a claim of 2^62 frames", claiming(uint64_t{1} << 62),
       "the sound lasts 576460752303424 s, over the limit of 10 minutes"},
      {"a claim of 2^40 frames", claiming(uint64_t{1} << 40),
       "the sound lasts 137438954 s, over the limit of 10 minutes"},
      {"no channels", identified(0, 8000), "not an Ogg Vorbis stream"},
      {"no rate", identified(1, 0), "not an Ogg Vorbis stream"},
      {"200 channels", identified(200, 8000), "the format gives 200 channels, over the limit of 8"},
      {"an absurd rate", identified(1, 0x7FFFFFFF),
       "the format gives a sample rate of 2147483647 Hz, over the limit of 192000 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = Write("clip.ogg", c.bytes);
    Result<ClipRef> result = Problem{"not loaded"};
    EXPECT_NO_THROW(result = ReadAudioClip(path, "music1"));
    if (c.reason.empty()) {
      ASSERT_TRUE(result.ok()) << result.problem();
      EXPECT_EQ((*result)->sampleRate, 8000);
      // A claimed end beyond the sound does not cut the last packet short (2048 frames).
      EXPECT_NEAR(static_cast<double>((*result)->frameCount()), 80000.0, 2048.0);
    } else {
      EXPECT_EQ(result.problem(), c.reason);
    }
  }
}

TEST_F(MixerClipFileTest, DecodesAnOggVorbisFileEncodedHere) {
  if (std::system("command -v oggenc >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "oggenc (vorbis-tools) is not installed: no Ogg file to decode";
  }
  // Half a second of a 440 Hz sine at half scale, 16-bit mono at 44.1 kHz.
  std::vector<uint32_t> raw;
  for (int k = 0; k < 22050; ++k) {
    const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * k / 44100.0);
    raw.push_back(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))));
  }
  const auto wav = Write("sine.wav", WavBytes(1, 16, 1, 44100, raw));
  const auto ogg = dir / "sine.ogg";
  const std::string command =
      "oggenc -Q -o '" + ogg.string() + "' '" + wav.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const auto result = LoadAudioClip(ogg, "music1");
  ASSERT_TRUE(result.ok()) << result.problem();
  const ClipRef& clip = *result;
  EXPECT_EQ(clip->sampleRate, 44100);
  EXPECT_EQ(clip->channels, 1);
  EXPECT_EQ(clip->frameCount(), 22050u);
  double sumSquares = 0.0;
  for (int16_t s : clip->samples) sumSquares += std::pow(s / double{AudioClip::kFullScale}, 2);
  const double rms = std::sqrt(sumSquares / static_cast<double>(clip->samples.size()));
  EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02) << "the sine comes back at its level";
}

TEST_F(MixerClipFileTest, TheWavWriterWritesWhatTheMixerProducedFrameByFrame) {
  Mixer mixer;
  const ChannelId channel = mixer.CreateChannel();
  mixer.SetClip(channel, MakeClip({16384, -8192, 4096, 32767}, 2));
  mixer.SetLoop(channel, LoopMode::Repeat);
  mixer.SetPitch(channel, 0.75f);
  mixer.Play(channel);

  WavWriter writer;
  const auto path = dir / "tour.wav";
  ASSERT_TRUE(writer.Open(path)) << "the file can be made";
  HeadlessAudio audio(mixer, &writer);
  size_t mixed = 0;
  for (int frame = 0; frame < 30; ++frame)
    mixed += audio.RunFrame(1.0 / 144.0);  // 333⅓ frames each
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(mixed, 10000u) << "30 frames of 1/144 s are exactly 10,000 sound frames";

  // The same channel mixed again in one go is what the file must hold.
  Mixer again;
  const ChannelId same = again.CreateChannel();
  again.SetClip(same, mixer.Clip(channel));
  again.SetLoop(same, LoopMode::Repeat);
  again.SetPitch(same, 0.75f);
  again.Play(same);
  std::vector<float> expected(2 * 10000);
  again.Render(expected);

  // The file holds floats; a clip read back holds each as its nearest 16-bit sample.
  std::vector<int16_t> expectedSamples;
  for (float s : expected) expectedSamples.push_back(ClipSampleOf(s));
  const auto read = LoadAudioClip(path, "tour");
  ASSERT_TRUE(read.ok()) << read.problem();
  EXPECT_EQ((*read)->sampleRate, 48000);
  EXPECT_EQ((*read)->channels, 2);
  EXPECT_EQ((*read)->samples, expectedSamples);
}

TEST_F(MixerClipFileTest, TheWavWriterReportsAFileItCannotCreate) {
  WavWriter writer;
  const auto opened = writer.Open(dir / "no_such_dir" / "out.wav");
  EXPECT_FALSE(opened);
  EXPECT_NE(opened.problem(), "");
  EXPECT_FALSE(writer.IsOpen());
  const auto written = writer.Write(std::vector<float>(2, 0.0f));
  EXPECT_FALSE(written);
  EXPECT_NE(written.problem(), "");
}

// ---- between the threads ---------------------------------------------------------------

constexpr auto kThreadTestLimit = std::chrono::seconds(20);

TEST(MixerCommandQueueTest, HandsCommandsOverInOrderAcrossThreads) {
  constexpr uint64_t kCommands = 300000;  // many times the ring's capacity, so it wraps
  MixerCommandQueue queue;
  const auto deadline = std::chrono::steady_clock::now() + kThreadTestLimit;
  std::atomic<bool> late{false};

  std::thread producer([&] {
    for (uint64_t n = 1; n <= kCommands && !late; ++n) {
      MixerCommand c;
      c.play = n;
      while (!queue.TryPush(c)) {
        if (std::chrono::steady_clock::now() > deadline) late = true;
        if (late) return;
        std::this_thread::yield();
      }
    }
  });
  uint64_t received = 0;
  uint64_t outOfOrder = 0;
  while (received < kCommands && !late) {
    MixerCommand c;
    if (queue.TryPop(c)) {
      outOfOrder += c.play != received + 1 ? 1 : 0;
      ++received;
    } else if (std::chrono::steady_clock::now() > deadline) {
      late = true;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  ASSERT_FALSE(late) << "gave up after " << received << " commands";
  EXPECT_EQ(received, kCommands);
  EXPECT_EQ(outOfOrder, 0u);
  MixerCommand extra;
  EXPECT_FALSE(queue.TryPop(extra)) << "nothing is handed over twice";
}

// The frame loop on one thread, the audio callback on another: a burst of volume changes
// larger than the queue, then a Play, arrive in order, so the sound starts at the last
// volume sent.
TEST(MixerCommandQueueTest, TheAudioThreadAppliesTheFrameLoopsCommandsInOrder) {
  Mixer mixer;
  const ChannelId channel = mixer.CreateChannel();
  mixer.SetClip(channel, Constant(16000, 48000));
  const auto deadline = std::chrono::steady_clock::now() + kThreadTestLimit;
  std::atomic<bool> done{false};
  std::atomic<bool> late{false};
  std::optional<float> firstSound;

  std::thread audio([&] {
    std::vector<float> buffer(2 * 256);
    while (!done && !late) {
      MixInto(buffer, mixer.State());
      if (!firstSound && buffer[0] != 0.0f) firstSound = buffer[0];
      if (std::chrono::steady_clock::now() > deadline) late = true;
    }
  });
  for (int k = 1; k <= 3 * static_cast<int>(MixerCommandQueue::kCapacity); ++k) {
    mixer.SetVolume(channel, static_cast<float>(k % 97) / 97.0f);
  }
  mixer.SetVolume(channel, 0.25f);
  mixer.Play(channel);
  while (!mixer.Flush() && !late) std::this_thread::yield();
  while (!mixer.FirstSoundFrame(channel) && !late) std::this_thread::yield();
  done = true;
  audio.join();

  ASSERT_FALSE(late) << "the audio thread did not start the sound in time";
  ASSERT_TRUE(firstSound.has_value());
  EXPECT_FLOAT_EQ(*firstSound, 0.25f * Level(16000));
}

}  // namespace
}  // namespace kestrel::platform
