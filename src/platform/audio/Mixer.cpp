/*
 * Mixes playing clips into a stereo float buffer, with the frame loop and the audio side each
 * holding its own copy of the channel settings. A Mixer setter updates its own Channel record,
 * then sends a MixerCommand through a fixed ring; MixInto drains that ring into its ChannelSlots
 * before it mixes, so a whole buffer is mixed with one set of values. Channel voices are added
 * first, then the one-shots over them, and the sum is clamped at the end. Answers travel back as
 * atomics tagged with a Play number, which the frame loop compares with its latest Play to tell a
 * fresh report from a stale one.
 */
#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/audio/ClipStream.h"
#include "platform/core/Log.h"

namespace kestrel::platform {

// ---- command queue ---------------------------------------------------------------------

bool MixerCommandQueue::TryPush(const MixerCommand& command) {
  // Head and tail count up without wrapping at the capacity, so their difference is the number of
  // commands waiting and a full ring is distinct from an empty one. Only the index into the ring
  // is masked: tail 4097 lands in entry 1.
  const size_t tail = tail_.load(std::memory_order_relaxed);
  // The acquire pairs with the release in TryPop: once the new head is seen, the consumer has
  // finished copying the entry out and it may be overwritten.
  if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
  ring_[tail & (kCapacity - 1)] = command;
  // Publishes the entry. Were the tail stored before the command was written, the consumer could
  // pop a half-written one.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool MixerCommandQueue::TryPop(MixerCommand& command) {
  const size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  command = ring_[head & (kCapacity - 1)];
  // Hands the entry back to the producer, so it must come after the copy above.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

// ---- the audio side --------------------------------------------------------------------

namespace {

constexpr int kFractionBits = 32;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
constexpr float kFractionScale = 1.0f / static_cast<float>(uint64_t{1} << kFractionBits);
// Clip samples are 16-bit with full scale at 32767; the scale rides on the voice's gain, so
// the inner loop converts each sample to float and multiplies no more than it would for
// float samples.
constexpr float kSampleScale = 1.0f / AudioClip::kFullScale;

// A clip being read: its position is in frames of the clip, 32.32 fixed point, so that a
// pitch step adds exactly and never drifts.
struct Voice {
  // Not null while the voice is sounding; the mixing functions read through it without a check of
  // their own.
  const AudioClip* clip = nullptr;
  uint64_t position = 0;
  // A streamed clip's frames are counted from the Play across the passes of a loop: the
  // frame of the current pass's start.
  uint64_t passStart = 0;
  bool sounding = false;
  uint16_t slot = 0;     // one-shots: the channel they play over
  uint64_t started = 0;  // one-shots: start order, to replace the oldest
};

// The audio side's copy of a channel. Only Apply and MixInto change it, both on the thread that
// mixes, so its fields need no atomics.
struct ChannelSlot {
  bool open = false;
  Voice voice;
  StreamFeed* feed = nullptr;  // set with a streamed clip
  float volume = 1.0f;
  float pitch = 1.0f;
  LoopMode loop = LoopMode::Once;
  // The Play being sounded, copied into the reports and used to ask the feed for frames of this
  // Play alone.
  uint64_t play = 0;
  // True from a Play until its first non-zero frame is reported, so that each Play reports its
  // first sound at most once.
  bool awaitingSound = false;
};

// Written by the audio side, read by the frame loop. A report names the Play it is about,
// stored last with release order so that the frame beside it is complete when read.
struct ChannelReport {
  // Play numbers start at 1, so the initial 0 in these reports matches no Play.
  std::atomic<uint64_t> endedPlay{0};
  std::atomic<uint64_t> soundedPlay{0};
  std::atomic<uint64_t> soundedAtFrame{0};
};

}  // namespace

struct MixerState {
  explicit MixerState(MixerCommandQueue& queue) : commands(queue) {}
  MixerCommandQueue& commands;
  std::array<ChannelSlot, kMaxMixerChannels> channels{};
  std::array<Voice, kMaxOneShots> oneShots{};
  uint64_t oneShotsStarted = 0;
  float outputVolume = 1.0f;
  // The audio side's own count, equal during mixing to the index of the buffer's first frame. The
  // atomic below is the copy other threads may read.
  uint64_t frames = 0;
  std::atomic<uint64_t> framesProduced{0};
  std::array<ChannelReport, kMaxMixerChannels> reports;
};

namespace {

bool CanSound(const AudioClip* clip) {
  return clip != nullptr && clip->hasSamples();
}

void StopOneShotsOver(MixerState& state, uint16_t slot) {
  for (Voice& v : state.oneShots) {
    if (v.sounding && v.slot == slot) v.sounding = false;
  }
}

void Apply(MixerState& state, const MixerCommand& c) {
  using Kind = MixerCommand::Kind;
  // Handled ahead of the slot check because it concerns the whole mixer and names no channel.
  if (c.kind == Kind::SetOutputVolume) {
    state.outputVolume = c.value;
    return;
  }
  if (c.slot >= kMaxMixerChannels) return;
  ChannelSlot& ch = state.channels[c.slot];
  switch (c.kind) {
    case Kind::Open:
      ch = ChannelSlot{};
      ch.open = true;
      break;
    case Kind::Close:
      // One-shots take volume and pitch from their channel at every buffer. Left sounding, they
      // would carry on at the defaults set by the reset below, and then under the next channel
      // opened in this slot.
      StopOneShotsOver(state, c.slot);
      ch = ChannelSlot{};
      break;
    case Kind::SetClip:
      ch.voice.clip = c.clip;
      // The position belongs to the clip before, and the new one may be null, so nothing sounds
      // until the next Play rewinds and checks it.
      ch.voice.sounding = false;
      ch.feed = c.feed;
      break;
    case Kind::SetVolume:
      ch.volume = c.value;
      break;
    case Kind::SetPitch:
      ch.pitch = c.value;
      break;
    case Kind::SetLoop:
      ch.loop = c.value != 0.0f ? LoopMode::Repeat : LoopMode::Once;
      break;
    case Kind::Play:
      ch.play = c.play;
      ch.voice.position = 0;
      ch.voice.passStart = 0;
      // Tells the feed that frames of any earlier Play are no longer read, which it waits for
      // before it fills the ring again.
      if (ch.feed) ch.feed->Took(c.play);
      ch.voice.sounding = CanSound(ch.voice.clip);
      ch.awaitingSound = ch.voice.sounding;
      // A Play with no clip or no samples is reported as ended at once; MixInto skips silent
      // voices and would never report it, leaving IsPlaying true.
      if (!ch.voice.sounding)
        state.reports[c.slot].endedPlay.store(c.play, std::memory_order_release);
      break;
    case Kind::Stop:
      ch.voice.sounding = false;
      ch.awaitingSound = false;
      StopOneShotsOver(state, c.slot);
      break;
    case Kind::PlayOneShot: {
      if (!ch.open || !CanSound(c.clip)) break;
      // Takes the first free voice. When all are sounding, the loop runs to its end and leaves the
      // one with the lowest start number, which is the oldest.
      Voice* target = &state.oneShots[0];
      for (Voice& v : state.oneShots) {
        if (!v.sounding) {
          target = &v;
          break;
        }
        if (v.started < target->started) target = &v;
      }
      *target = Voice{
          .clip = c.clip, .sounding = true, .slot = c.slot, .started = ++state.oneShotsStarted};
      break;
    }
    case Kind::SetOutputVolume:
      break;
  }
}

// Clip frames to move per output frame, in 32.32 fixed point. A 24000 Hz clip at pitch 1 gives
// 0.5, stored as 2^31; at pitch 2 it gives exactly one frame, 2^32.
uint64_t StepFor(const AudioClip& clip, float pitch) {
  const double frames = static_cast<double>(pitch) * clip.sampleRate / kMixerSampleRate;
  return static_cast<uint64_t>(
      std::llround(frames * static_cast<double>(uint64_t{1} << kFractionBits)));
}

// Adds one mixed frame to the output; notes the first that is not silent when asked to.
inline void AddFrame(float* out, size_t f, float left, float right, bool& watch,
                     std::optional<size_t>* firstSound) {
  out[2 * f] += left;
  out[2 * f + 1] += right;
  // Tests the samples after gain, so a clip's silent lead-in does not count as sound, nor does
  // anything played at volume 0.
  if (watch && (left != 0.0f || right != 0.0f)) {
    *firstSound = f;
    watch = false;
  }
}

enum class Moved { On, Wrapped, Ended };

// Moves a voice's position on by one output frame: past the end of a clip played once it
// has ended; in a loop it wraps to the start.
inline Moved Advance(uint64_t& pos, uint64_t step, uint64_t end, bool repeat) {
  pos += step;
  if (pos < end) return Moved::On;
  if (!repeat) return Moved::Ended;
  // The remainder keeps the part of the step that went past the end, so a loop holds its pitch: in
  // a 3-frame clip, 2.5 plus a step of 1 gives 3.5 and wraps to 0.5. It also copes with a step
  // longer than the clip, which skips whole passes.
  pos %= end;
  return Moved::Wrapped;
}

// Adds up to `frames` frames of the voice times `volume` into `out`; ends the voice at the
// end of a clip played once. When `firstSound` is given and still unset, it receives the
// index of the first frame that added a non-zero sample.
template <int ClipChannels>
void MixVoice(Voice& v, float pitch, LoopMode loop, float volume, float* out, size_t frames,
              std::optional<size_t>* firstSound) {
  const AudioClip& clip = *v.clip;
  const int16_t* s = clip.samples.data();
  const float gain = volume * kSampleScale;
  const uint64_t count = clip.frameCount();
  const uint64_t end = count << kFractionBits;
  // A step that rounded down to 0 would hold the voice on one frame for ever.
  const uint64_t step = std::max<uint64_t>(StepFor(clip, pitch), 1);
  const bool repeat = loop == LoopMode::Repeat;
  // The last frame has no successor to blend with. In a loop it blends towards frame 0, which
  // joins the passes without a click; played once, it blends with itself and so holds its value.
  const uint64_t lastNext = repeat ? 0 : count - 1;  // the frame after the last one
  uint64_t pos = v.position;
  // Null when the caller does not want the first sound, which is the case for one-shots and for a
  // Play already reported.
  bool watch = firstSound != nullptr && !firstSound->has_value();
  for (size_t f = 0; f < frames; ++f) {
    const uint64_t i = pos >> kFractionBits;
    const uint64_t j = i + 1 < count ? i + 1 : lastNext;
    const float t = static_cast<float>(pos & kFractionMask) * kFractionScale;
    float left, right;
    // Decided at compile time, so the loop carries no channel test per frame.
    if constexpr (ClipChannels == 1) {
      const float a = s[i], b = s[j];
      // Linear interpolation between neighbouring frames: samples 100 and 200 at a fraction of
      // 0.25 give 125 before gain.
      left = right = (a + (b - a) * t) * gain;
    } else {
      const float a = s[2 * i], b = s[2 * j];
      const float c = s[2 * i + 1], d = s[2 * j + 1];
      left = (a + (b - a) * t) * gain;
      right = (c + (d - c) * t) * gain;
    }
    AddFrame(out, f, left, right, watch, firstSound);
    if (Advance(pos, step, end, repeat) == Moved::Ended) {
      v.sounding = false;
      break;
    }
  }
  v.position = pos;
}

// MixVoice for a streamed clip: its head from the clip, the rest from the channel's feed.
// A frame the feed has not decoded yet is silence and the position waits for it; a feed
// that failed ends the voice.
void MixStreamedVoice(Voice& v, StreamFeed& feed, uint64_t play, float pitch, LoopMode loop,
                      float volume, float* out, size_t frames, std::optional<size_t>* firstSound) {
  const AudioClip& clip = *v.clip;
  const bool stereo = clip.channels == 2;
  const float gain = volume * kSampleScale;
  const uint64_t count = clip.frameCount();
  const uint64_t head = clip.decodedFrames();
  const uint64_t end = count << kFractionBits;
  const uint64_t step = std::max<uint64_t>(StepFor(clip, pitch), 1);
  const bool repeat = loop == LoopMode::Repeat;
  // Frame numbers here run on across passes, so only the first pass reads the head from the clip.
  // With 480000 frames and a head of 48000, the second pass starts at frame 480000, which is past
  // the head and comes from the feed.
  const auto fetch = [&](uint64_t frame, int16_t* s) {
    if (frame < head) {
      const size_t at = static_cast<size_t>(frame) * (stereo ? 2 : 1);
      s[0] = clip.samples[at];
      s[1] = clip.samples[at + (stereo ? 1 : 0)];
      return true;
    }
    return feed.Read(play, frame, s);
  };
  uint64_t pos = v.position;
  bool watch = firstSound != nullptr && !firstSound->has_value();
  for (size_t f = 0; f < frames; ++f) {
    const uint64_t i = pos >> kFractionBits;
    const uint64_t frame = v.passStart + i;
    // In a loop the frame after the last is the first of the next pass, which the feed numbers
    // straight on. Played once, the last frame is paired with itself, since the feed has nothing
    // beyond it.
    const uint64_t next = i + 1 < count || repeat ? frame + 1 : frame;
    int16_t a[2], b[2];
    if (!fetch(frame, a) || !fetch(next, b)) {
      // Asked only when a frame is missing, so frames that were decoded before a failure are still
      // played.
      if (feed.Failed(play)) {
        v.sounding = false;
        break;
      }
      // Leaves the position where it is and this output frame without a contribution. The sound
      // resumes later from the same place instead of skipping, and may do so within this same
      // buffer.
      continue;
    }
    const float t = static_cast<float>(pos & kFractionMask) * kFractionScale;
    AddFrame(out, f, (a[0] + (b[0] - a[0]) * t) * gain, (a[1] + (b[1] - a[1]) * t) * gain, watch,
             firstSound);
    // A streamed clip lasts more than a second, far longer than one step: a wrap is one pass.
    const Moved moved = Advance(pos, step, end, repeat);
    if (moved == Moved::Ended) {
      v.sounding = false;
      break;
    }
    // Keeps passStart plus the position continuous: with 480000 frames per pass, the third pass
    // starts at 960000.
    if (moved == Moved::Wrapped) v.passStart += count;
  }
  v.position = pos;
  // Lets the decoding overwrite everything before the current frame, so it must follow the last
  // read. The current frame itself stays protected, because a fractional position will read it
  // again.
  feed.Passed(play, v.passStart + (pos >> kFractionBits));
}

// Picks the mixing loop once per voice and buffer. A channel count other than 1 is read as two
// samples per frame.
void MixVoiceInto(Voice& v, float pitch, LoopMode loop, float gain, float* out, size_t frames,
                  std::optional<size_t>* firstSound) {
  if (v.clip->channels == 1) {
    MixVoice<1>(v, pitch, loop, gain, out, frames, firstSound);
  } else {
    MixVoice<2>(v, pitch, loop, gain, out, frames, firstSound);
  }
}

}  // namespace

void MixInto(std::span<float> stereoOut, MixerState& state) {
  MixerCommand command;
  while (state.commands.TryPop(command)) Apply(state, command);

  // The voices add to what is in the buffer, so it has to start at zero. This also silences an odd
  // last sample, which the frame count leaves out.
  std::fill(stereoOut.begin(), stereoOut.end(), 0.0f);
  const size_t frames = stereoOut.size() / 2;
  float* out = stereoOut.data();

  for (size_t slot = 0; slot < kMaxMixerChannels; ++slot) {
    ChannelSlot& ch = state.channels[slot];
    if (!ch.voice.sounding) continue;
    const float gain = ch.volume * state.outputVolume;
    std::optional<size_t> firstSound;
    std::optional<size_t>* watch = ch.awaitingSound ? &firstSound : nullptr;
    // A streamed clip holds only its head in memory, so the plain mixing loop would read past its
    // samples.
    if (ch.feed && ch.voice.clip->streamed()) {
      MixStreamedVoice(ch.voice, *ch.feed, ch.play, ch.pitch, ch.loop, gain, out, frames, watch);
    } else {
      MixVoiceInto(ch.voice, ch.pitch, ch.loop, gain, out, frames, watch);
    }
    ChannelReport& report = state.reports[slot];
    if (firstSound) {
      ch.awaitingSound = false;
      // Turns the index within the buffer into one on the mixer's clock: with 2048 frames already
      // produced, a first sound at index 10 is frame 2058. It is stored before the Play number,
      // whose release makes it visible to a reader that sees that number.
      report.soundedAtFrame.store(state.frames + *firstSound, std::memory_order_relaxed);
      report.soundedPlay.store(ch.play, std::memory_order_release);
    }
    // Reached only by voices that were sounding when the buffer began, so it reports a clip that
    // ran out or a feed that failed, not a Stop.
    if (!ch.voice.sounding) report.endedPlay.store(ch.play, std::memory_order_release);
  }
  for (Voice& v : state.oneShots) {
    if (!v.sounding) continue;
    // Read at mixing time, so a volume or pitch change on the channel also affects one-shots
    // already sounding over it.
    const ChannelSlot& over = state.channels[v.slot];
    MixVoiceInto(v, over.pitch, LoopMode::Once, over.volume * state.outputVolume, out, frames,
                 nullptr);
  }
  // Clamped once after all the voices are in, so loud ones can still cancel each other out: 0.8
  // and 0.7 with -0.6 give 0.9, while the first two alone would be cut to 1.
  for (float& sample : stereoOut) sample = std::clamp(sample, -1.0f, 1.0f);

  state.frames += frames;
  state.framesProduced.store(state.frames, std::memory_order_release);
}

// ---- the frame loop's side -------------------------------------------------------------

namespace {

// A channel id holds the slot plus one in its low 16 bits and the generation above them.
constexpr uint32_t kSlotBits = 16;

// NaN is tested first because it fails every comparison and could come through std::clamp
// unchanged.
float HoldVolume(float volume) {
  return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}
float HoldPitch(float pitch) {
  return std::isnan(pitch) ? 1.0f : std::clamp(pitch, kMinPitch, kMaxPitch);
}

// Commands that may wait in memory for the audio side before the run is surely stuck.
constexpr size_t kMaxWaitingCommands = 1 << 16;

}  // namespace

// The state keeps a reference to the queue, so the queue must be made first and outlive it. The
// channel table gets its full size here and is never resized, which keeps Channel pointers valid
// and lets Slot work by pointer difference.
Mixer::Mixer()
    : queue_(std::make_unique<MixerCommandQueue>()),
      state_(std::make_unique<MixerState>(*queue_)),
      channels_(kMaxMixerChannels) {}

// Defined here, where the types held by unique_ptr are complete. No thread may still be in MixInto
// when it runs, since the state goes with it.
Mixer::~Mixer() = default;

Mixer::Channel* Mixer::Find(ChannelId channel) {
  // For the id 0x00020003 this gives slot 2, and the generation is 2. Low bits of zero wrap round
  // to a huge slot, which the size check below turns away.
  const uint32_t slot = (channel.value & ((1u << kSlotBits) - 1)) - 1;
  if (!channel.is_valid() || slot >= channels_.size()) return nullptr;
  Channel& ch = channels_[slot];
  if (!ch.open || ch.generation != (channel.value >> kSlotBits)) return nullptr;
  return &ch;
}

const Mixer::Channel* Mixer::Find(ChannelId channel) const {
  return const_cast<Mixer*>(this)->Find(channel);
}

ChannelId Mixer::CreateChannel() {
  for (size_t slot = 0; slot < channels_.size(); ++slot) {
    Channel& ch = channels_[slot];
    if (ch.open) continue;
    // The generation has to survive the reset; back at 1, it could make ids of channels destroyed
    // earlier match again.
    const uint16_t generation = ch.generation;
    ch = Channel{};
    ch.generation = generation;
    ch.open = true;
    Send({MixerCommand::Kind::Open, static_cast<uint16_t>(slot), nullptr, 0.0f, 0});
    return ChannelId{(uint32_t{generation} << kSlotBits) | static_cast<uint32_t>(slot + 1)};
  }
  Log::Error("Audio: no free mixer channel (all " + std::to_string(kMaxMixerChannels) + " in use)");
  return {};
}

void Mixer::DestroyChannel(ChannelId channel) {
  Channel* ch = Find(channel);
  if (!ch) return;
  const auto slot = Slot(ch);
  // Has to come before the clip is dropped, because FeedOf finds a feed only while the channel's
  // clip is a streamed one.
  if (StreamFeed* feed = FeedOf(ch)) feed->Assign(nullptr);
  ch->open = false;
  ch->clip.reset();
  // A new generation, skipping zero, so that this id never matches the slot again.
  ch->generation = static_cast<uint16_t>(ch->generation == 0xFFFF ? 1 : ch->generation + 1);
  Send({MixerCommand::Kind::Close, slot, nullptr, 0.0f, 0});
}

bool Mixer::Exists(ChannelId channel) const {
  return Find(channel) != nullptr;
}

void Mixer::SetClip(ChannelId channel, ClipRef clip) {
  Channel* ch = Find(channel);
  if (!ch) return;
  const auto slot = Slot(ch);
  const AudioClip* raw = Keep(clip);
  StreamFeed* feed = nullptr;
  if (clip && clip->streamed()) {
    // The streamer and its thread are made only once a streamed clip is set, so a mixer of decoded
    // clips never starts one.
    if (!streamer_) {
      feeds_.resize(kMaxMixerChannels);
      streamer_ = std::make_unique<ClipStreamer>();
    }
    if (!feeds_[slot]) {
      feeds_[slot] = std::make_unique<StreamFeed>();
      streamer_->Add(feeds_[slot].get());
    }
    feed = feeds_[slot].get();
    feed->Assign(clip);
  } else if (StreamFeed* earlier = FeedOf(ch)) {
    // The channel still holds its old clip here, which is how FeedOf finds the feed to stop; after
    // the move below it would find none.
    earlier->Assign(nullptr);
  }
  ch->clip = std::move(clip);
  ch->playing = false;
  Send({MixerCommand::Kind::SetClip, slot, raw, 0.0f, 0, feed});
}

ClipRef Mixer::Clip(ChannelId channel) const {
  const Channel* ch = Find(channel);
  return ch ? ch->clip : nullptr;
}

void Mixer::SetVolume(ChannelId channel, float volume) {
  Channel* ch = Find(channel);
  if (!ch) return;
  ch->volume = HoldVolume(volume);
  Send({MixerCommand::Kind::SetVolume, Slot(ch), nullptr, ch->volume, 0});
}

float Mixer::Volume(ChannelId channel) const {
  const Channel* ch = Find(channel);
  return ch ? ch->volume : 0.0f;
}

void Mixer::SetPitch(ChannelId channel, float pitch) {
  Channel* ch = Find(channel);
  if (!ch) return;
  ch->pitch = HoldPitch(pitch);
  Send({MixerCommand::Kind::SetPitch, Slot(ch), nullptr, ch->pitch, 0});
}

float Mixer::Pitch(ChannelId channel) const {
  const Channel* ch = Find(channel);
  return ch ? ch->pitch : 1.0f;
}

void Mixer::SetLoop(ChannelId channel, LoopMode loop) {
  Channel* ch = Find(channel);
  if (!ch) return;
  ch->loop = loop;
  if (StreamFeed* feed = FeedOf(ch))
    feed->SetLoop(loop == LoopMode::Repeat ? StreamLoop::Repeat : StreamLoop::Once);
  Send({MixerCommand::Kind::SetLoop, Slot(ch), nullptr, loop == LoopMode::Repeat ? 1.0f : 0.0f, 0});
}

LoopMode Mixer::Loop(ChannelId channel) const {
  const Channel* ch = Find(channel);
  return ch ? ch->loop : LoopMode::Once;
}

void Mixer::Play(ChannelId channel) {
  Channel* ch = Find(channel);
  if (!ch) return;
  ch->playing = true;
  // A fresh number for each Play, unique over all channels, so a late report about an earlier one
  // cannot be taken for this one.
  ch->play = nextPlay_++;
  if (StreamFeed* feed = FeedOf(ch)) {
    // Started before the command is sent, so the feed knows this Play by the time the audio side
    // takes it.
    feed->Start(ch->play, ch->loop == LoopMode::Repeat ? StreamLoop::Repeat : StreamLoop::Once);
    streamer_->Wake();
  }
  Send({MixerCommand::Kind::Play, Slot(ch), nullptr, 0.0f, ch->play});
}

void Mixer::Stop(ChannelId channel) {
  Channel* ch = Find(channel);
  if (!ch) return;
  // The Play number stays, so FirstSoundFrame still answers for a Play that was stopped.
  ch->playing = false;
  if (StreamFeed* feed = FeedOf(ch)) feed->Stop();
  Send({MixerCommand::Kind::Stop, Slot(ch), nullptr, 0.0f, 0});
}

bool Mixer::IsPlaying(ChannelId channel) const {
  const Channel* ch = Find(channel);
  if (!ch || !ch->playing) return false;
  const auto slot = static_cast<size_t>(ch - channels_.data());
  // True straight after Play, even before the audio side has taken the command. If Play 7 ended
  // and Play 8 was just asked for, the report still says 7 and the channel counts as playing.
  return state_->reports[slot].endedPlay.load(std::memory_order_acquire) != ch->play;
}

void Mixer::PlayOneShot(ChannelId channel, ClipRef clip) {
  Channel* ch = Find(channel);
  if (!ch) return;
  // A one-shot has no feed to read from, so nothing could supply the frames after the head.
  if (clip && clip->streamed()) {
    Log::Error("Audio: the streamed clip " + clip->name + " cannot play as a one-shot");
    return;
  }
  const AudioClip* raw = Keep(clip);
  Send({MixerCommand::Kind::PlayOneShot, Slot(ch), raw, 0.0f, 0});
}

void Mixer::SetOutputVolume(float volume) {
  outputVolume_ = HoldVolume(volume);
  Send({MixerCommand::Kind::SetOutputVolume, 0, nullptr, outputVolume_, 0});
}

float Mixer::OutputVolume() const {
  return outputVolume_;
}

uint64_t Mixer::FramesProduced() const {
  return state_->framesProduced.load(std::memory_order_acquire);
}

std::optional<uint64_t> Mixer::FirstSoundFrame(ChannelId channel) const {
  const Channel* ch = Find(channel);
  if (!ch || ch->play == 0) return std::nullopt;
  const ChannelReport& report = state_->reports[static_cast<size_t>(ch - channels_.data())];
  // Acquired before the frame is read, so the frame belongs to this Play. It cannot change in
  // between: the audio side writes it once per Play, and only this thread can start another.
  if (report.soundedPlay.load(std::memory_order_acquire) != ch->play) return std::nullopt;
  return report.soundedAtFrame.load(std::memory_order_relaxed);
}

void Mixer::Render(std::span<float> stereoOut) {
  // Commands go in first, then the decoding runs, then the mixing, so the frames the feeds can
  // supply are ready before they are asked for.
  Flush();
  if (streamer_) streamer_->DecodeAheadNow();
  MixInto(stereoOut, *state_);
}

// Null unless the channel's current clip is streamed. A feed left from an earlier streamed clip
// stays in the table but is not returned, and before the first streamed clip the table is empty,
// hence the size check.
StreamFeed* Mixer::FeedOf(const Channel* channel) const {
  const size_t slot = Slot(channel);
  return channel->clip && channel->clip->streamed() && slot < feeds_.size() ? feeds_[slot].get()
                                                                            : nullptr;
}

// Holds each clip once however often it is set, and drops none, because a queued command or a
// sounding voice may still point at it. The search is linear in the number of different clips
// used.
const AudioClip* Mixer::Keep(const ClipRef& clip) {
  if (!clip) return nullptr;
  const bool kept =
      std::any_of(kept_.begin(), kept_.end(), [&](const ClipRef& k) { return k == clip; });
  if (!kept) kept_.push_back(clip);
  return clip.get();
}

void Mixer::Send(const MixerCommand& command) {
  Flush();
  // A command may go straight to the queue only when none is waiting, or it would overtake older
  // ones, such as a Play arriving before its SetClip.
  if (waiting_.empty() && queue_->TryPush(command)) return;
  if (waiting_.size() >= kMaxWaitingCommands) {
    // Logged once per mixer, since every later command would otherwise repeat the message.
    if (!waitingOverflowLogged_) {
      Log::Error("Audio: the mixer is not being drained; dropping audio commands");
      waitingOverflowLogged_ = true;
    }
    return;
  }
  waiting_.push_back(command);
}

// Removes a command only after the queue has accepted it and stops at the first refusal, so the
// order is kept and the rest wait for the next call.
bool Mixer::Flush() {
  while (!waiting_.empty() && queue_->TryPush(waiting_.front())) waiting_.pop_front();
  return waiting_.empty();
}

}  // namespace kestrel::platform
