// Puts the app together: loads the data assets, creates the engine with its services,
// registers the scenes and launches scene 0. Shared by the command line and the tests,
// so that a test drives exactly what a user runs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "model/AssetLoader.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/WavWriter.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Assets.h"
#include "platform/services/Localization.h"

namespace kestrel {

namespace platform {
class Preferences;
class Device;
class HttpClient;
class MailClient;
class Analytics;
class Clipboard;
class ShareSheet;
}  // namespace platform

// What answers the app's HTTP requests when no client is injected.
enum class Network {
  // A double that answers nothing (every address unreachable): a run contacts no one.
  Offline,
  // libcurl, trusting the settings' caFile besides the system's certificates. On the fixed
  // clock every frame first settles the transfers sent before it, so that a headless run
  // gives the same result every time.
  Live,
};

// Where the mixed sound goes: mixed on the frame loop at the clock's pace (and written
// when there is a writer), or pulled by an audio device that the caller opens.
enum class AudioOutput { Headless, Device };

struct HostSetup {
  std::filesystem::path assetsDir;
  std::optional<std::filesystem::path> settingsFile;
  // The stored preferences; null: an in-memory store.
  platform::Preferences* prefs = nullptr;
  // The device services; null: the desktop ones, with the identity from the configuration.
  platform::Device* device = nullptr;
  // The HTTP client, pumped every frame; it must outlive the host. Null: the host makes the
  // one `network` names.
  platform::HttpClient* http = nullptr;
  Network network = Network::Offline;
  // The mail client; it must outlive the host. Null: the host makes the one `network`
  // names (a recording double that sends nothing when offline).
  platform::MailClient* mail = nullptr;
  // Where the app's events go; it must outlive the host. Null: a recording double that
  // keeps them in memory and sends nothing.
  platform::Analytics* analytics = nullptr;
  // The system clipboard; it must outlive the host. Null: an in-memory recording double.
  platform::Clipboard* clipboard = nullptr;
  // The system's share sheet; it must outlive the host. Null: a recording double, which
  // passes each request on to the sheet the scene draws (the desktop has no sheet).
  platform::ShareSheet* share = nullptr;
  // Seconds per frame of the fixed clock; none: the real-time clock.
  std::optional<double> fixedStep = 1.0 / 60.0;
  AudioOutput audio = AudioOutput::Headless;
  // Headless runs write their sound here when set; it must outlive the host.
  platform::WavWriter* audioOut = nullptr;
  // The sound files, one <clip name>.wav a clip of the configuration's lists.
  std::filesystem::path soundsDir = KESTREL_SOUNDS_DIR;
  // The FX thumbnails written by the build; none: the drawn FX pictures.
  std::optional<std::filesystem::path> thumbnailsDir = KESTREL_THUMBNAILS_DIR;
  // Where the run's log lines are kept for dumps: a capture the caller started before
  // anything it does ahead of the host can log (opening the preferences), and that
  // outlives the host. Null: the host keeps the lines logged from its creation on.
  const platform::MemoryLogSink* log = nullptr;
};

class AppHost {
 public:
  explicit AppHost(HostSetup setup);
  ~AppHost();
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  platform::Engine& engine() { return *engine_; }
  // The fixed clock, or null on the real-time clock.
  platform::FixedClock* fixedClock() { return fixedClock_; }
  const LoadedAssets& data() const { return data_; }
  const platform::MemoryLogSink& log() const { return *log_; }
  // The mixer every channel of the app plays on.
  platform::Mixer& mixer() { return *mixer_; }

  // Opens scene 0, as launching the app does.
  void Launch();
  // {"time", "frame", "state", "prefs", "log", "roots"}. The tree is laid out first, so that
  // each object's "rect" is where the next picture would put it.
  nlohmann::json Dump() const;

 private:
  // First, so that everything the host does is in the log.
  std::unique_ptr<platform::ScopedLogCapture> ownLog_;
  const platform::MemoryLogSink* log_;
  platform::AssetStore assets_;
  LoadedAssets data_;
  std::unique_ptr<platform::Preferences> ownedPrefs_;
  std::unique_ptr<platform::Device> ownedDevice_;
  std::unique_ptr<platform::HttpClient> ownedHttp_;
  std::unique_ptr<platform::MailClient> ownedMail_;
  std::unique_ptr<platform::Analytics> ownedAnalytics_;
  std::unique_ptr<platform::Clipboard> ownedClipboard_;
  std::unique_ptr<platform::ShareSheet> ownedShare_;
  // Declared before the engine, so that the audio manager's channels go before the mixer.
  std::unique_ptr<platform::Mixer> mixer_;
  std::unique_ptr<platform::HeadlessAudio> headlessAudio_;
  platform::Localization localization_;
  class ClipLoading;
  std::unique_ptr<ClipLoading> clips_;  // before the engine: the main scene applies it
  std::unique_ptr<platform::Engine> engine_;
  platform::FixedClock* fixedClock_ = nullptr;  // owned by the engine
};

}  // namespace kestrel
