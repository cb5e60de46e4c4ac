#include "host/AppHost.h"

#include <cstdlib>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "app/KestrelManager.h"
#include "audio/AudioManager.h"
#include "fx/effects/Collection.h"
#include "host/Thumbnails.h"
#include "platform/analytics/DesktopAnalytics.h"
#include "platform/audio/AudioClipLoader.h"
#include "platform/audio/ClipStream.h"
#include "platform/backends/curl/CurlHttp.h"
#include "platform/backends/curl/CurlMail.h"
#include "platform/core/Dump.h"
#include "platform/net/Mail.h"
#include "platform/net/RecordingHttp.h"
#include "platform/services/Analytics.h"
#include "platform/services/Clipboard.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "platform/services/ShareSheet.h"
#include "platform/ui/Layout.h"
#include "scenes/Art.h"
#include "scenes/KestrelScenes.h"

namespace kestrel {

namespace {

enum class ClipUse { Sound, Music };

// Where a clip record's sound is: music is streamed from its Ogg Vorbis file when the
// sounds folder has one; everything else is a WAV file, decoded whole.
std::filesystem::path ClipFile(const std::filesystem::path& soundsDir, const std::string& name,
                               ClipUse use) {
  if (use == ClipUse::Music) {
    std::filesystem::path ogg = soundsDir / (name + ".ogg");
    std::error_code error;
    if (std::filesystem::exists(ogg, error)) return ogg;
  }
  return soundsDir / (name + ".wav");
}

// Clips by file, shared by every host of the process (clips are read-only once made).
// Failed loads are not kept, so that each host reports them. Safe to call from any
// thread; it logs nothing.
platform::Result<platform::ClipRef> ReadClip(const std::filesystem::path& file,
                                             const std::string& clipName) {
  static std::mutex mutex;
  static std::map<std::pair<std::filesystem::path, std::string>, platform::ClipRef> loaded;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(file, clipName);
  if (auto found = loaded.find(key); found != loaded.end()) return found->second;
  platform::Result<platform::ClipRef> result = file.extension() == ".ogg"
                                                   ? platform::OpenStreamedClip(file, clipName)
                                                   : platform::ReadAudioClip(file, clipName);
  if (result) loaded.emplace(key, *result);
  return result;
}

}  // namespace

bool TelemetryOff(const Settings& settings) {
  const char* doNotTrack = std::getenv("DO_NOT_TRACK");
  return !settings.telemetry || (doNotTrack && std::string_view(doNotTrack) == "1");
}

// The configuration's clip records and the sounds they will get, found by clip name in the
// sounds folder. The files are read on a worker thread from the start, so that the first
// frame (the loading screen) does not wait for them; the records get their clips on the
// main thread, before the main scene and its audio manager are built.
class AppHost::ClipLoading {
 public:
  ClipLoading(const KestrelConfig& config, const std::filesystem::path& soundsDir) {
    const std::pair<const std::vector<AudioFileRef>*, ClipUse> lists[] = {
        {&config.audioFiles, ClipUse::Sound}, {&config.musicFiles, ClipUse::Music}};
    for (const auto& [list, use] : lists) {
      for (const AudioFileRef& file : *list) {
        if (file && file->audioClip)
          jobs_.push_back({file, ClipFile(soundsDir, file->audioClip->name, use)});
      }
    }
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    for (const Job& job : jobs_) files.emplace_back(job.path, job.record->audioClip->name);
    results_ = std::async(std::launch::async, [files = std::move(files)] {
      std::vector<platform::Result<platform::ClipRef>> results;
      for (const auto& [path, name] : files) {
        // Nothing thrown here may reach the frame loop through the future: the clip that
        // threw is one that could not be loaded, and the others load on.
        try {
          results.push_back(ReadClip(path, name));
        } catch (const std::exception& e) {
          results.emplace_back(
              platform::Problem{std::string("loading stopped on an error (") + e.what() + ")"});
        }
      }
      return results;
    });
  }

  // Waits for the worker (once), then gives each record its clip; a clip that could not be
  // loaded stays silent and is logged.
  void Apply() {
    if (!results_.valid()) return;
    std::vector<platform::Result<platform::ClipRef>> results = results_.get();
    for (size_t i = 0; i < jobs_.size() && i < results.size(); ++i) {
      const std::string name = jobs_[i].record->audioClip->name;
      if (!results[i]) platform::LogClipLoadFailure(jobs_[i].path, name, results[i].problem());
      jobs_[i].record->audioClip = std::move(results[i]).value_or(platform::SilentClip(name));
    }
  }

