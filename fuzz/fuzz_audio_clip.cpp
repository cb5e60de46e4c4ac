// Sound files as the mixer decodes them: WAV and Ogg Vorbis, told apart by their content.
#include <cstddef>
#include <span>

#include "FuzzInput.h"
#include "platform/audio/AudioClipLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kestrel::platform::DecodeAudioClip(
      std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size), "pop");
  return 0;
}
