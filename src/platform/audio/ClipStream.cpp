#include "platform/audio/ClipStream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/audio/AudioClipLoader.h"

namespace kestrel::platform {

namespace {

namespace fs = std::filesystem;

// A longer clip's frame positions would not fit the mixer's fixed-point positions.
constexpr ogg_int64_t kMaxStreamedFrames = ogg_int64_t{1} << 31;
constexpr int kMaxSampleRate = 384'000;

}  // namespace

// Folded to at most two channels.
struct StreamDecoder {
  OggVorbis_File file{};
  bool open = false;
  int fileChannels = 0;
  int channels = 0;  // what Read gives: 1 or 2
  long rate = 0;
  ogg_int64_t frames = 0;

  ~StreamDecoder() {
    if (open) ov_clear(&file);
  }

  // Empty on success, else why the file cannot be streamed.
  std::string Open(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return "file not found";
    if (fs::is_directory(status)) return "it is a folder, not a sound file";
    if (!fs::is_regular_file(status)) return "not a regular file";
    if (ov_fopen(path.c_str(), &file) != 0) return "not an Ogg Vorbis stream";
    open = true;
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels <= 0 || info->rate <= 0 || info->rate > kMaxSampleRate)
      return "bad Vorbis stream header";
    fileChannels = info->channels;
    channels = fileChannels == 2 ? 2 : 1;
    rate = info->rate;
    frames = ov_pcm_total(&file, -1);
    if (frames <= 0) return "the stream's length cannot be read";
    if (frames > kMaxStreamedFrames)
      return "the stream claims more than 2^31 frames (12 hours at 48 kHz)";
    return {};
  }

  bool Seek(ogg_int64_t frame) { return ov_pcm_seek(&file, frame) == 0; }

  // Up to `count` frames into `out` (interleaved, `channels` a frame): the frames read, 0 at
  // the end of the stream, -1 on a read error.
  long Read(int16_t* out, long count) {
    for (;;) {
      float** pcm = nullptr;
      int section = 0;
      const long n = ov_read_float(&file, &pcm, static_cast<int>(std::min(count, 4096L)), &section);
      if (n == OV_HOLE) continue;  // a gap in the stream: carry on after it
      if (n <= 0) return n < 0 ? -1 : 0;
      const vorbis_info* now = ov_info(&file, section);
      if (!now || now->channels != fileChannels) return -1;
      for (long f = 0; f < n; ++f) {
        if (channels == 2) {
          out[2 * f] = ClipSampleOf(pcm[0][f]);
          out[2 * f + 1] = ClipSampleOf(pcm[1][f]);
        } else {
          double sum = 0;
          for (int c = 0; c < fileChannels; ++c) sum += pcm[c][f];
          out[f] = ClipSampleOf(sum / fileChannels);
        }
      }
      return n;
    }
  }
};

Result<ClipRef> OpenStreamedClip(const fs::path& file, const std::string& clipName) {
  StreamDecoder decoder;
  if (std::string why = decoder.Open(file); !why.empty()) return Problem{std::move(why)};
  auto clip = std::make_shared<AudioClip>();
  clip->name = clipName;
  clip->sampleRate = static_cast<int>(decoder.rate);
  clip->channels = decoder.channels;
  const auto headFrames = static_cast<long>(
      std::min<double>(static_cast<double>(decoder.frames), kStreamHeadSeconds * decoder.rate));
  clip->samples.resize(static_cast<size_t>(headFrames) * static_cast<size_t>(clip->channels));
  long have = 0;
  while (have < headFrames) {
    const long n = decoder.Read(clip->samples.data() + have * clip->channels, headFrames - have);
    if (n < 0) return Problem{"corrupt Vorbis data"};
    if (n == 0) break;
    have += n;
  }
  if (have == 0) return Problem{"no samples"};
  clip->samples.resize(static_cast<size_t>(have) * static_cast<size_t>(clip->channels));
  // A clip no longer than its head, or one whose stream ends before its header says, is
  // simply decoded.
  if (have < headFrames || decoder.frames <= have) return ClipRef(std::move(clip));
  clip->streamFile = file;
  clip->streamFrames = static_cast<size_t>(decoder.frames);
  return ClipRef(std::move(clip));
}

// ---- the feed --------------------------------------------------------------------------

namespace {
constexpr size_t kRingMask = StreamFeed::kRingFrames - 1;
static_assert((StreamFeed::kRingFrames & kRingMask) == 0, "a power of two");
}  // namespace

StreamFeed::StreamFeed() = default;

StreamFeed::~StreamFeed() = default;

void StreamFeed::Assign(ClipRef clip) {
  std::lock_guard lock(mutex_);
  clip_ = std::move(clip);
  decoder_.reset();
  wanted_ = 0;
  finished_ = false;
  ringPlay_.store(0, std::memory_order_release);
}

void StreamFeed::Start(uint64_t play, StreamLoop loop) {
  std::lock_guard lock(mutex_);
  wanted_ = play;
  loop_ = loop;
  finished_ = false;
}

void StreamFeed::SetLoop(StreamLoop loop) {
  std::lock_guard lock(mutex_);
  loop_ = loop;
  // A clip played once whose decoding reached its end goes on from its start for a loop.
  if (loop == StreamLoop::Repeat && atEnd_) finished_ = false;
}

