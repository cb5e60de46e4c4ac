/*
 * Plays the configuration's sounds and music by name, with one mixer channel for each record.
 * Awake takes the records from the application manager, which must therefore be awake first, and
 * writes each channel's id into its record. The calls by name start routines that find the record
 * at once and touch the channel a frame later; fades instead change the volume frame by frame. Two
 * flags, one for fading in and one for fading out, let a single fade of each kind run at a time.
 * Without a mixer the calls still run but make no sound.
 */
#include "audio/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/core/Fields.h"

#include "app/KestrelManager.h"
#include "app/PopMessage.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Localization.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::ChannelId;
using platform::Log;
using platform::NextFrame;
using platform::Routine;
using platform::WaitForSeconds;

namespace {

// The first record, in list order, with exactly that name.
AudioFileRef Find(const std::vector<AudioFileRef>& list, const std::string& name) {
  // Null records are passed over. When there is a mixer, Awake has set audioName to the clip's
  // asset name, so that is the name to ask for.
  for (const AudioFileRef& file : list) {
    if (file && file->audioName == name) return file;
  }
  return nullptr;
}

void LogNotFound(const std::string& name) {
  Log::Error("Sound name " + name + " not found!");
}

float RandomPitch() {
  static std::mt19937 random{std::random_device{}()};
  // Both ends included: the distribution's upper bound is open.
  std::uniform_real_distribution<float> pitch(0.9f, std::nextafter(1.1f, 2.0f));
  return pitch(random);
}

}  // namespace

platform::Mixer* AudioManager::mixer() const {
  return engine().mixer();
}

// The manager's channel calls; without a mixer they do nothing.
bool AudioManager::Exists(ChannelId id) const {
  return mixer() && mixer()->Exists(id);
}
float AudioManager::VolumeOf(ChannelId id) const {
  return mixer() ? mixer()->Volume(id) : 0.0f;
}
void AudioManager::SetVolume(ChannelId id, float volume) {
  if (mixer()) mixer()->SetVolume(id, volume);
}
void AudioManager::PlayChannel(ChannelId id) {
  if (mixer()) mixer()->Play(id);
}
void AudioManager::StopChannel(ChannelId id) {
  if (mixer()) mixer()->Stop(id);
}

void AudioManager::Awake() {
  // A manager that fails to claim the shared place stops here, without records or channels of its
  // own; its FadeIn and FadeOut still work, as they go to the shared manager.
  if (!platform::ClaimInstance(instance, this)) return;
  // A test double or another implementation may already answer the app's requests.
  if (!AudioRequests::instance) AudioRequests::instance = this;

  const KestrelManager* app = KestrelManager::Instance;
  if (!app || !app->kestrelConfig) {
    Log::Error("Audio manager: created before the application manager; it has no clips");
    return;
  }
  const KestrelConfig& config = *app->kestrelConfig;
  // The references are appended, so a record already in the list stays in front and wins a lookup
  // by the same name. The records themselves are shared: the source and audioName written below
  // land in the configuration's own records.
  audioFiles.insert(audioFiles.end(), config.audioFiles.begin(), config.audioFiles.end());
  musicFiles.insert(musicFiles.end(), config.musicFiles.begin(), config.musicFiles.end());

  if (!mixer()) {
    Log::Warning("Audio manager: no mixer; the app runs silently");
    return;
  }
  // Sounds come before music, so the front of channels_, which Play uses for loose clips, belongs
  // to the first sound if there is one.
  for (auto* list : {&audioFiles, &musicFiles}) {
    for (const AudioFileRef& file : *list) {
      if (!file) continue;
      const ChannelId channel = mixer()->CreateChannel();
      channels_.push_back(channel);
      file->source = channel;
      file->audioName = platform::AssetName(file->audioClip);
      mixer()->SetClip(channel, file->audioClip);
      mixer()->SetVolume(channel, file->volume);
      mixer()->SetLoop(channel,
                       file->isLooping ? platform::LoopMode::Repeat : platform::LoopMode::Once);
    }
  }
}

void AudioManager::OnDestroy() {
  if (mixer()) {
    for (ChannelId channel : channels_) mixer()->DestroyChannel(channel);
  }
  channels_.clear();
  // Another implementation may hold this place, as Awake leaves an earlier one there; only this
  // manager's own entry is cleared.
  if (AudioRequests::instance == this) AudioRequests::instance = nullptr;
  platform::ReleaseInstance(instance, this);
}

