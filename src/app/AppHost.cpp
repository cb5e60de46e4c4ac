#include "app/AppHost.h"

#include <map>
#include <mutex>

#include "app/KestrelManager.h"
#include "app/Thumbnails.h"
#include "audio/AudioManager.h"
#include "fx/FxList.h"
#include "platform/AudioClipLoader.h"
#include "platform/Device.h"
#include "platform/Dump.h"
#include "platform/Preferences.h"
#include "scenes/Art.h"
#include "scenes/KestrelScenes.h"

namespace kestrel {

namespace {

// Decoded clips by file, shared by every host of the process: the music tracks are tens
// of megabytes, and clips are read-only once made. Failed loads are not kept, so that
// each host reports them.
platform::ClipRef LoadClip(const std::filesystem::path& file, const std::string& clipName) {
  static std::mutex mutex;
  static std::map<std::pair<std::filesystem::path, std::string>, platform::ClipRef> loaded;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(file, clipName);
  if (auto found = loaded.find(key); found != loaded.end()) return found->second;
  platform::ClipLoadResult result = platform::LoadAudioClip(file, clipName);
  if (result.ok()) loaded.emplace(key, result.clip);
  return result.clip;
}

// Gives the configuration's clip records their sound, found by clip name in `soundsDir`.
// A clip that cannot be loaded stays silent; the loader has logged why.
void LoadClips(const KestrelConfig& config, const std::filesystem::path& soundsDir) {
  for (const auto* list : {&config.audioFiles, &config.musicFiles}) {
    for (const AudioFileRef& file : *list) {
      if (!file || !file->audioClip) continue;
      const std::string& name = file->audioClip->name;
      file->audioClip = LoadClip(soundsDir / (name + ".wav"), name);
    }
  }
}

}  // namespace

AppHost::AppHost(HostSetup setup) {
  // The generated art first, so that the data refers to the real pictures.
  AddKestrelArt(assets_);
  if (setup.thumbnailsDir) AddFxThumbnails(assets_, *setup.thumbnailsDir);
  data_ = LoadAppData(setup.assetsDir, setup.settingsFile, static_cast<int>(kFxNames.size()),
                      assets_);

  platform::Services services;
  services.assets = &assets_;
  services.prefs = setup.prefs;
  if (!services.prefs) {
    ownedPrefs_ = std::make_unique<platform::MemoryPreferences>();
    services.prefs = ownedPrefs_.get();
  }
  services.device = setup.device;
  if (!services.device) {
    const KestrelConfig& config = *data_.config;
    ownedDevice_ = std::make_unique<platform::DesktopDevice>(
        platform::DeviceIdentity{config.productName, config.version, config.identifier});
    services.device = ownedDevice_.get();
  }

  std::unique_ptr<platform::Clock> clock;
  if (setup.fixedStep) {
    auto fixed = std::make_unique<platform::FixedClock>(*setup.fixedStep);
    fixedClock_ = fixed.get();
    clock = std::move(fixed);
  } else {
    clock = std::make_unique<platform::RealClock>();
  }
  engine_ = std::make_unique<platform::Engine>(services, std::move(clock));

  if (data_.config) LoadClips(*data_.config, setup.soundsDir);
  mixer_ = std::make_unique<platform::Mixer>();
  AudioManager::mixer = mixer_.get();
  if (setup.audio == AudioOutput::Headless) {
    headlessAudio_ = std::make_unique<platform::HeadlessAudio>(*mixer_, setup.audioOut);
  }
  // Before the frame's routines, the sound up to this frame's time is mixed: what this
  // frame's routines ask for starts at this frame's time in the next frame's mix.
  engine_->AddServicePump([this] {
    if (headlessAudio_) {
      headlessAudio_->RunFrame(engine_->realtimeSinceStartup() - headlessAudio_->SecondsRun());
    } else {
      mixer_->Flush();
    }
  });
  localization_ = Localization::Load(setup.assetsDir / "localization",
                                     services.device->SystemLanguage());
  Localization::current = &localization_;

  RegisterKestrelScenes(*engine_, SceneContent{data_.config, data_.settings});
}

AppHost::~AppHost() {
  engine_.reset();
  if (AudioManager::mixer == mixer_.get()) AudioManager::mixer = nullptr;
  if (Localization::current == &localization_) Localization::current = nullptr;
}

void AppHost::Launch() { engine_->LoadScene(0); }

nlohmann::json AppHost::Dump() const {
  nlohmann::json dump;
  dump["time"] = engine_->time();
  dump["frame"] = engine_->frameCount();
  const KestrelManager* app = KestrelManager::Instance;
  dump["state"] = app && !app->State.empty() ? nlohmann::json(app->State) : nlohmann::json(nullptr);
  nlohmann::json prefs = nlohmann::json::object();
  for (const auto& [key, value] : engine_->prefs().All()) prefs[key] = value;
  dump["prefs"] = prefs;
  nlohmann::json log = nlohmann::json::array();
  for (const auto& line : log_.sink().Lines()) {
    log.push_back({{"level", std::string(platform::LogLevelName(line.level))}, {"text", line.text}});
  }
  dump["log"] = log;
  dump["roots"] = platform::DumpRoots(*engine_);
  return dump;
}

}  // namespace kestrel
