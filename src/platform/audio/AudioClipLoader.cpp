#include "platform/audio/AudioClipLoader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Log.h"
#include "platform/services/FileLimits.h"
#include "platform/services/RegularFile.h"

namespace kestrel::platform {

namespace {

struct Decoded {
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

// The decoded sound, or why there is none.
using DecodeOutcome = Result<Decoded>;

Problem Fail(std::string why) {
  return Problem{std::move(why)};
}

// Where a clip's bytes come from: memory, or a file read piece by piece. Its size bounds
// what a header may claim.
class ClipBytes {
 public:
  virtual ~ClipBytes() = default;
  virtual uint64_t size() const = 0;
  // Fills `into` from `offset`: the count read, fewer where the bytes end or on a read
  // error (then failed() tells).
  virtual size_t ReadAt(uint64_t offset, std::span<std::byte> into) = 0;
  virtual bool failed() const { return false; }
};

class MemoryBytes final : public ClipBytes {
 public:
  explicit MemoryBytes(std::span<const std::byte> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, std::span<std::byte> into) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::span<const std::byte> bytes_;
};

class FileBytes final : public ClipBytes {
 public:
  explicit FileBytes(const RegularFile& file) : file_(file) {}
  uint64_t size() const override { return file_.size(); }
  size_t ReadAt(uint64_t offset, std::span<std::byte> into) override {
    const Result<size_t> read = file_.ReadAt(offset, into);
    if (!read) failed_ = true;
    return read.value_or(0);
  }
  bool failed() const override { return failed_; }

