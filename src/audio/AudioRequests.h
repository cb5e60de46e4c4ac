// What the rest of the app asks of the audio manager: sounds and music tracks by name.
// Callers go through the shared instance and skip their request while none exists.
#pragma once

#include <string>

namespace kestrel {

class AudioRequests {
 public:
  // The shared audio manager, or null while there is none.
  static inline AudioRequests* instance = nullptr;

  virtual ~AudioRequests() = default;
  virtual void Play(const std::string& name) = 0;
  virtual void PlayMusic(const std::string& name) = 0;
  virtual void StopMusic(const std::string& name) = 0;
  virtual void FadeOut(const std::string& name, float duration) = 0;
};

}  // namespace kestrel
