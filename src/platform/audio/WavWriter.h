// Writes what the mixer produced to a WAV file (32-bit float, 48 kHz stereo), for the
// `--audio-out` of headless runs, and paces a headless run's mixing by its fixed clock:
// each frame mixes exactly the sound frames that the frame's duration covers. Never used
// on the audio thread; a write failure is returned as the problem, never thrown.
// The sound goes to a temporary file beside the target that Close renames over it, so a
// capture that failed (a full disk) leaves no truncated WAV; a target that is a device or a
// pipe is written in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/Mixer.h"
#include "platform/core/Result.h"

namespace kestrel::platform {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();  // closes, completing the header
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // The folder must exist.
  Result<void> Open(const std::filesystem::path& file);
  // Interleaved stereo samples, left first.
  Result<void> Write(std::span<const float> stereo);
  // Writes the sizes into the header and puts the file in place: a complete WAV after
  // every Close that succeeds. The problem is the capture's first (a failed Write
  // included), also when asked again after the file was closed; the target is then left
  // as it was.
  Result<void> Close();

  bool IsOpen() const { return file_ != nullptr; }
  uint64_t FramesWritten() const { return frames_; }

 private:
  void Keep(Problem problem);

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  // Where the sound goes until Close; empty when the target is written in place.
  std::filesystem::path temporary_;
  uint64_t frames_ = 0;
  std::string problem_;
};

// Mixes a headless run's sound frame by frame. Without a writer, the sound is mixed and
// dropped, so that channels still start, end and report as they would on a device.
class HeadlessAudio {
 public:
  HeadlessAudio(Mixer& mixer, WavWriter* writer) : mixer_(mixer), writer_(writer) {}
  // Mixes the sound frames from the end of the previous frame to `seconds` later, rounded
  // so that the total never drifts from the run's time (1/60 s at 48 kHz is exactly 800).
  // Returns the frames mixed. A write failure is logged once and stops the writing.
  size_t RunFrame(double seconds);
  double SecondsRun() const { return seconds_; }

 private:
  Mixer& mixer_;
  WavWriter* writer_;
  double seconds_ = 0.0;
  uint64_t frames_ = 0;
  std::vector<float> buffer_;
};

}  // namespace kestrel::platform