 private:
  const RegularFile& file_;
  bool failed_ = false;
};

// Reads exactly `into.size()` bytes at `offset`.
bool ReadExactly(ClipBytes& bytes, uint64_t offset, std::span<std::byte> into) {
  return bytes.ReadAt(offset, into) == into.size();
}

bool StartsWith(std::span<const std::byte> bytes, const char* magic) {
  const size_t n = std::strlen(magic);
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

uint32_t ReadU32(const std::byte* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadU16(const std::byte* p) {
  return static_cast<uint16_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8));
}

// Drops the low `shift` bits, rounding to the nearest; the rounding may carry the largest
// values past 32767, so they are held there rather than wrapped to -32768.
int16_t Narrow(int64_t v, int shift) {
  const int64_t rounded = (v + (int64_t{1} << (shift - 1))) >> shift;
  return static_cast<int16_t>(std::min<int64_t>(rounded, std::numeric_limits<int16_t>::max()));
}

int16_t PcmSample(const std::byte* p, int bits) {
  switch (bits) {
    case 8:
      return static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);  // 8-bit WAV is unsigned
    case 16:
      return static_cast<int16_t>(ReadU16(p));
    case 24: {
      const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16);
      return Narrow(static_cast<int32_t>(u << 8) >> 8, 8);
    }
    default:
      return Narrow(static_cast<int32_t>(ReadU32(p)), 16);
  }
}

// The mean of a frame's channels: how three or more channels are folded to mono, so the
// mixer only meets mono and stereo. The mean of in-range samples is in range.
int16_t MeanOf(std::span<const int16_t> frame) {
  int64_t sum = 0;
  for (int16_t s : frame) sum += s;
  return static_cast<int16_t>(
      std::lround(static_cast<double>(sum) / static_cast<double>(frame.size())));
}

struct WavFormat {
  uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0;
};

int16_t WavSample(const std::byte* p, const WavFormat& f) {
  if (f.tag == 3 && f.bits == 32) {
    const uint32_t u = ReadU32(p);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return ClipSampleOf(v);
  }
  if (f.tag == 3) {
    const uint64_t u = ReadU32(p) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return ClipSampleOf(v);
  }
  return PcmSample(p, f.bits);
}

// A chunk's four-letter name as the log shows it.
std::string ChunkName(const std::byte* id) {
  std::string name = "\"";
  for (int k = 0; k < 4; ++k) {
    const auto c = static_cast<unsigned char>(id[k]);
    name += std::isprint(c) ? static_cast<char>(c) : '?';
  }
  return name + "\"";
}

bool LooksLikeChunkId(ClipBytes& bytes, uint64_t at) {
  std::array<std::byte, 4> id{};
  if (!ReadExactly(bytes, at, id)) return false;
  return std::all_of(id.begin(), id.end(), [](std::byte b) {
    const auto c = static_cast<unsigned char>(b);
    return c >= 0x20 && c < 0x7F;
  });
}

DecodeOutcome DecodeWav(ClipBytes& bytes) {
  std::array<std::byte, 12> riff{};
  if (!ReadExactly(bytes, 0, riff) || !StartsWith(std::span(riff).subspan(8), "WAVE"))
    return Fail("not a WAVE file");
  std::optional<WavFormat> format;
  std::optional<std::pair<uint64_t, uint64_t>> data;  // where the samples begin, how many bytes
  const uint64_t total = bytes.size();
  uint64_t at = 12;
  // A file of nothing but empty chunks would take minutes to walk; real ones hold a few.
  constexpr int kMaxChunks = 1024;
  for (int chunks = 0; at + 8 <= total && !(format && data); ++chunks) {
    if (chunks == kMaxChunks)
      return Fail("more than " + std::to_string(kMaxChunks) + " chunks before the samples");
    std::array<std::byte, 8> header{};
    if (!ReadExactly(bytes, at, header)) break;
    const uint64_t size = ReadU32(header.data() + 4);
    const uint64_t available = total - (at + 8);
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      std::array<std::byte, 26> body{};
      const size_t got = bytes.ReadAt(at + 8, std::span(body).first(std::min<uint64_t>(
                                                  body.size(), std::min(size, available))));
      if (got < 16) return Fail("format chunk too short");
      WavFormat f;
      f.tag = ReadU16(body.data());
      f.channels = ReadU16(body.data() + 2);
      f.rate = ReadU32(body.data() + 4);
      f.blockAlign = ReadU16(body.data() + 12);
      f.bits = ReadU16(body.data() + 14);
      if (f.tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the tag
        if (got < 26) return Fail("extensible format chunk too short");
        f.tag = ReadU16(body.data() + 24);
      }
      format = f;
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      data.emplace(at + 8, size);
    }
    if (size > available) {
      // A chunk after the samples that runs past the end is of no matter; one that would
      // hold or hide them makes the file unreadable as it stands.
      if (data && data->first < at + 8) break;
      return Fail("the " + ChunkName(header.data()) + " chunk claims " + std::to_string(size) +
                  " bytes, more than the " + std::to_string(available) + " left in the file");
    }
    uint64_t next = at + 8 + size;
    // Chunks are padded to an even length; some writers leave the pad byte out, and then a
    // chunk name stands where the pad would be.
    if ((size & 1) != 0 && (LooksLikeChunkId(bytes, next + 1) || !LooksLikeChunkId(bytes, next)))
      ++next;
    at = next;
  }
  if (bytes.failed()) return Fail("cannot read the file");
  if (!format) return Fail("no format chunk");
  if (!data) return Fail("no data chunk");
  const WavFormat& f = *format;
  const bool pcm = f.tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool real = f.tag == 3 && (f.bits == 32 || f.bits == 64);
  if (!pcm && !real) {
    return Fail("unsupported sample format (tag " + std::to_string(f.tag) + ", " +
                std::to_string(f.bits) + " bits)");
  }
  if (Result<void> shape = CheckClipFormat(f.channels, f.rate); !shape)
    return Fail(shape.problem());
  const size_t bytesPerSample = f.bits / 8u;
  const size_t frameBytes = bytesPerSample * f.channels;
  if (f.blockAlign != 0 && f.blockAlign != frameBytes)
    return Fail("block size does not match the format");
  const uint64_t frames = data->second / frameBytes;
  if (frames == 0) return Fail("no samples");
  if (Result<void> length = CheckClipLength(frames, f.rate); !length) return Fail(length.problem());

  Decoded d;
  d.sampleRate = static_cast<int>(f.rate);
  d.channels = f.channels <= 2 ? f.channels : 1;
  d.samples.resize(static_cast<size_t>(frames) * static_cast<size_t>(d.channels));
  // The samples are read a block of frames at a time: the file is never held whole.
  constexpr size_t kBlockFrames = 8192;
  std::vector<std::byte> block(kBlockFrames * frameBytes);
  std::vector<int16_t> frame(f.channels);
  int16_t* out = d.samples.data();
  for (uint64_t done = 0; done < frames;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlockFrames, frames - done));
    const std::span<std::byte> piece = std::span(block).first(count * frameBytes);
    if (!ReadExactly(bytes, data->first + done * frameBytes, piece))
      return Fail("cannot read the file");
    const std::byte* p = piece.data();
    if (pcm && f.bits == 16 && f.channels <= 2) {
      // The common case, as the clips are shipped: little-endian samples taken as they are.
      for (size_t k = 0; k < count * f.channels; ++k, p += 2)
        *out++ = static_cast<int16_t>(ReadU16(p));
    } else {
      for (size_t k = 0; k < count; ++k) {
        for (int16_t& s : frame) {
          s = WavSample(p, f);
          p += bytesPerSample;
        }
        if (f.channels <= 2) {
          out = std::copy(frame.begin(), frame.end(), out);
        } else {
          *out++ = MeanOf(frame);
        }
      }
    }
    done += count;
  }
  return d;
}

