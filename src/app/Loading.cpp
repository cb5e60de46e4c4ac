#include "app/Loading.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/KestrelManager.h"
#include "platform/services/Device.h"
#include "platform/core/Engine.h"
#include "platform/services/Preferences.h"
#include "platform/ui/Ui.h"

namespace kestrel {

namespace {
platform::SpriteRef AppIcon() {
  const KestrelManager* app = KestrelManager::Instance;
  return app && app->kestrelConfig ? app->kestrelConfig->app_icon : nullptr;
}
}  // namespace

void Loading::Start() {
  if (auto* t = title.get()) t->SetText(engine().device().ProductName());
  if (auto* holder = icon.get()) {
    if (auto* image = holder->GetComponent<platform::Image>()) image->SetSprite(AppIcon());
  }
  // The routine's first check runs inside this call and so still sees the configured
  // start value; its second check, a second later, sees 8.
  StartCoroutine(Timer());
  timer = 7;
  if (auto* background = bg.get()) {
    background->SetColor(engine().prefs().GetInt("DARK", 0) == 1 ? platform::Color::Black() : bgColor);
  }
}

void Loading::Update() {
  // A frame longer than a minute (the app was suspended) adds only what exceeds whole minutes.
  currentTime += static_cast<float>(std::fmod(engine().deltaTime(), 60.0));
  if (auto* s = slide.get()) s->SetValue(currentTime);
}

platform::Routine Loading::Timer() {
  while (timer < 5) {
    co_await platform::WaitForSeconds{1};
    timer += 1;
  }
  if (KestrelManager* app = KestrelManager::Instance) app->State = "MENU";
  co_await platform::WaitForSeconds{5};
  if (KestrelManager* app = KestrelManager::Instance) {
    if (auto* canvas = app->LoadingCanvas.get()) canvas->SetActive(false);
  }
}

void Loading::RemapReferences(const platform::CloneMap& map) {
  map.Remap(slide);
  map.Remap(title);
  map.Remap(icon);
  map.Remap(bg);
}

void Loading::DumpFields(platform::Json& out) const {
  out["timer"] = timer;
  out["currentTime"] = currentTime;
}

void PanelSettings::Start() {
  if (auto* t = title.get()) t->SetText(engine().device().ProductName());
  if (auto* i = icon.get()) i->SetSprite(AppIcon());
}

void PanelSettings::RemapReferences(const platform::CloneMap& map) {
  map.Remap(title);
  map.Remap(icon);
}

}  // namespace kestrel