void AudioManager::Play(const std::string& name) {
  StartCoroutine(PlayRoutine(name));
}

// Needs no record and no lookup: the clip is handed to the mixer at once, not a frame later, as a
// one-shot on the first channel.
void AudioManager::Play(const platform::ClipRef& clip) {
  if (channels_.empty() || !mixer()) {
    Log::Warning("Audio manager: no channel to play the clip " + platform::AssetName(clip) +
                 " over");
    return;
  }
  mixer()->PlayOneShot(channels_.front(), clip);
}

void AudioManager::PlayRandomPitch(const std::string& name) {
  StartCoroutine(PlayRandomPitchRoutine(name));
}

void AudioManager::PlayMusic(const std::string& name) {
  StartCoroutine(PlayMusicRoutine(name));
}

void AudioManager::StopMusic(const std::string& name) {
  StartCoroutine(StopMusicRoutine(name));
}

void AudioManager::StopAllMusic() {
  for (const AudioFileRef& file : musicFiles) StopChannel(file->source);
}

void AudioManager::StopAllSounds() {
  for (const AudioFileRef& file : audioFiles) StopChannel(file->source);
}

void AudioManager::FadeOut(const std::string& name, float duration) {
  // Fades run on the shared manager, so that its flags guard against a second fade whichever
  // manager was asked.
  AudioManager& shared = instance ? *instance : *this;
  shared.StartCoroutine(shared.IFadeOut(name, duration));
}

void AudioManager::FadeIn(const std::string& name, float targetVolume, float duration) {
  AudioManager& shared = instance ? *instance : *this;
  shared.StartCoroutine(shared.IFadeIn(name, targetVolume, duration));
}

// Turns the lasting mute setting over. The old value decides the icon, the output volume and the
// message alike, so the three agree.
void AudioManager::Mute() {
  const bool wasMuted = mute;
  mute = !mute;
  platform::Image* icon = SoundIcon.get();
  if (icon) icon->SetSprite(wasMuted ? sound_on : sound_off);
  if (mixer()) mixer()->SetOutputVolume(wasMuted ? 1.0f : 0.0f);
  if (PopMessage* toast = PopMessage::Instance) {
    const std::string_view key = wasMuted ? "Sound ON" : "Sound OFF";
    const platform::Localization* table = engine().localization();
    toast->Show(table ? table->Text(key) : std::string(key));
  }
}

// Silences the output but leaves mute as it is, so that MuteOFF can still tell whether the sound
// was on before.
void AudioManager::MuteON() {
  if (mixer()) mixer()->SetOutputVolume(0.0f);
}

void AudioManager::MuteOFF() {
  // With mute set, a MuteON and MuteOFF pair leaves the output at 0 instead of turning the sound
  // back on.
  if (!mute && mixer()) mixer()->SetOutputVolume(1.0f);
}

Routine AudioManager::PlayRoutine(std::string name) {
  // The lookup comes before the wait, so an unknown name is logged in the frame of the request.
  // The routine holds its own reference to the record across the wait.
  const AudioFileRef file = Find(audioFiles, name);
  if (!file) LogNotFound(name);
  co_await NextFrame{};
  if (file) PlayChannel(file->source);
}

Routine AudioManager::PlayRandomPitchRoutine(std::string name) {
  const AudioFileRef file = Find(audioFiles, name);
  if (!file) LogNotFound(name);
  co_await NextFrame{};
  if (!file) co_return;
  // The pitch is set before the channel plays, so the sound starts with it.
  if (mixer()) mixer()->SetPitch(file->source, RandomPitch());
  PlayChannel(file->source);
}

Routine AudioManager::PlayMusicRoutine(std::string name) {
  const AudioFileRef file = Find(musicFiles, name);
  if (!file) LogNotFound(name);
  co_await NextFrame{};
  if (!file) co_return;
  // Music starts at full volume, whatever its record says or an earlier fade left behind: a fade
  // in to 0.5 leaves the channel at 0.5.
  SetVolume(file->source, 1.0f);
  PlayChannel(file->source);
}

