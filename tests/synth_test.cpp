// The sound synthesizer: every track is a seamless loop of whole bars, at least 30 s long,
// below -1 dBFS, rendered identically twice and unlike the others; the interface sounds
// are short, audible and start and end silent; the WAV files it writes are well-formed.
#include "synth/Synth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::synth {
namespace {

namespace fs = std::filesystem;

// Decibels to amplitude: 10^(-1/20) is about 0.891, where full scale is 1.0.
const float kMinusOneDbfs = static_cast<float>(std::pow(10.0, -1.0 / 20.0));

// Each track renders once per test process.
const StereoSamples& Track(int number) {
  // Kept for the whole process, as rendering is repeated by many tests otherwise. A std::map never
  // moves its elements, so references handed out earlier stay valid while further tracks are
  // added.
  static std::map<int, StereoSamples> rendered;
  auto found = rendered.find(number);
  if (found == rendered.end()) found = rendered.emplace(number, RenderTrack(number)).first;
  return found->second;
}

// Looks at both channels together, and gives 0 for an empty list.
float PeakOf(const StereoSamples& samples) {
  float peak = 0;
  for (const float sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}

// Takes its range in frames and averages over both channels. The range must lie within the samples
// and `frames` must not be 0, or the division has no meaning.
double RmsOf(const StereoSamples& samples, std::size_t firstFrame, std::size_t frames) {
  double power = 0;
  // Samples are interleaved left and right, so frame n sits at 2n and 2n + 1: first frame 10 with
  // 5 frames reads indices 20 to 29.
  for (std::size_t i = 2 * firstFrame; i < 2 * (firstFrame + frames); ++i) {
    power += static_cast<double>(samples[i]) * samples[i];
  }
  return std::sqrt(power / static_cast<double>(2 * frames));
}

// The parameter is the track number, counted from 1.
class SynthTrack : public testing::TestWithParam<int> {};

TEST_P(SynthTrack, IsAWholeNumberOfBarsOfAtLeastThirtySeconds) {
  const std::optional<TrackInfo> info = TrackInfoOf(GetParam());
  ASSERT_TRUE(info.has_value());
  // A beat that is not a whole number of frames would make the loop drift.
  EXPECT_EQ(kSampleRate * 60 % info->beatsPerMinute, 0);
  const StereoSamples& samples = Track(GetParam());
  ASSERT_EQ(samples.size() % kChannels, 0U);
  const std::size_t frames = samples.size() / kChannels;
  const auto framesPerBar = static_cast<std::size_t>(info->FramesPerBeat() * info->beatsPerBar);
  // The remainder is checked as well as the quotient, because integer division alone would hide a
  // partial bar at the end.
  EXPECT_EQ(frames % framesPerBar, 0U);
  EXPECT_EQ(frames / framesPerBar, static_cast<std::size_t>(info->bars));
  EXPECT_GE(frames, static_cast<std::size_t>(30 * kSampleRate));
}

TEST_P(SynthTrack, LoopsWithoutASeam) {
  const StereoSamples& samples = Track(GetParam());
  const std::size_t frames = samples.size() / kChannels;
  // More than two seconds keeps the half seconds measured at both ends apart and gives the step
  // statistics something to work on.
  ASSERT_GT(frames, 2U * kSampleRate);
  for (int channel = 0; channel < kChannels; ++channel) {
    std::vector<float> steps;
    steps.reserve(frames);
    for (std::size_t i = 1; i < frames; ++i) {
      steps.push_back(std::abs(samples[i * 2 + channel] - samples[(i - 1) * 2 + channel]));
    }
    std::sort(steps.begin(), steps.end());
    // The 99th percentile of the steps between neighbouring frames: with 1000 steps it is index
    // 990 of the sorted list. Measuring against the track's own steps lets a bright track jump
    // further at the loop than a soft one.
    const float typicalLargeStep = steps[steps.size() * 99 / 100];
    // The jump heard when playback wraps from the last frame to the first.
    const float loopStep = std::abs(samples[channel] - samples[(frames - 1) * 2 + channel]);
    EXPECT_LE(loopStep, typicalLargeStep) << "channel " << channel;
  }
  // Nothing fades at the loop point: the half seconds on both sides of it are as present
  // as the track as a whole.
  const double whole = RmsOf(samples, 0, frames);
  const std::size_t half = kSampleRate / 2;
  // A quarter of the track's RMS is about 12 dB below it, which leaves room for a quiet passage
  // but not for a fade.
  EXPECT_GT(RmsOf(samples, 0, half), 0.25 * whole);
  EXPECT_GT(RmsOf(samples, frames - half, half), 0.25 * whole);
}

TEST_P(SynthTrack, StaysBelowMinusOneDbfsAndIsNotSilent) {
  const StereoSamples& samples = Track(GetParam());
  EXPECT_LT(PeakOf(samples), kMinusOneDbfs);
  EXPECT_GT(PeakOf(samples), 0.1F);
  // Every second has something playing.
  for (std::size_t second = 0; second + 1 < samples.size() / 2 / kSampleRate; ++second) {
    EXPECT_GT(RmsOf(samples, second * kSampleRate, kSampleRate), 0.01) << "second " << second;
  }
}

TEST_P(SynthTrack, RendersIdenticallyTwice) {
  // Track() keeps its own rendering, so this compares two separate ones, sample for sample and
  // without tolerance.
  EXPECT_TRUE(RenderTrack(GetParam()) == Track(GetParam()));
}

// Range leaves out its end, hence the + 1 to include the last track.
INSTANTIATE_TEST_SUITE_P(Synth, SynthTrack, testing::Range(1, kTrackCount + 1),
                         [](const testing::TestParamInfo<int>& track) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits and underscores, as GoogleTest requires.
                           return TrackName(track.param);
                         });

TEST(SynthTracks, DifferInKeyTempoAndSoundAndMatchInLoudness) {
  // Duplicates collapse in a set, so a size equal to kTrackCount means that no two tracks share a
  // key; the tempos work the same way.
  std::set<std::string_view> keys;
  std::set<int> tempos;
  std::vector<double> rmsDb;
  for (int number = 1; number <= kTrackCount; ++number) {
    keys.insert(TrackInfoOf(number)->key);
    tempos.insert(TrackInfoOf(number)->beatsPerMinute);
    const StereoSamples& samples = Track(number);
    rmsDb.push_back(20.0 * std::log10(RmsOf(samples, 0, samples.size() / 2)));
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kTrackCount));
  EXPECT_EQ(tempos.size(), static_cast<std::size_t>(kTrackCount));
  const auto [quietest, loudest] = std::minmax_element(rmsDb.begin(), rmsDb.end());
  // 6 dB is about a factor of two in amplitude between the loudest and the quietest track.
  EXPECT_LT(*loudest - *quietest, 6.0);
  // The sounds themselves: the first 20 s of any two tracks barely correlate.
  const std::size_t frames = 20 * kSampleRate;
  for (int a = 1; a <= kTrackCount; ++a) {
    // Starting at a + 1 takes each pair once and never compares a track with itself.
    for (int b = a + 1; b <= kTrackCount; ++b) {
      double ab = 0, aa = 0, bb = 0;
      for (std::size_t i = 0; i < 2 * frames; ++i) {
        const double x = Track(a)[i], y = Track(b)[i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
      }
      // The normalised correlation runs from 0 for unrelated signals to 1 for the same signal.
      // Dividing by both energies cancels loudness, and the absolute value makes an inverted copy
      // count as alike too.
      EXPECT_LT(std::abs(ab) / std::sqrt(aa * bb), 0.3) << TrackName(a) << " and " << TrackName(b);
    }
  }
}

TEST(SynthTracks, NumbersWithoutATrackGiveNothing) {
  for (const int number : {0, -1, kTrackCount + 1}) {
    EXPECT_FALSE(TrackInfoOf(number).has_value()) << number;
    EXPECT_TRUE(RenderTrack(number).empty()) << number;
  }
}

struct EffectCase {
  Effect effect;
  const char* name;
  // Both bounds are inclusive.
  double shortestSeconds, longestSeconds;
};

TEST(SynthEffects, AreShortAudibleDecayingAndStartAndEndSilent) {
  const EffectCase cases[] = {
      {Effect::Pop, "pop", 0.09, 0.15},
      {Effect::Tick, "tick", 0.025, 0.055},
      {Effect::ClockSet, "clockset", 0.2, 0.3},
  };
  for (const EffectCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EffectName(row.effect), row.name);
    const StereoSamples samples = RenderEffect(row.effect);
    ASSERT_EQ(samples.size() % kChannels, 0U);
    const std::size_t frames = samples.size() / kChannels;
    const double seconds = static_cast<double>(frames) / kSampleRate;
    EXPECT_GE(seconds, row.shortestSeconds);
    EXPECT_LE(seconds, row.longestSeconds);
    EXPECT_GT(PeakOf(samples), 0.1F);
    EXPECT_LT(PeakOf(samples), kMinusOneDbfs);
    // No click at either end, and the sound dies away rather than stopping.
    EXPECT_LT(std::abs(samples.front()), 0.01F);
    // front() is the first frame's left sample and back() the last frame's right one.
    EXPECT_LT(std::abs(samples.back()), 0.01F);
    // With an odd number of frames the halves round down and the very last frame is left out.
    EXPECT_GT(RmsOf(samples, 0, frames / 2), RmsOf(samples, frames / 2, frames / 2));
    EXPECT_TRUE(RenderEffect(row.effect) == samples);
  }
}

