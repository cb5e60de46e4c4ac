/*
 * Turns float samples into a little-endian WAV file and mixes a headless run's sound in step with
 * its elapsed seconds. Open puts down a header with zero sizes, Write appends samples and counts
 * frames, and Close seeks back to overwrite the header with that count. A failed Write or Close
 * leaves its text in problem_, which decides whether Close renames the temporary file or deletes
 * it. RunFrame feeds Write and closes the writer at the first failure, while the mixing goes on.
 */
#include "platform/audio/WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/Log.h"
#include "platform/services/FileReplace.h"

namespace kestrel::platform {

namespace {

// 12 + 26 + 12 + 8 bytes. Header's offsets depend on this sum.
constexpr uint32_t kHeaderBytes = 58;  // RIFF, fmt (18-byte body), fact and data headers
constexpr uint32_t kFrameBytes = kMixerOutputChannels * sizeof(float);

void PutU32(std::byte* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::byte>((v >> (8 * k)) & 0xFF);
}
void PutU16(std::byte* p, uint16_t v) {
  p[0] = static_cast<std::byte>(v & 0xFF);
  p[1] = static_cast<std::byte>(v >> 8);
}

std::array<std::byte, kHeaderBytes> Header(uint64_t frames) {
  // The sizes are 32-bit fields, so a longer capture is capped, leaving room for the RIFF size to
  // add its 50 bytes without wrapping. 800 stereo frames give 6400 data bytes and a RIFF size of
  // 6450.
  const auto dataBytes =
      static_cast<uint32_t>(std::min<uint64_t>(frames * kFrameBytes, 0xFFFFFFFFu - kHeaderBytes));
  std::array<std::byte, kHeaderBytes> h{};
  std::byte* p = h.data();
  std::memcpy(p, "RIFF", 4);
  PutU32(p + 4, kHeaderBytes - 8 + dataBytes);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  PutU32(p + 16, 18);
  PutU16(p + 20, 3);  // IEEE float
  PutU16(p + 22, kMixerOutputChannels);
  PutU32(p + 24, kMixerSampleRate);
  PutU32(p + 28, kMixerSampleRate * kFrameBytes);
  PutU16(p + 32, kFrameBytes);
  PutU16(p + 34, 32);
  PutU16(p + 36, 0);
  std::memcpy(p + 38, "fact", 4);  // non-PCM WAV files carry their frame count here
  PutU32(p + 42, 4);
  PutU32(p + 46, static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFFu)));
  std::memcpy(p + 50, "data", 4);
  PutU32(p + 54, dataBytes);
  return h;
}

// Reads errno, so call it before any cleanup that could change it.
Problem Failed(const char* what, const std::filesystem::path& path) {
  return Problem{std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno)};
}

// 0644 less the process's umask, as an ordinary new file would get.
mode_t SharedMode() {
  // umask can only be read by setting it, hence the second call to restore it. A mask of 027
  // yields 0640.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

// A device or a pipe: a rename would put a regular file where it was.
bool IsWrittenInPlace(const std::filesystem::path& file) {
  std::error_code ec;
  // status follows links, so a link to a device counts as the device. A missing target yields
  // false and goes through a temporary file.
  const auto status = std::filesystem::status(file, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) (void)Close();
}

void WavWriter::Keep(Problem problem) {
  // The first failure wins; an empty problem_ means none so far.
  if (problem_.empty()) problem_ = std::move(problem.message);
}

Result<void> WavWriter::Open(const std::filesystem::path& file) {
  if (file_) (void)Close();
  path_ = file;
  temporary_.clear();
  frames_ = 0;
  problem_.clear();
  if (IsWrittenInPlace(file)) {
    file_ = std::fopen(file.c_str(), "wb");
    if (!file_) return Failed("create", file);
  } else {
    // The same folder keeps both names on one file system, which rename requires.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::string name =
        (folder / (file.filename().string() + std::string(kTemporarySuffix) + "XXXXXX")).string();
    // Close-on-exec: a child the device spawns meanwhile must not inherit the file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Failed("create", file);
    // mkostemp creates the file with mode 0600, which the rename would otherwise carry over to the
    // target.
    file_ = ::fchmod(fd, SharedMode()) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file_) {
      Problem error = Failed("create", file);
      ::close(fd);
      ::unlink(name.c_str());
      return error;
    }
    // Set only once the stream exists: from here on, Close must rename or remove this file.
    temporary_ = name;
  }
  const auto header = Header(0);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    Problem error = Failed("write", file);
    std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    return error;
  }
  return {};
}

Result<void> WavWriter::Write(std::span<const float> stereo) {
  if (!file_) return Problem{"no WAV file open"};
  // Rounds down: five floats make two frames, and the fifth is dropped.
  const size_t frames = stereo.size() / kMixerOutputChannels;
  // Samples go out little-endian, as the format wants, whatever the machine.
  std::vector<std::byte> bytes(frames * kFrameBytes);
  for (size_t k = 0; k < frames * kMixerOutputChannels; ++k) {
    uint32_t u;
    std::memcpy(&u, &stereo[k], sizeof u);
    PutU32(bytes.data() + 4 * k, u);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Problem error = Failed("write", path_);
    Keep(error);
    return error;
  }
  frames_ += frames;
  return {};
}

Result<void> WavWriter::Close() {
  if (!file_) {
    if (problem_.empty()) return {};
    return Problem{problem_};
  }
  const auto header = Header(frames_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
      std::fflush(file_) != 0) {
    Keep(Failed("write", path_));
  }
  // close reports a write the system could not complete (a full disk on some file systems).
  if (std::fclose(file_) != 0) Keep(Failed("write", path_));
  // The stream is gone even when fclose fails, so it must not be closed again.
  file_ = nullptr;
  if (!temporary_.empty()) {
    if (problem_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      Keep(Failed("replace", path_));
    }
    // Tested anew, so that a failed rename also removes the temporary file.
    if (!problem_.empty()) ::unlink(temporary_.c_str());
  }
  if (problem_.empty()) return {};
  return Problem{problem_};
}

size_t HeadlessAudio::RunFrame(double seconds) {
  // Written negated so that NaN is turned away too.
  if (!(seconds > 0.0)) return 0;
  seconds_ += seconds;
  // Rounds the running total, not each step: three steps of 1/144 s end at 333, 667 and 1000, so
  // they mix 333, 334 and 333 frames.
  const auto until = static_cast<uint64_t>(std::llround(seconds_ * kMixerSampleRate));
  const size_t frames = until > frames_ ? static_cast<size_t>(until - frames_) : 0;
  frames_ += frames;
  buffer_.resize(frames * kMixerOutputChannels);
  mixer_.Render(buffer_);
  if (writer_ && writer_->IsOpen()) {
    if (const Result<void> written = writer_->Write(buffer_); !written) {
      Log::Error("Audio output: " + written.problem() + "; no more sound is written");
      (void)writer_->Close();
    }
  }
  return frames;
}

}  // namespace kestrel::platform
