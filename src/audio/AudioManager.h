// The audio manager: the one place where the app makes sound. It owns one mixer channel
// per named clip of the configuration's lists and plays, stops and fades them by name;
// it also carries the user's sound switch, which silences the whole app through the
// mixer's output volume and says so with a toast. It never stores the sound switch and
// never throws: a name it does not know is logged and ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioRequests.h"
#include "model/KestrelConfig.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/services/Assets.h"

namespace kestrel {

namespace platform {
class Image;
}  // namespace platform

class AudioManager : public platform::ComponentOf<AudioManager>, public AudioRequests {
 public:
  static constexpr std::string_view kTypeName = "AudioManager";
  static inline AudioManager* instance = nullptr;

  platform::Ref<platform::Image> SoundIcon;
  platform::SpriteRef sound_on;
  platform::SpriteRef sound_off;
  std::vector<AudioFileRef> audioFiles;
  std::vector<AudioFileRef> musicFiles;
  bool fadeOut = false;
  bool fadeIn = false;
  std::string fadeInUsedString;
  std::string fadeOutUsedString;
  bool mute = false;

  void Awake() override;
  void OnDestroy() override;

  void Play(const std::string& name) override;
  void Play(const platform::ClipRef& clip);
  void PlayRandomPitch(const std::string& name);
  void PlayMusic(const std::string& name) override;
  void StopMusic(const std::string& name) override;
  void StopAllMusic();
  void StopAllSounds();
  void FadeOut(const std::string& name, float duration) override;
  void FadeIn(const std::string& name, float targetVolume, float duration);
  void Mute();
  void MuteON();
  void MuteOFF();

  void Fields(platform::FieldVisitor& v) override;

 private:
  // The engine's mixer, or null when the app runs silently.
  platform::Mixer* mixer() const;
  bool Exists(platform::ChannelId id) const;
  float VolumeOf(platform::ChannelId id) const;
  void SetVolume(platform::ChannelId id, float volume);
  void PlayChannel(platform::ChannelId id);
  void StopChannel(platform::ChannelId id);

  platform::Routine PlayRoutine(std::string name);
  platform::Routine PlayRandomPitchRoutine(std::string name);
  platform::Routine PlayMusicRoutine(std::string name);
  platform::Routine StopMusicRoutine(std::string name);
  platform::Routine IFadeOut(std::string name, float duration);
  platform::Routine IFadeIn(std::string name, float targetVolume, float duration);

  // The channels this manager created, in creation order; destroyed with it.
  std::vector<platform::ChannelId> channels_;
};

}  // namespace kestrel
