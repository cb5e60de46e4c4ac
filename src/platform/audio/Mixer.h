// The mixer: channels that play decoded clips (16-bit samples, 32767 at full scale), mixed
// into 48 kHz interleaved stereo float.
// The frame loop drives a `Mixer`; the audio thread (or a headless frame loop) pulls sound
// out with `MixInto`. The two sides share nothing but a single-producer single-consumer
// command queue and a few atomic reports, so `MixInto` never allocates, never locks and
// never logs. It must never run on two threads at once, and no SDL is included here.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/services/Assets.h"

namespace kestrel::platform {

class StreamFeed;
class ClipStreamer;

inline constexpr int kMixerSampleRate = 48000;
inline constexpr int kMixerOutputChannels = 2;
inline constexpr size_t kMaxMixerChannels = 256;
// One-shots sound at the same time over all channels; a new one beyond this replaces the
// oldest still sounding.
inline constexpr size_t kMaxOneShots = 64;
// Pitch is held within this range: a rate of zero or below would never finish a clip.
inline constexpr float kMinPitch = 0.05f;
inline constexpr float kMaxPitch = 16.0f;

// A stable channel handle: a slot index and a generation; zero is null. An id of a destroyed
// channel stays invalid even when its slot is reused, and every call on it does nothing.
struct ChannelId {
  uint32_t value = 0;
  bool is_valid() const { return value != 0; }
  friend bool operator==(ChannelId, ChannelId) = default;
};

enum class LoopMode { Once, Repeat };

// What the frame loop asks of the audio thread. `play` numbers each Play so that the
// reports below can say which Play they are about.
struct MixerCommand {
  enum class Kind : uint8_t {
    Open,
    Close,
    SetClip,
    SetVolume,
    SetPitch,
    SetLoop,
    Play,
    Stop,
    PlayOneShot,
    SetOutputVolume
  };
  Kind kind = Kind::Stop;
  uint16_t slot = 0;
  const AudioClip* clip = nullptr;  // kept alive by the Mixer that sent it
  float value = 0.0f;
  uint64_t play = 0;
  StreamFeed* feed = nullptr;  // SetClip of a streamed clip: its channel's feed, kept alive too
};

// Lock-free ring of commands: one thread pushes, one thread pops, in order.
class MixerCommandQueue {
 public:
  static constexpr size_t kCapacity = 4096;   // a power of two
  bool TryPush(const MixerCommand& command);  // false when full
  bool TryPop(MixerCommand& command);         // false when empty

 private:
  std::array<MixerCommand, kCapacity> ring_{};
  alignas(64) std::atomic<size_t> head_{0};  // next to pop; written by the consumer only
  alignas(64) std::atomic<size_t> tail_{0};  // next to push; written by the producer only
};

// Everything the audio thread owns. Made by a Mixer; opaque outside Mixer.cpp.
struct MixerState;

// The mixing core: applies the commands waiting in the state's queue, then writes
// stereoOut.size() / 2 frames (left, right, ...) of the channels' sum times the output
// volume, held within -1..1. An odd trailing sample is written as silence.
void MixInto(std::span<float> stereoOut, MixerState& state);

// The frame loop's side. Not thread-safe itself: one thread (the frame loop) calls it.
// Setters take effect at the start of the next buffer the audio side mixes.
class Mixer {
 public:
  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // A new silent channel (no clip, volume 1, pitch 1, playing once); a null id and an
  // error in the log when all kMaxMixerChannels are taken.
  ChannelId CreateChannel();
  void DestroyChannel(ChannelId channel);
  bool Exists(ChannelId channel) const;

  // Changing the clip stops the channel. A null or undecoded clip makes it silent. A
  // streamed clip is decoded ahead of the audio side while it plays, on a thread of the
  // mixer's own and, in Render, on the calling thread.
  void SetClip(ChannelId channel, ClipRef clip);
  ClipRef Clip(ChannelId channel) const;
  // Held within 0..1 (NaN counts as 0).
  void SetVolume(ChannelId channel, float volume);
  float Volume(ChannelId channel) const;
  // 1 is the clip's own speed, 2 twice as fast and an octave up; held within
  // kMinPitch..kMaxPitch (NaN counts as 1). Resampled with linear interpolation.
  void SetPitch(ChannelId channel, float pitch);
  float Pitch(ChannelId channel) const;
  void SetLoop(ChannelId channel, LoopMode loop);
  LoopMode Loop(ChannelId channel) const;

  // Plays the clip from its start; a channel already playing restarts.
  void Play(ChannelId channel);
  // Silences the channel and the one-shots over it.
  void Stop(ChannelId channel);
  // True from Play until Stop, a clip change, or the end of a clip played once.
  bool IsPlaying(ChannelId channel) const;
  // Plays `clip` once over the channel at the channel's volume and pitch, overlapping what
  // it plays; the channel's own clip carries on. A streamed clip is refused (logged).
  void PlayOneShot(ChannelId channel, ClipRef clip);

  // Scales every channel; held within 0..1. 0 is silence.
  void SetOutputVolume(float volume);
  float OutputVolume() const;

  // Output frames mixed so far (the audio thread's clock).
  uint64_t FramesProduced() const;
  // The output frame index of the first non-zero sample that the channel produced after
  // its latest Play; none until the audio side has produced one.
  std::optional<uint64_t> FirstSoundFrame(ChannelId channel) const;

  // Sends the commands that found the queue full; true when none is left waiting. Every
  // call above does this first; the frame loop also calls it once a frame, so that a
  // command never waits for the next one.
  bool Flush();

  // What the audio device's callback mixes from.
  MixerState& State() { return *state_; }
  // MixInto on the calling thread, for headless runs and tests, once any commands waiting
  // for room in the queue are in and the streamed clips are decoded ahead, so that what it
  // mixes never depends on another thread's timing.
  void Render(std::span<float> stereoOut);

 private:
  struct Channel {
    uint16_t generation = 1;
    bool open = false;
    ClipRef clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    LoopMode loop = LoopMode::Once;
    bool playing = false;
    uint64_t play = 0;  // the latest Play's number; 0 for none
  };

  Channel* Find(ChannelId channel);
  const Channel* Find(ChannelId channel) const;
  // The channel's index in the table, as commands name it.
  uint16_t Slot(const Channel* channel) const {
    return static_cast<uint16_t>(channel - channels_.data());
  }
  const AudioClip* Keep(const ClipRef& clip);
  StreamFeed* FeedOf(const Channel* channel) const;
  void Send(const MixerCommand& command);

  std::unique_ptr<MixerCommandQueue> queue_;
  std::unique_ptr<MixerState> state_;
  std::vector<Channel> channels_;
  // The clips ever handed to the audio side: it reads them without owning them, and a
  // clip must not be freed (nor its last reference dropped) on the audio thread.
  std::vector<ClipRef> kept_;
  // Commands that found the queue full, sent before any newer one.
  std::deque<MixerCommand> waiting_;
  bool waitingOverflowLogged_ = false;
  float outputVolume_ = 1.0f;
  uint64_t nextPlay_ = 1;
  // By channel slot, made when a streamed clip is first set on it and kept for the mixer's
  // life, since the audio side reads them; the streamer goes first.
  std::vector<std::unique_ptr<StreamFeed>> feeds_;
  std::unique_ptr<ClipStreamer> streamer_;
};

}  // namespace kestrel::platform
