// The sound synthesizer: renders the app's interface sounds ("pop", "tick", "clockset") and
// its seven music tracks from code, so that nothing large is committed. Every render is a
// pure function of its arguments: fixed seeds, no clock, no input files, so the same binary
// always gives the same samples. It never reads anything and never writes anything but the
// WAV file it is asked for.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::synth {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;

// Interleaved stereo (left, right, left, ...), nominally within -1 to 1.
using StereoSamples = std::vector<float>;

enum class Effect { Pop, Tick, ClockSet };
inline constexpr std::array<Effect, 3> kEffects{Effect::Pop, Effect::Tick, Effect::ClockSet};

// "pop", "tick" or "clockset": the clip's asset name and the file's stem.
std::string_view EffectName(Effect effect);
StereoSamples RenderEffect(Effect effect);

inline constexpr int kTrackCount = 7;

struct TrackInfo {
  std::string_view key;        // "D major"
  std::string_view character;  // the instrument that leads it
  int beatsPerMinute = 0;
  int beatsPerBar = 0;
  int bars = 0;
  int FramesPerBeat() const { return kSampleRate * 60 / beatsPerMinute; }
  int Frames() const { return FramesPerBeat() * beatsPerBar * bars; }
};

// Tracks are numbered 1 to kTrackCount; nothing for any other number.
std::optional<TrackInfo> TrackInfoOf(int number);
// "music1" ... "music7".
std::string TrackName(int number);
// A seamless loop of exactly TrackInfoOf(number)->Frames() frames: the ringing of the last
// bar is already folded into the first, so the last frame flows into the first. Empty for
// a number without a track.
StereoSamples RenderTrack(int number);

struct Levels {
  double peakDbfs = 0;      // highest absolute sample
  double loudnessLufs = 0;  // K-weighted mean power over the whole clip, ungated
  double seconds = 0;
};
Levels MeasureLevels(const StereoSamples& samples);

// A complete 16-bit PCM WAV file at kSampleRate, stereo; samples beyond -1..1 are clamped.
std::vector<std::uint8_t> EncodeWav(const StereoSamples& samples);
// Writes through a temporary file renamed into place, so a failed run leaves no half file.
// Returns the error naming the file, or nothing when it was written.
[[nodiscard]] std::optional<std::string> WriteWav(const std::filesystem::path& path,
                                                  const StereoSamples& samples);

}  // namespace kestrel::synth