// libvorbisfile reads through these from the clip's bytes.
struct VorbisReader {
  ClipBytes& bytes;
  uint64_t at = 0;
};

size_t ReadVorbis(void* to, size_t size, size_t count, void* source) {
  auto& r = *static_cast<VorbisReader*>(source);
  if (size == 0 || count == 0) return 0;
  const uint64_t left = r.at < r.bytes.size() ? r.bytes.size() - r.at : 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, left / size));
  const size_t got = r.bytes.ReadAt(r.at, std::span(static_cast<std::byte*>(to), n * size));
  r.at += got;
  return got / size;
}

int SeekVorbis(void* source, ogg_int64_t offset, int whence) {
  auto& r = *static_cast<VorbisReader*>(source);
  const auto size = static_cast<ogg_int64_t>(r.bytes.size());
  ogg_int64_t to = offset;
  if (whence == SEEK_CUR) to += static_cast<ogg_int64_t>(r.at);
  if (whence == SEEK_END) to += size;
  if (to < 0 || to > size) return -1;
  r.at = static_cast<uint64_t>(to);
  return 0;
}

long TellVorbis(void* source) {
  return static_cast<long>(static_cast<VorbisReader*>(source)->at);
}

// Vorbis packs a few seconds of sound into a kilobyte at the lowest rates, and silence
// tighter still: what is reserved ahead is held to this many frames for each byte of the
// file, the samples beyond it grow the clip as they are decoded.
constexpr uint64_t kReservedFramesPerOggByte = 16;

DecodeOutcome DecodeOgg(ClipBytes& bytes) {
  VorbisReader reader{bytes, 0};
  OggVorbis_File file;
  const ov_callbacks callbacks{ReadVorbis, SeekVorbis, nullptr, TellVorbis};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) {
    if (bytes.failed()) return Fail("cannot read the file");
    return Fail("not an Ogg Vorbis stream");
  }
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&file};

  const vorbis_info* info = ov_info(&file, -1);
  if (!info) return Fail("bad Vorbis stream header");
  if (Result<void> shape = CheckClipFormat(info->channels, info->rate); !shape)
    return Fail(shape.problem());
  Decoded d;
  d.sampleRate = static_cast<int>(info->rate);
  d.channels = info->channels;
  const auto channels = static_cast<size_t>(d.channels);
  // The length the last page claims: checked, and then trusted only as far as the file
  // could hold it.
  const ogg_int64_t claimed = ov_pcm_total(&file, -1);
  if (claimed > 0) {
    if (Result<void> length = CheckClipLength(static_cast<uint64_t>(claimed), info->rate); !length)
      return Fail(length.problem());
    const uint64_t frames =
        std::min(static_cast<uint64_t>(claimed), bytes.size() * kReservedFramesPerOggByte);
    d.samples.reserve(static_cast<size_t>(frames) * (channels <= 2 ? channels : 1));
  }
  const uint64_t maxFrames =
      static_cast<uint64_t>(kMaxClipSeconds) * static_cast<uint64_t>(info->rate);
  uint64_t decodedFrames = 0;
  std::vector<int16_t> frame(channels);
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: carry on after it
    if (n < 0) return Fail(bytes.failed() ? "cannot read the file" : "corrupt Vorbis data");
    const vorbis_info* now = ov_info(&file, section);
    if (!now || now->channels != d.channels) return Fail("channel count changes within the stream");
    // A stream whose last page claims less than it holds is still held to the limit.
    decodedFrames += static_cast<uint64_t>(n);
    if (decodedFrames > maxFrames) {
      if (Result<void> length = CheckClipLength(decodedFrames, info->rate); !length)
        return Fail(length.problem());
    }
    for (long f = 0; f < n; ++f) {
      for (size_t c = 0; c < channels; ++c) frame[c] = ClipSampleOf(pcm[c][f]);
      if (channels <= 2) {
        d.samples.insert(d.samples.end(), frame.begin(), frame.end());
      } else {
        d.samples.push_back(MeanOf(frame));
      }
    }
  }
  if (d.samples.empty()) return Fail("no samples");
  if (channels > 2) d.channels = 1;
  return d;
}

