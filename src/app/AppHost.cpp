#include "app/AppHost.h"

#include "app/KestrelManager.h"
#include "fx/FxList.h"
#include "platform/Device.h"
#include "platform/Dump.h"
#include "platform/Preferences.h"
#include "scenes/Art.h"
#include "scenes/KestrelScenes.h"

namespace kestrel {

AppHost::AppHost(HostSetup setup) {
  // The generated art first, so that the data refers to the real pictures.
  AddKestrelArt(assets_);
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
  RegisterKestrelScenes(*engine_, SceneContent{data_.config, data_.settings});
}

AppHost::~AppHost() { engine_.reset(); }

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
