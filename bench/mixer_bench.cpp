// The mixer's goals: 16 playing channels with pitch mixed at 48 kHz stereo at least 200
// times faster than real time on one core, and an audio device buffer of at most 1,024
// frames at 48 kHz (the output latency the device adds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "platform/audio/AudioClipLoader.h"
#include "platform/audio/Mixer.h"
#include "platform/backends/sdl/SdlAudio.h"

namespace kestrel::bench {
namespace {

using platform::kMixerSampleRate;

constexpr int kChannels = 16;
constexpr size_t kBufferFrames = 1024;  // one device buffer per iteration
constexpr double kRealTimeGoal = 200.0;

// Two seconds of a chord, each channel its own notes; mono and stereo by turns.
platform::ClipRef Tone(int index) {
  auto clip = std::make_shared<platform::AudioClip>();
  clip->name = "tone" + std::to_string(index);
  // Channels 0, 3, 6, 9, 12 and 15 get 44.1 kHz clips, so they need rate conversion on top of
  // their pitch. Together with the next line, any six neighbouring indexes cover all four pairs of
  // rate and channel count.
  clip->sampleRate = index % 3 == 0 ? 44100 : kMixerSampleRate;
  clip->channels = index % 2 == 0 ? 1 : 2;
  const size_t frames = 2 * static_cast<size_t>(clip->sampleRate);
  // One semitone per index from 110 Hz: index 12 gives 220 Hz, index 15 about 262 Hz.
  const double hz = 110.0 * std::pow(2.0, index / 12.0);
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / clip->sampleRate;
    // The second partial lies at 1.5 times the first. The sum stays within 0.05 * 1.5 = 0.075,
    // which leaves headroom for sixteen voices added together.
    const double v = 0.05 * (std::sin(2 * std::numbers::pi * hz * t) +
                             0.5 * std::sin(3 * std::numbers::pi * hz * t));
    for (int c = 0; c < clip->channels; ++c) clip->samples.push_back(platform::ClipSampleOf(v));
  }
  return clip;
}

void MixSixteenChannels(benchmark::State& state) {
  platform::Mixer mixer;
  for (int k = 0; k < kChannels; ++k) {
    const platform::ChannelId channel = mixer.CreateChannel();
    mixer.SetClip(channel, Tone(k));
    // A buffer lasts about 21.3 ms, so a two-second clip at pitch 1 would run out after some 94
    // iterations, and the rest would time silence.
    mixer.SetLoop(channel, platform::LoopMode::Repeat);
    // The range is 0.80 to 1.25; channels 6 and 7 step over 1 with 0.98 and 1.01.
    mixer.SetPitch(channel, 0.8f + 0.03f * static_cast<float>(k));  // never exactly 1
    mixer.SetVolume(channel, 0.9f);
    mixer.Play(channel);
  }
  std::vector<float> buffer(kBufferFrames * 2);
  for (auto _ : state) {
    platform::MixInto(buffer, mixer.State());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  // Looks at the last iteration's buffer alone. One nonzero sample passes, so this catches total
  // silence, not a single missing channel.
  size_t sounding = 0;
  for (float s : buffer) sounding += s != 0.0f ? 1 : 0;
  if (sounding == 0) state.SkipWithError("the channels mixed to silence");
  state.counters["frames"] = kBufferFrames;
}
BENCHMARK(MixSixteenChannels)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Counters hold only numbers, so the driver's name and the fallback flag reach the summary through
// these globals.
std::string g_deviceDriver;
bool g_dummyDriver = false;

void MixerDeviceBuffer(benchmark::State& state) {
  // Declared before the device, so it is destroyed after it.
  platform::Mixer mixer;
  auto device = platform::SdlAudio::Open(mixer);
  if (!device) {
    // No real device here (a server): SDL's dummy driver still shows the buffer it gives.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    device = platform::SdlAudio::Open(mixer);
    g_dummyDriver = true;
  }
  if (!device) {
    state.SkipWithError("no audio device, not even SDL's dummy driver");
    return;
  }
  g_deviceDriver = device->DriverName();
  // The result is the counter below, not the time, so one iteration is enough.
  for (auto _ : state) benchmark::DoNotOptimize(device->BufferFrames());
  state.counters["buffer_frames"] = device->BufferFrames();
}
BENCHMARK(MixerDeviceBuffer)->Iterations(1)->UseRealTime();

void PrintMixerSummary(const Timings& timings) {
  if (const auto seconds = timings.Seconds("MixSixteenChannels")) {
    // Audio time per buffer over mixing time: 1,024 frames last 21.33 ms, so the goal of 200
    // allows about 107 µs per iteration.
    const double factor = (static_cast<double>(kBufferFrames) / kMixerSampleRate) / *seconds;
    std::printf(
        "Mixing %d channels with pitch at 48 kHz stereo: %.0f times faster than real time "
        "on one core (goal: at least %.0f: %s)\n",
        kChannels, factor, kRealTimeGoal, Verdict(factor >= kRealTimeGoal));
  } else {
    std::printf("Mixing %d channels: not measured (MixSixteenChannels did not run)\n", kChannels);
  }
  // The counter is set only once a device has opened, so g_deviceDriver is filled in whenever this
  // branch runs.
  if (const auto frames = timings.Counter("MixerDeviceBuffer", "buffer_frames")) {
    std::printf(
        "Audio device buffer: %.0f frames at 48 kHz = %.1f ms, driver \"%s\"%s "
        "(goal: at most %d frames: %s)\n",
        *frames, *frames * 1000.0 / kMixerSampleRate, g_deviceDriver.c_str(),
        g_dummyDriver ? ", SDL's dummy driver: no real device here" : "",
        platform::kMaxDeviceBufferFrames, Verdict(*frames <= platform::kMaxDeviceBufferFrames));
  } else {
    std::printf(
        "Audio device buffer: not measured (MixerDeviceBuffer did not run or found no device)\n");
  }
}
// Initialising this constant registers the summary before main starts.
const bool kMixerSummary = AddSummary("6 mixer", PrintMixerSummary);

}  // namespace
}  // namespace kestrel::bench
