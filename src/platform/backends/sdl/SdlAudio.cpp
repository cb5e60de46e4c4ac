#include "platform/backends/sdl/SdlAudio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>
#include <span>

#include "platform/core/Log.h"

namespace kestrel::platform {

struct SdlAudio::Backend {
  MixerState* state = nullptr;
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec obtained{};
  std::string driver;
};

namespace {

// Runs on SDL's audio thread: nothing here may allocate, lock or log.
void SDLCALL FillDeviceBuffer(void* user, Uint8* stream, int length) {
  auto* state = static_cast<MixerState*>(user);
  MixInto(std::span<float>(reinterpret_cast<float*>(stream),
                           static_cast<size_t>(length) / sizeof(float)),
          *state);
}

// alsa-lib's error handler type (alsa/error.h), declared here: the app takes no build
// dependency on ALSA's headers for one function.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);

extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib prints its own errors to standard error ("ALSA lib pcm.c:...: Unknown PCM
// default") through a handler the program may replace, before SDL turns the failure into
// the error string our one warning quotes. SDL loads libasound.so.2 at run time; the same
// library loaded here holds the same handler, so its messages go nowhere. The library stays
// loaded for the handler's sake. Without ALSA there is nothing to quiet; with
// LIBASOUND_DEBUG set, whoever asked for ALSA's messages sees them.
void QuietAlsaMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (SDL_getenv("LIBASOUND_DEBUG") != nullptr) return;
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    auto* setHandler = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) setHandler(&IgnoreAlsaError);
  });
}

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::Open(Mixer& mixer) {
  QuietAlsaMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warning(std::string("Audio: no audio device (") + SDL_GetError() + "); running silently");
    return nullptr;
  }
  auto backend = std::make_unique<Backend>();
  backend->state = &mixer.State();
  SDL_AudioSpec wanted{};
  wanted.freq = kMixerSampleRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = kMixerOutputChannels;
  wanted.samples = kRequestedDeviceBufferFrames;
  wanted.callback = FillDeviceBuffer;
  wanted.userdata = backend->state;
  // Only the buffer size may differ: SDL converts rate and format for us, and reporting the
  // buffer it really uses keeps the latency figure honest.
  backend->device =
      SDL_OpenAudioDevice(nullptr, 0, &wanted, &backend->obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (backend->device == 0) {
    Log::Warning(std::string("Audio: no audio device (") + SDL_GetError() + "); running silently");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  backend->driver = driver ? driver : "";
  if (backend->obtained.samples > kMaxDeviceBufferFrames) {
    Log::Warning("Audio: the device buffer holds " + std::to_string(backend->obtained.samples) +
                 " frames, more than " + std::to_string(kMaxDeviceBufferFrames));
  }
  SDL_PauseAudioDevice(backend->device, 0);
  return std::unique_ptr<SdlAudio>(new SdlAudio(std::move(backend)));
}

SdlAudio::SdlAudio(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

SdlAudio::~SdlAudio() {
  SDL_CloseAudioDevice(backend_->device);  // waits for a callback that is running
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlAudio::BufferFrames() const {
  return backend_->obtained.samples;
}

std::string SdlAudio::DriverName() const {
  return backend_->driver;
}

}  // namespace kestrel::platform