Routine AudioManager::StopMusicRoutine(std::string name) {
  const AudioFileRef file = Find(musicFiles, name);
  if (!file) LogNotFound(name);
  co_await NextFrame{};
  if (file) StopChannel(file->source);
}

Routine AudioManager::IFadeOut(std::string name, float duration) {
  const AudioFileRef file = Find(musicFiles, name);
  if (!file) {
    LogNotFound(name);
    co_await NextFrame{};
    co_return;
  }
  // The fade already running goes on; the track of the second request is stopped without a fade.
  if (fadeOut) {
    Log::Info("Could not handle two fade outs at once : " + name + " , " + fadeOutUsedString +
              "! Stopped the music " + name);
    StopMusic(name);
    co_return;
  }
  fadeOut = true;
  const ChannelId channel = file->source;
  // Taken once, so that every step is the same share of it. From 0.8 over 2 seconds, frames of
  // half a second take off 0.2 each and reach 0 after four; a share of the current volume would
  // shrink with it and never quite get there.
  const float startVol = VolumeOf(channel);
  fadeOutUsedString = name;
  // A duration of zero or less (or NaN) cannot pace a fade: the track falls silent at once.
  const bool paced = duration > 0.0f;
  // The channel may be destroyed between frames, which ends the loop. Without a mixer Exists is
  // false and the loop is skipped.
  while (Exists(channel) && VolumeOf(channel) > 0.0f) {
    const float frameTime = static_cast<float>(engine().deltaTime());
    SetVolume(channel, paced ? VolumeOf(channel) - (startVol * frameTime / duration) : 0.0f);
    co_await NextFrame{};
  }
  // Stopped first, as raising the volume on a playing channel would let the track be heard again.
  // The full volume is for its next use.
  StopChannel(channel);
  SetVolume(channel, 1.0f);
  // The flag is held for the duration once more after the silence, so a fade of 2 seconds turns
  // others away for about 4.
  co_await WaitForSeconds{paced ? duration : 0.0};
  fadeOut = false;
}

Routine AudioManager::IFadeIn(std::string name, float targetVolume, float duration) {
  const AudioFileRef file = Find(musicFiles, name);
  if (!file) {
    LogNotFound(name);
    co_await NextFrame{};
    co_return;
  }
  // Unlike a second fade out, this one gives way to the new track: the one fading in is stopped,
  // and the new one starts at full volume through PlayMusic, without its target or duration.
  if (fadeIn) {
    Log::Info("Could not handle two fade ins at once: " + name + " , " + fadeInUsedString +
              "! Played the music " + name);
    StopMusic(fadeInUsedString);
    PlayMusic(name);
    co_return;
  }
  // The channel holds its volume within 0..1: a target outside it would never be reached
  // and the guard would stay set for the rest of the run.
  const float target = std::isnan(targetVolume) ? 0.0f : std::clamp(targetVolume, 0.0f, 1.0f);
  fadeIn = true;
  fadeInUsedString = name;
  const ChannelId channel = file->source;
  // Silenced before it plays, so that the track is not heard at its old volume first.
  SetVolume(channel, 0.0f);
  PlayChannel(channel);
  const bool paced = duration > 0.0f;
  while (Exists(channel) && VolumeOf(channel) < target) {
    const float frameTime = static_cast<float>(engine().deltaTime());
    // The duration is the time for the whole way from 0 to 1: with 2 seconds and a target of 0.5,
    // the loop ends after about one second.
    SetVolume(channel, paced ? VolumeOf(channel) + frameTime / duration : target);
    co_await NextFrame{};
  }
  co_await WaitForSeconds{paced ? duration : 0.0};
  fadeIn = false;
}

void AudioManager::Fields(platform::FieldVisitor& v) {
  v.Field("SoundIcon", SoundIcon, platform::FieldFlags::NotDumped);
  // Only the number of records is given, not the records.
  v.Field("audioFiles", audioFiles.size());
  v.Field("musicFiles", musicFiles.size());
  v.Field("fadeOut", fadeOut);
  v.Field("fadeIn", fadeIn);
  v.Field("fadeInUsedString", fadeInUsedString);
  v.Field("fadeOutUsedString", fadeOutUsedString);
  v.Field("mute", mute);
}

}  // namespace kestrel
