// Long clips (the music tracks) played from their Ogg Vorbis file instead of decoded whole:
// a streamed clip holds only its first second decoded, so that a Play sounds at once, and
// a feed per mixer channel decodes the rest a second ahead of the mixer into a ring, on a
// thread of its own (or on the caller's thread in headless runs), never on the audio
// thread. A clip played in a loop is decoded on past its end from its start again, so the
// loop is seamless.
//
// The ring is shared by one producer (the decoding) and one consumer (the mixer) without a
// lock: the consumer reads only frames the producer has published for the same Play, and
// the producer writes only frames the consumer has gone past. A new Play waits for the
// mixer to take it before the ring is filled again, so no frame of an earlier Play is ever
// overwritten while it is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Result.h"
#include "platform/services/Assets.h"

namespace kestrel::platform {

// How much of a streamed clip is kept decoded from its start.
inline constexpr double kStreamHeadSeconds = 1.0;

// Opens an Ogg Vorbis file as a streamed clip called `clipName`: checks its header, reads
// its length and decodes its head. Logs nothing; never throws.
Result<ClipRef> OpenStreamedClip(const std::filesystem::path& file, const std::string& clipName);

enum class StreamLoop { Once, Repeat };

// An open Ogg Vorbis file read in order (ClipStream.cpp).
struct StreamDecoder;

// The decoding of one streamed clip for one mixer channel. Frames are counted from the
// Play's start, across passes of a looping clip: frame n is the clip's frame n mod length.
class StreamFeed {
 public:
  // About a second of the clip's frames ahead of the mixer.
  static constexpr size_t kRingFrames = size_t{1} << 16;

  StreamFeed();
  ~StreamFeed();
  StreamFeed(const StreamFeed&) = delete;
  StreamFeed& operator=(const StreamFeed&) = delete;

  // ---- the frame loop's side (any thread but the audio thread) ----
  // The clip this feed decodes from now on; stops any decoding of the one before.
  void Assign(ClipRef clip);
  // Decodes for the Play numbered `play` (the mixer's own number, never 0) from the end of
  // the clip's head.
  void Start(uint64_t play, StreamLoop loop);
  void SetLoop(StreamLoop loop);
  void Stop();

  // ---- the decoding (the streamer's thread, or a headless frame loop) ----
  // Decodes until the ring is full or the clip is over; false when there is nothing to do
  // until the mixer moves on.
  bool DecodeAhead();
  // True while a Play is wanted and its decoding may still have work.
  bool Active() const;

  // ---- the audio thread's side (never locks, never allocates) ----
  // The mixer has taken the Play numbered `play`: it reads from frame 0.
  void Took(uint64_t play);
  // The frame's samples (one per channel of the clip) when the ring holds it for `play`.
  bool Read(uint64_t play, uint64_t frame, int16_t* samples) const;
  // The mixer reads nothing before `frame` of `play` any more.
  void Passed(uint64_t play, uint64_t frame);
  // The clip could not be decoded on (a read error): the mixer ends the Play.
  bool Failed(uint64_t play) const;

 private:
  // Producer side, guarded by mutex_.
  mutable std::mutex mutex_;
  ClipRef clip_;
  std::unique_ptr<StreamDecoder> decoder_;
  uint64_t wanted_ = 0;  // the Play to decode for; 0: none
  StreamLoop loop_ = StreamLoop::Once;
  uint64_t next_ = 0;   // the next frame to decode
  bool atEnd_ = false;  // the decoder has read the clip's last frame
  bool finished_ = false;

  // Shared with the consumer.
  std::unique_ptr<std::atomic<int16_t>[]> ring_;  // made by the decoding, for the first Play
  std::atomic<int> ringChannels_{1};
  std::atomic<uint64_t> ringPlay_{0};  // the Play the ring's frames belong to
  std::atomic<uint64_t> written_{0};   // frames before this one are in the ring
  std::atomic<uint64_t> failedPlay_{0};
  std::atomic<uint64_t> tookPlay_{0};  // written by the consumer
  std::atomic<uint64_t> passed_{0};    // written by the consumer
};

// Runs DecodeAhead for a set of feeds on one thread, waking when told and while a feed is
// active; sleeps without a time-out when none is.
class ClipStreamer {
 public:
  ClipStreamer();
  ~ClipStreamer();
  ClipStreamer(const ClipStreamer&) = delete;
  ClipStreamer& operator=(const ClipStreamer&) = delete;

  // The feed must outlive the streamer.
  void Add(StreamFeed* feed);
  void Wake();
  // DecodeAhead for every feed on the calling thread (headless runs, before mixing).
  void DecodeAheadNow();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<StreamFeed*> feeds_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrel::platform