Result<ClipRef> Finish(DecodeOutcome outcome, const std::string& clipName) {
  if (!outcome) return Problem{outcome.problem()};
  auto clip = std::make_shared<AudioClip>();
  clip->name = clipName;
  clip->sampleRate = outcome->sampleRate;
  clip->channels = outcome->channels;
  clip->samples = std::move(outcome->samples);
  return ClipRef(std::move(clip));
}

// Tells the format from the first bytes and decodes. Nothing escapes it: whatever a
// decoder throws (memory it could not have) becomes the clip's problem, so that a clip
// decoded on a worker thread never takes the app down.
Result<ClipRef> Decode(ClipBytes& bytes, const std::string& clipName) noexcept {
  try {
    std::array<std::byte, 4> magic{};
    const size_t got = bytes.ReadAt(0, magic);
    if (bytes.failed()) return Fail("cannot read the file");
    const std::span<const std::byte> start = std::span(magic).first(got);
    if (StartsWith(start, "RIFF")) return Finish(DecodeWav(bytes), clipName);
    if (StartsWith(start, "OggS")) return Finish(DecodeOgg(bytes), clipName);
    return Fail("neither a WAV nor an Ogg Vorbis file");
  } catch (const std::exception& e) {
    return Fail(std::string("the clip could not be decoded (") + e.what() + ")");
  } catch (...) {
    return Fail("the clip could not be decoded");
  }
}

}  // namespace

int16_t ClipSampleOf(double level) {
  if (!std::isfinite(level)) return 0;
  const double scaled =
      std::clamp(level * AudioClip::kFullScale, double{std::numeric_limits<int16_t>::min()},
                 double{std::numeric_limits<int16_t>::max()});
  return static_cast<int16_t>(std::lround(scaled));
}

ClipRef SilentClip(const std::string& clipName) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = clipName;
  return clip;
}

Result<void> CheckClipFormat(int64_t channels, int64_t sampleRate) {
  if (channels <= 0) return Fail("the format gives no channels");
  if (channels > kMaxClipChannels) {
    return Fail("the format gives " + std::to_string(channels) + " channels, over the limit of " +
                std::to_string(kMaxClipChannels));
  }
  if (sampleRate <= 0) return Fail("the format gives no sample rate");
  if (sampleRate > kMaxClipSampleRate) {
    return Fail("the format gives a sample rate of " + std::to_string(sampleRate) +
                " Hz, over the limit of " + std::to_string(kMaxClipSampleRate) + " Hz");
  }
  return {};
}

Result<void> CheckClipLength(uint64_t frames, int64_t sampleRate) {
  const auto rate = static_cast<uint64_t>(sampleRate);
  if (frames <= static_cast<uint64_t>(kMaxClipSeconds) * rate) return {};
  const uint64_t seconds = frames / rate + (frames % rate != 0 ? 1 : 0);
  return Fail("the sound lasts " + std::to_string(seconds) + " s, over the limit of " +
              std::to_string(kMaxClipSeconds / 60) + " minutes");
}

Result<ClipRef> DecodeAudioClip(std::span<const std::byte> bytes, const std::string& clipName) {
  MemoryBytes memory(bytes);
  return Decode(memory, clipName);
}

Result<ClipRef> ReadAudioClip(const std::filesystem::path& file, const std::string& clipName) {
  const Result<RegularFile> opened = RegularFile::Open(file);
  if (!opened) return Fail(opened.problem());
  FileBytes bytes(*opened);
  return Decode(bytes, clipName);
}

void LogClipLoadFailure(const std::filesystem::path& file, const std::string& clipName,
                        const std::string& reason) {
  Log::Error("Audio clip " + clipName + ": cannot load " + file.string() + ": " + reason);
}

Result<ClipRef> LoadAudioClip(const std::filesystem::path& file, const std::string& clipName) {
  Result<ClipRef> result = ReadAudioClip(file, clipName);
  if (!result) LogClipLoadFailure(file, clipName, result.problem());
  return result;
}

}  // namespace kestrel::platform
