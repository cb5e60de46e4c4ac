// Decodes sound files into clips of 16-bit samples: WAV (8/16/24/32-bit integer PCM and
// 32/64-bit float, mono or stereo; more channels are folded to mono) and Ogg Vorbis.
// Integer PCM is scaled by its bit depth (16-bit samples are kept as they are); float
// sources map 1.0 to 32767. A sample beyond full scale is held at the 16-bit limit and
// never wraps. The format is told by the file's content, not its name. Loading never
// throws: a file that is missing or cannot be decoded gives the problem, and the caller
// goes on with a silent clip (SilentClip). What a header claims is checked against the
// limits of FileLimits.h and against the file's size before anything is reserved, so a
// small file cannot claim gigabytes; a file is read piece by piece, never whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/core/Result.h"
#include "platform/services/Assets.h"

namespace kestrel::platform {

// Reads and decodes `file` into a clip called `clipName`. On failure it also logs the
// error "Audio clip <clipName>: cannot load <file>: <reason>"; the problem is the reason.
Result<ClipRef> LoadAudioClip(const std::filesystem::path& file, const std::string& clipName);
// The same without the log line, for loading off the main thread; the caller logs a
// failure with LogClipLoadFailure.
Result<ClipRef> ReadAudioClip(const std::filesystem::path& file, const std::string& clipName);
void LogClipLoadFailure(const std::filesystem::path& file, const std::string& clipName,
                        const std::string& reason);

// Decodes bytes already in memory. Logs nothing.
Result<ClipRef> DecodeAudioClip(std::span<const std::byte> bytes, const std::string& clipName);

// Whether a stream of `channels` at `sampleRate` may be decoded: neither zero nor over the
// limits. The problem says which and names the limit. For every decoder of clips, the
// whole-file ones here and any that streams.
Result<void> CheckClipFormat(int64_t channels, int64_t sampleRate);
// Whether `frames` at `sampleRate` (already checked) last no longer than the limit.
Result<void> CheckClipLength(uint64_t frames, int64_t sampleRate);

// A clip without samples called `clipName`: it plays as silence. What a clip that could not
// be loaded stands in for.
ClipRef SilentClip(const std::string& clipName);

// The clip sample of a level where 1.0 is full scale: rounded to the nearest step and held
// within -32768..32767; NaN and infinities give silence (0). For clips made in code.
int16_t ClipSampleOf(double level);

}  // namespace kestrel::platform
