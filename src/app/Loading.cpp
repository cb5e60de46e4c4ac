/*
 * Runs the loading screen on two clocks that do not know of each other: Update feeds elapsed
 * seconds to the slider, while the Timer routine, begun in Start, moves the application manager's
 * State on and later hides its loading canvas. The settings header uses the same icon lookup.
 */
#include "app/Loading.h"

#include <cmath>

#include "app/KestrelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "platform/ui/Ui.h"

namespace kestrel {

namespace {
// Null while there is no manager or it has no configuration; the images are then given a null
// sprite.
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
  // With timer at 0 the first check passes and the wait begins; 7 + 1 = 8 then ends the loop after
  // one pass. Set before StartCoroutine, 7 would fail the first check and MENU would follow at
  // once.
  timer = 7;
  if (auto* background = bg.get()) {
    background->SetColor(engine().prefs().GetInt("DARK", 0) == 1 ? platform::Color::Black()
                                                                 : bgColor);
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
  // Looked up afresh, as the manager may have gone during the wait.
  if (KestrelManager* app = KestrelManager::Instance) {
    if (auto* canvas = app->LoadingCanvas.get()) canvas->SetActive(false);
  }
}

void Loading::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("slide", slide, FieldFlags::NotDumped);
  v.Field("title", title, FieldFlags::NotDumped);
  v.Field("icon", icon, FieldFlags::NotDumped);
  v.Field("bg", bg, FieldFlags::NotDumped);
  v.Field("timer", timer);
  v.Field("currentTime", currentTime);
}

void PanelSettings::Start() {
  if (auto* t = title.get()) t->SetText(engine().device().ProductName());
  if (auto* i = icon.get()) i->SetSprite(AppIcon());
}

void PanelSettings::Fields(platform::FieldVisitor& v) {
  v.Field("title", title, platform::FieldFlags::NotDumped);
  v.Field("icon", icon, platform::FieldFlags::NotDumped);
}

}  // namespace kestrel