void StreamFeed::Stop() {
  std::lock_guard lock(mutex_);
  wanted_ = 0;
}

bool StreamFeed::Active() const {
  std::lock_guard lock(mutex_);
  return wanted_ != 0 && !finished_;
}

bool StreamFeed::DecodeAhead() {
  std::lock_guard lock(mutex_);
  if (wanted_ == 0 || !clip_ || !clip_->streamed() || finished_) return false;
  const auto fail = [&] {
    failedPlay_.store(wanted_, std::memory_order_release);
    finished_ = true;
    return false;
  };
  const auto length = static_cast<uint64_t>(clip_->streamFrames);
  const auto head = static_cast<uint64_t>(clip_->decodedFrames());
  if (ringPlay_.load(std::memory_order_relaxed) != wanted_) {
    // The mixer may still read the ring for an earlier Play until it takes this one.
    if (tookPlay_.load(std::memory_order_acquire) != wanted_) return true;
    if (!decoder_) {
      decoder_ = std::make_unique<StreamDecoder>();
      if (!decoder_->Open(clip_->streamFile).empty() ||
          static_cast<uint64_t>(decoder_->frames) != length ||
          decoder_->channels != clip_->channels)
        return fail();
    }
    if (!decoder_->Seek(static_cast<ogg_int64_t>(head % length))) return fail();
    // Made for the first Play, so that a track never played holds no ring. The reader looks
    // at the ring only once ringPlay_ below names its Play, which this store comes before.
    if (!ring_) ring_ = std::make_unique<std::atomic<int16_t>[]>(2 * kRingFrames);
    next_ = head;
    atEnd_ = false;
    written_.store(head, std::memory_order_relaxed);
    ringPlay_.store(wanted_, std::memory_order_release);
  }

  const int channels = clip_->channels;
  int16_t block[2 * 4096];
  for (;;) {
    if (atEnd_) {
      if (loop_ == StreamLoop::Once) {
        finished_ = true;
        return false;
      }
      if (!decoder_->Seek(0)) return fail();
      atEnd_ = false;
    }
    // Never more than a ring ahead of the reader, whatever it reports.
    const uint64_t passed = std::min(passed_.load(std::memory_order_acquire), next_);
    const uint64_t ahead = next_ - passed;
    if (ahead >= kRingFrames) return true;
    const uint64_t room = kRingFrames - ahead;
    const uint64_t inClip = next_ % length;
    const long want = static_cast<long>(std::min<uint64_t>({room, 4096, length - inClip}));
    const long n = decoder_->Read(block, want);
    // A read error, or a stream that ends before its header said.
    if (n <= 0) return fail();
    for (long f = 0; f < n; ++f) {
      const size_t at = ((next_ + static_cast<uint64_t>(f)) & kRingMask) * 2;
      ring_[at].store(block[f * channels], std::memory_order_relaxed);
      ring_[at + 1].store(block[f * channels + channels - 1], std::memory_order_relaxed);
    }
    next_ += static_cast<uint64_t>(n);
    written_.store(next_, std::memory_order_release);
    atEnd_ = next_ % length == 0;
  }
}

void StreamFeed::Took(uint64_t play) {
  passed_.store(0, std::memory_order_relaxed);
  tookPlay_.store(play, std::memory_order_release);
}

bool StreamFeed::Read(uint64_t play, uint64_t frame, int16_t* samples) const {
  if (ringPlay_.load(std::memory_order_acquire) != play) return false;
  if (frame >= written_.load(std::memory_order_acquire)) return false;
  const size_t at = (frame & kRingMask) * 2;
  samples[0] = ring_[at].load(std::memory_order_relaxed);
  samples[1] = ring_[at + 1].load(std::memory_order_relaxed);
  return true;
}

void StreamFeed::Passed(uint64_t play, uint64_t frame) {
  if (tookPlay_.load(std::memory_order_relaxed) == play)
    passed_.store(frame, std::memory_order_release);
}

bool StreamFeed::Failed(uint64_t play) const {
  return failedPlay_.load(std::memory_order_acquire) == play;
}

// ---- the streamer ----------------------------------------------------------------------

ClipStreamer::ClipStreamer() : thread_([this] { Run(); }) {}

ClipStreamer::~ClipStreamer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ClipStreamer::Add(StreamFeed* feed) {
  std::lock_guard lock(mutex_);
  feeds_.push_back(feed);
}

void ClipStreamer::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

void ClipStreamer::DecodeAheadNow() {
  std::vector<StreamFeed*> feeds;
  {
    std::lock_guard lock(mutex_);
    feeds = feeds_;
  }
  for (StreamFeed* feed : feeds) feed->DecodeAhead();
}

void ClipStreamer::Run() {
  // Often enough that a ring of more than a second never runs dry, even at a high pitch.
  constexpr auto kWhileActive = std::chrono::milliseconds(20);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const std::vector<StreamFeed*> feeds = feeds_;
    lock.unlock();
    bool active = false;
    for (StreamFeed* feed : feeds) {
      feed->DecodeAhead();
      active = feed->Active() || active;
    }
    lock.lock();
    const auto woken = [this] { return woken_ || stopping_; };
    if (active) {
      wake_.wait_for(lock, kWhileActive, woken);
    } else {
      wake_.wait(lock, woken);
    }
    woken_ = false;
  }
}

}  // namespace kestrel::platform
