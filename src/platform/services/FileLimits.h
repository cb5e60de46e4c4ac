// The largest sound and picture the app takes from a file, in one place. They lie far
// beyond any clip or sprite the app ships or a user would make, and keep a broken or
// hostile file from costing gigabytes of memory or minutes of decoding: a file over them is
// refused whole, with a message naming the file, what is wrong and the limit. Nothing here
// reads a file.
#pragma once

namespace kestrel::platform {

// A clip lasts at most 10 minutes at its own rate and channels: 115 MB of 16-bit samples
// at 48 kHz stereo, the most a clip may cost.
inline constexpr int kMaxClipSeconds = 10 * 60;
// 7.1 surround; a clip of three or more channels is folded to mono as it is decoded.
inline constexpr int kMaxClipChannels = 8;
// The highest rate studio files use.
inline constexpr int kMaxClipSampleRate = 192'000;

// A sprite read from a file is at most 8192 x 8192 pixels (256 MB at 4 bytes a pixel),
// told from its header before any pixel is decoded.
inline constexpr int kMaxSpriteSide = 8192;

}  // namespace kestrel::platform
