#include "platform/audio/AudioClipLoader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Log.h"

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

// Folds three or more channels to one, so the mixer only meets mono and stereo.
void FoldToMono(Decoded& d) {
  if (d.channels <= 2) return;
  const auto channels = static_cast<size_t>(d.channels);
  const size_t frames = d.samples.size() / channels;
  std::vector<int16_t> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    int64_t sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += d.samples[f * channels + c];
    // The mean of in-range samples is in range.
    mono[f] =
        static_cast<int16_t>(std::lround(static_cast<double>(sum) / static_cast<double>(channels)));
  }
  d.samples = std::move(mono);
  d.channels = 1;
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

DecodeOutcome DecodeWav(std::span<const std::byte> bytes) {
  if (bytes.size() < 12 || !StartsWith(bytes.subspan(8), "WAVE")) return Fail("not a WAVE file");
  struct Format {
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
  };
  std::optional<Format> format;
  std::optional<std::span<const std::byte>> data;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::byte* header = bytes.data() + at;
    const size_t size = ReadU32(header + 4);
    const size_t available = bytes.size() - (at + 8);
    const std::span<const std::byte> body = bytes.subspan(at + 8, std::min(size, available));
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (body.size() < 16) return Fail("format chunk too short");
      Format f;
      f.tag = ReadU16(body.data());
      f.channels = ReadU16(body.data() + 2);
      f.rate = ReadU32(body.data() + 4);
      f.blockAlign = ReadU16(body.data() + 12);
      f.bits = ReadU16(body.data() + 14);
      if (f.tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the tag
        if (body.size() < 26) return Fail("extensible format chunk too short");
        f.tag = ReadU16(body.data() + 24);
      }
      format = f;
    } else if (std::memcmp(header, "data", 4) == 0) {
      data = body;  // a data chunk cut short (a file still being written) keeps what is there
    }
    if (size > available) break;
    at += 8 + size + (size & 1);  // chunks are padded to an even length
  }
  if (!format) return Fail("no format chunk");
  if (!data) return Fail("no data chunk");
  const Format& f = *format;
  const bool pcm = f.tag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool real = f.tag == 3 && (f.bits == 32 || f.bits == 64);
  if (!pcm && !real) {
    return Fail("unsupported sample format (tag " + std::to_string(f.tag) + ", " +
                std::to_string(f.bits) + " bits)");
  }
  if (f.channels == 0 || f.rate == 0 || f.rate > 1'000'000)
    return Fail("bad channel count or sample rate");
  const size_t bytesPerSample = f.bits / 8u;
  const size_t frameBytes = bytesPerSample * f.channels;
  if (f.blockAlign != 0 && f.blockAlign != frameBytes)
    return Fail("block size does not match the format");
  const size_t frames = data->size() / frameBytes;
  if (frames == 0) return Fail("no samples");

  Decoded d;
  d.sampleRate = static_cast<int>(f.rate);
  d.channels = f.channels;
  d.samples.resize(frames * f.channels);
  const std::byte* p = data->data();
  if (pcm && f.bits == 16) {
    // The common case, as the clips are shipped: little-endian samples taken as they are.
    for (int16_t& sample : d.samples) {
      sample = static_cast<int16_t>(ReadU16(p));
      p += 2;
    }
    FoldToMono(d);
    return d;
  }
  for (int16_t& sample : d.samples) {
    if (real && f.bits == 32) {
      const uint32_t u = ReadU32(p);
      float v;
      std::memcpy(&v, &u, sizeof v);
      sample = ClipSampleOf(v);
    } else if (real) {
      const uint64_t u = ReadU32(p) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
      double v;
      std::memcpy(&v, &u, sizeof v);
      sample = ClipSampleOf(v);
    } else {
      sample = PcmSample(p, f.bits);
    }
    p += bytesPerSample;
  }
  FoldToMono(d);
  return d;
}

// libvorbisfile reads through these from the bytes in memory.
struct MemoryReader {
  std::span<const std::byte> bytes;
  size_t at = 0;
};

size_t ReadMemory(void* to, size_t size, size_t count, void* source) {
  auto& r = *static_cast<MemoryReader*>(source);
  if (size == 0) return 0;
  const size_t n = std::min(count, (r.bytes.size() - r.at) / size);
  std::memcpy(to, r.bytes.data() + r.at, n * size);
  r.at += n * size;
  return n;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto& r = *static_cast<MemoryReader*>(source);
  const auto size = static_cast<ogg_int64_t>(r.bytes.size());
  ogg_int64_t to = offset;
  if (whence == SEEK_CUR) to += static_cast<ogg_int64_t>(r.at);
  if (whence == SEEK_END) to += size;
  if (to < 0 || to > size) return -1;
  r.at = static_cast<size_t>(to);
  return 0;
}

long TellMemory(void* source) {
  return static_cast<long>(static_cast<MemoryReader*>(source)->at);
}

DecodeOutcome DecodeOgg(std::span<const std::byte> bytes) {
  MemoryReader reader{bytes, 0};
  OggVorbis_File file;
  const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
    return Fail("not an Ogg Vorbis stream");
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&file};

  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels <= 0 || info->rate <= 0) return Fail("bad Vorbis stream header");
  Decoded d;
  d.sampleRate = static_cast<int>(info->rate);
  d.channels = info->channels;
  const ogg_int64_t total = ov_pcm_total(&file, -1);
  if (total > 0) d.samples.reserve(static_cast<size_t>(total) * static_cast<size_t>(d.channels));
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: carry on after it
    if (n < 0) return Fail("corrupt Vorbis data");
    const vorbis_info* now = ov_info(&file, section);
    if (!now || now->channels != d.channels) return Fail("channel count changes within the stream");
    for (long f = 0; f < n; ++f) {
      for (int c = 0; c < d.channels; ++c) d.samples.push_back(ClipSampleOf(pcm[c][f]));
    }
  }
  if (d.samples.empty()) return Fail("no samples");
  FoldToMono(d);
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

Result<ClipRef> DecodeAudioClip(std::span<const std::byte> bytes, const std::string& clipName) {
  if (StartsWith(bytes, "RIFF")) return Finish(DecodeWav(bytes), clipName);
  if (StartsWith(bytes, "OggS")) return Finish(DecodeOgg(bytes), clipName);
  return Finish(Fail("neither a WAV nor an Ogg Vorbis file"), clipName);
}

Result<ClipRef> ReadAudioClip(const std::filesystem::path& file, const std::string& clipName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return Fail("file not found");
  // Read in one go: the music tracks are megabytes each and are read at start.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  std::vector<char> raw;
  std::ifstream in(file, std::ios::binary);
  if (!ec) {
    raw.resize(static_cast<size_t>(size));
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  }
  if (ec || !in || in.gcount() != static_cast<std::streamsize>(raw.size())) {
    return Fail("cannot read the file");
  }
  return DecodeAudioClip(std::as_bytes(std::span<const char>(raw)), clipName);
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
