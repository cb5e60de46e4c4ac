// The SDL2 audio device backend: opens the default output at 48 kHz stereo float with a
// buffer of at most 1024 frames, and its callback mixes straight from the mixer's state
// with MixInto. All SDL audio state lives in one struct in SdlAudio.cpp; this header never
// includes SDL. Headless runs open no device. No device at all is a warning, not an
// error: the app runs on silently, and that warning is the only line it prints (the sound
// library's own error messages are kept off standard error).
#pragma once

#include <memory>
#include <string>

#include "platform/audio/Mixer.h"

namespace kestrel::platform {

inline constexpr int kRequestedDeviceBufferFrames = 512;
inline constexpr int kMaxDeviceBufferFrames = 1024;

class SdlAudio {
 public:
  // The open device playing `mixer`, or null (with the warning "Audio: no audio device
  // (<reason>); running silently") when there is none. The mixer must outlive the device.
  static std::unique_ptr<SdlAudio> Open(Mixer& mixer);
  ~SdlAudio();  // stops the callback before anything else goes
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // The output latency the device buffer adds, in frames at 48 kHz.
  int BufferFrames() const;
  // The SDL driver in use ("pulseaudio", "alsa", "dummy", ...).
  std::string DriverName() const;

  struct Backend;

 private:
  explicit SdlAudio(std::unique_ptr<Backend> backend);
  std::unique_ptr<Backend> backend_;
};

}  // namespace kestrel::platform