// Starts at the highest byte and shifts down to the lowest: 80 BB 00 00 gives 0x0000BB80, which is
// 48000. at() throws if the file is too short.
std::uint32_t ReadLittle(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int b = count - 1; b >= 0; --b) value = (value << 8) | bytes.at(at + b);
  return value;
}

// Reads a four-character chunk tag. It does not check the length, so the caller makes sure that at
// + 4 lies within the bytes.
std::string ReadText(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

TEST(SynthWav, HeaderDescribesSixteenBitStereoPcmAt48kHzAndSamplesAreClamped) {
  // Three stereo frames; the last two values lie outside -1 to 1 to show the clamping.
  const StereoSamples samples{0.0F, 0.5F, -0.5F, 1.0F, 2.0F, -3.0F};
  const std::vector<std::uint8_t> file = EncodeWav(samples);
  // A 44-byte header, then six samples of two bytes. The later reads rely on this size, so a
  // mismatch ends the test.
  ASSERT_EQ(file.size(), 44U + 12U);
  EXPECT_EQ(ReadText(file, 0), "RIFF");
  // The RIFF size leaves out the tag and the size field itself: 56 - 8 = 48.
  EXPECT_EQ(ReadLittle(file, 4, 4), file.size() - 8);
  EXPECT_EQ(ReadText(file, 8), "WAVE");
  EXPECT_EQ(ReadText(file, 12), "fmt ");
  EXPECT_EQ(ReadLittle(file, 16, 4), 16U);
  EXPECT_EQ(ReadLittle(file, 20, 2), 1U);  // PCM
  EXPECT_EQ(ReadLittle(file, 22, 2), 2U);
  EXPECT_EQ(ReadLittle(file, 24, 4), 48000U);
  // Bytes per second: 48000 frames of two channels with two bytes each. The 4 below is the size of
  // one such frame.
  EXPECT_EQ(ReadLittle(file, 28, 4), 48000U * 4U);
  EXPECT_EQ(ReadLittle(file, 32, 2), 4U);
  EXPECT_EQ(ReadLittle(file, 34, 2), 16U);
  EXPECT_EQ(ReadText(file, 36), "data");
  EXPECT_EQ(ReadLittle(file, 40, 4), 12U);
  // The scale is 32767 on both sides, so -3.0 clamps to -32767 and not to -32768. 0.5 gives
  // 16383.5, which rounds away from zero to 16384.
  const std::int16_t expected[] = {0, 16384, -16384, 32767, 32767, -32767};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // ReadLittle gives an unsigned value; the cast brings back the sign, so 0xC000 reads as
    // -16384.
    EXPECT_EQ(static_cast<std::int16_t>(ReadLittle(file, 44 + 2 * i, 2)), expected[i]) << i;
  }
}

class SynthWavFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("kestrel_synth_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SynthWavFile, WritesTheEncodedBytesAndLeavesNoTemporaryFile) {
  const StereoSamples samples = RenderEffect(Effect::Tick);
  const fs::path path = folder_ / "tick.wav";
  EXPECT_EQ(WriteWav(path, samples), std::nullopt);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
  EXPECT_TRUE(written == EncodeWav(samples));
  // Counts everything in the folder; one entry means tick.wav is alone there.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(SynthWavFile, AMissingFolderIsAnErrorNamingTheFile) {
  const fs::path path = folder_ / "missing" / "pop.wav";
  const std::optional<std::string> error = WriteWav(path, RenderEffect(Effect::Pop));
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(path.string()), std::string::npos) << *error;
  // The missing parent folder must not be created on the way to the error.
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kestrel::synth
