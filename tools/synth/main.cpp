// kestrel_synth: writes the app's generated sounds, pop.wav, tick.wav, clockset.wav and
// music1.wav to music7.wav, into the folder it is given, and prints each file's levels.
// It reads nothing, and the same binary always writes the same bytes: the clips render on
// threads of their own, but each render depends on nothing else and the files are written
// in a fixed order.
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "synth/Synth.h"

namespace {

bool Write(const std::filesystem::path& folder, const std::string& name,
           const kestrel::synth::StereoSamples& samples) {
  const std::filesystem::path path = folder / (name + ".wav");
  if (const auto error = kestrel::synth::WriteWav(path, samples)) {
    std::fprintf(stderr, "kestrel_synth: %s\n", error->c_str());
    return false;
  }
  const kestrel::synth::Levels levels = kestrel::synth::MeasureLevels(samples);
  std::printf("%-14s %7.3f s  peak %6.2f dBFS  loudness %6.2f LUFS\n", (name + ".wav").c_str(),
              levels.seconds, levels.peakDbfs, levels.loudnessLufs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrel_synth OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "kestrel_synth: cannot create %s: %s\n", folder.string().c_str(),
                 error.message().c_str());
    return 1;
  }
  std::vector<std::pair<std::string, std::future<kestrel::synth::StereoSamples>>> clips;
  for (const kestrel::synth::Effect effect : kestrel::synth::kEffects) {
    clips.emplace_back(std::string(kestrel::synth::EffectName(effect)),
                       std::async(std::launch::async, kestrel::synth::RenderEffect, effect));
  }
  for (int number = 1; number <= kestrel::synth::kTrackCount; ++number) {
    clips.emplace_back(kestrel::synth::TrackName(number),
                       std::async(std::launch::async, kestrel::synth::RenderTrack, number));
  }
  for (auto& [name, samples] : clips) {
    if (!Write(folder, name, samples.get())) return 1;
  }
  return 0;
}