 private:
  struct Job {
    AudioFileRef record;
    std::filesystem::path path;
  };
  std::vector<Job> jobs_;
  std::future<std::vector<platform::Result<platform::ClipRef>>> results_;
};

AppHost::AppHost(HostSetup setup)
    : ownLog_(setup.log ? nullptr : std::make_unique<platform::ScopedLogCapture>()),
      log_(setup.log ? setup.log : &ownLog_->sink()) {
  // The generated art first, so that the data refers to the real pictures.
  // The FX thumbnails first: the drawn pictures they stand for are then not drawn.
  std::set<std::string, std::less<>> thumbnails;
  if (setup.thumbnailsDir) thumbnails = AddFxThumbnails(assets_, *setup.thumbnailsDir);
  AddKestrelArt(assets_, thumbnails);
  data_ = LoadAssets(setup.assetsDir, setup.settingsFile, static_cast<int>(FxCollection().size()),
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

  services.http = setup.http;
  platform::RecordingHttpClient* offline = nullptr;
  if (!services.http && setup.network == Network::Live) {
    ownedHttp_ = std::make_unique<platform::CurlHttpClient>(platform::CurlHttpOptions{
        .caFile = data_.settings.caFile,
        .settle = setup.fixedStep ? platform::Settle::EveryFrame : platform::Settle::Never});
    services.http = ownedHttp_.get();
  } else if (!services.http) {
    auto made = std::make_unique<platform::RecordingHttpClient>();
    offline = made.get();
    ownedHttp_ = std::move(made);
    services.http = ownedHttp_.get();
  }

  services.mail = setup.mail;
  if (!services.mail && setup.network == Network::Live) {
    ownedMail_ = std::make_unique<platform::CurlMailClient>(
        platform::CurlMailOptions{.host = data_.settings.mailHost,
                                  .port = data_.settings.mailPort,
                                  .caFile = data_.settings.caFile,
                                  .passwordFile = data_.settings.mailPasswordFile});
    services.mail = ownedMail_.get();
  } else if (!services.mail) {
    ownedMail_ = std::make_unique<platform::RecordingMailClient>();
    services.mail = ownedMail_.get();
  }

  services.analytics = setup.analytics;
  if (TelemetryOff(data_.settings)) {
    platform::Log::Info(
        "Telemetry is off (DO_NOT_TRACK=1 or telemetry: false): no analytics events, visit "
        "pings or server-clock request");
    data_.settings.telemetry = false;
    ownedAnalytics_ = std::make_unique<platform::DiscardingAnalytics>();
    services.analytics = ownedAnalytics_.get();
  } else if (!services.analytics && setup.analyticsClient == AnalyticsClient::Desktop) {
    auto desktop = std::make_unique<platform::DesktopAnalytics>(platform::DesktopAnalyticsSetup{
        .spoolFile = setup.spoolFile.value_or(platform::DefaultSpoolFile()),
        .http = services.http,
        .endpoint = data_.settings.analyticsEndpoint});
    desktopAnalytics_ = desktop.get();
    ownedAnalytics_ = std::move(desktop);
    services.analytics = ownedAnalytics_.get();
  } else if (!services.analytics) {
    ownedAnalytics_ = std::make_unique<platform::RecordingAnalytics>();
    services.analytics = ownedAnalytics_.get();
  }
  services.clipboard = setup.clipboard;
  if (!services.clipboard) {
    ownedClipboard_ = std::make_unique<platform::RecordingClipboard>();
    services.clipboard = ownedClipboard_.get();
  }
  services.share = setup.share;
  if (!services.share) {
    ownedShare_ = std::make_unique<platform::RecordingShareSheet>();
    services.share = ownedShare_.get();
  }

  mixer_ = std::make_unique<platform::Mixer>();
  services.mixer = mixer_.get();
  localization_ = platform::Localization::Load(setup.assetsDir / "localization",
                                               services.device->SystemLanguage());
  services.localization = &localization_;

  std::unique_ptr<platform::Clock> clock;
  if (setup.fixedStep) {
    auto fixed = std::make_unique<platform::FixedClock>(*setup.fixedStep);
    fixedClock_ = fixed.get();
    clock = std::move(fixed);
  } else {
    clock = std::make_unique<platform::RealClock>();
  }
  engine_ = std::make_unique<platform::Engine>(services, std::move(clock));
  if (offline) offline->SetClock([engine = engine_.get()] { return engine->time(); });

  if (data_.config) clips_ = std::make_unique<ClipLoading>(*data_.config, setup.soundsDir);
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
  // Finished transfers complete before the routines that await them run.
  engine_->AddServicePump([http = services.http] { http->Pump(); });
  if (desktopAnalytics_) engine_->AddServicePump([this] { desktopAnalytics_->Pump(); });
  SceneContent content{data_.config, data_.settings, {}};
  content.showFrameRate = setup.frameRate == FrameRateOverlay::Shown;
  content.beforeMainScene = [this] {
    if (clips_) clips_->Apply();
  };
  RegisterKestrelScenes(*engine_, content);
}

AppHost::~AppHost() {
  engine_.reset();
}

void AppHost::Launch() {
  engine_->LoadScene(0);
}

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
  for (const auto& line : log_->Lines()) {
    log.push_back(
        {{"level", std::string(platform::LogLevelName(line.level))}, {"text", line.text}});
  }
  dump["log"] = log;
  platform::LayoutPass::Run(*engine_, platform::kLogicalScreen);
  dump["roots"] = platform::DumpRoots(*engine_, platform::kLogicalScreen.y);
  return dump;
}

}  // namespace kestrel
