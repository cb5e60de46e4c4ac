/*
 * Drives the app's navigation through a state string that the back key reads and steps back:
 * RATEUS to SETTINGS, SETTINGS and RIBBON_OPEN to GAME, while other states stay as they are. Start
 * asks for scene 1 and enters SPLASH; later states are set from outside or by the ribbon calls.
 * Panels are held as handles and tested for null at each use, so a panel that is gone is skipped
 * while the state still moves on.
 */
#include "app/KestrelManager.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/services/Device.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::Key;
using platform::Log;

void KestrelManager::Awake() {
  platform::ClaimInstance(Instance, this);
  engine().DontDestroyOnLoad(gameObject());
  if (auto* canvas = LoadingCanvas.get()) canvas->SetActive(true);
}

void KestrelManager::Start() {
  engine().LoadSceneAsync(1);
  State = "SPLASH";
  engine().targetFrameRate = 60;
}

void KestrelManager::OnDestroy() {
  platform::ReleaseInstance(Instance, this);
}

void KestrelManager::Update() {
  auto& input = engine().input();
  if (!input.GetKeyDown(Key::Escape) && !input.GetKeyDown(Key::A)) return;

  Log::Warning("CURRENT STATE: " + State);
  // State is empty until Start has run, and GAME is where the steps back end, so in both cases the
  // key is only logged.
  if (State.empty() || State == "GAME") return;

  if (State == "SETTINGS") {
    if (auto* menu = SettingsMenu.get()) menu->SetActive(false);
    State = "GAME";
  } else if (State == "RIBBON_OPEN") {
    Log::Info("RIBBON_OPEN");
    CloseRibbon();
    State = "GAME";
  } else if (State == "GALLERY") {
    return;
  } else if (State == "RATEUS") {
    // Goes back one level only: from RATEUS a first press leads to SETTINGS, a second one to GAME.
    if (auto* panel = RateUsPanel.get()) panel->SetActive(false);
    State = "SETTINGS";
  }
}

void KestrelManager::SetAppStates(const std::string& state) {
  State = state;
  if (state == "SETTINGS" || state == "GALLERY") CloseRibbon();
}

// Only sets the scroll position inside the menu; it neither shows the menu nor changes State.
void KestrelManager::OpenSettings() {
  auto* menu = SettingsMenu.get();
  if (!menu) return;
  if (auto* scroll = menu->GetComponentInChildren<platform::ScrollRect>()) {
    scroll->SetVerticalNormalizedPosition(1);
  }
}

void KestrelManager::CloseSettings() {}

void KestrelManager::MoreGamesButtonSwitch() {
  // The old value picks the branch; both calls then set open themselves, to the value it already
  // has.
  const bool wasOpen = open;
  open = !open;
  if (wasOpen) {
    CloseRibbon();
  } else {
    OpenRibbon();
  }
}

void KestrelManager::OpenRibbon() {
  if (auto* ribbon = CP_Ribbon.get()) {
    if (auto* tween = ribbon->GetComponent<platform::Tween>()) tween->Restart();
  }
  open = true;
  State = "RIBBON_OPEN";
}

// Leaves State alone, so callers such as Update set the state that follows.
void KestrelManager::CloseRibbon() {
  if (auto* ribbon = CP_Ribbon.get()) {
    if (auto* tween = ribbon->GetComponent<platform::Tween>()) tween->PlayBackwards();
  }
  open = false;
}

void KestrelManager::RateUs() {
  if (auto* panel = RateUsPanel.get()) panel->SetActive(false);
  auto& device = engine().device();
  device.OpenURL("market://details?id=" + device.Identifier());
}

void KestrelManager::PrivacyPolicy() {
  engine().device().OpenURL(privacyPolicy);
}

void KestrelManager::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("State", State, FieldFlags::NullWhenEmpty);
  v.Field("LoadingCanvas", LoadingCanvas, FieldFlags::NotDumped);
  v.Field("RateUsPanel", RateUsPanel, FieldFlags::NotDumped);
  v.Field("SettingsMenu", SettingsMenu, FieldFlags::NotDumped);
  v.Field("CP_Ribbon", CP_Ribbon, FieldFlags::NotDumped);
  v.Field("CP_MoreGames", CP_MoreGames, FieldFlags::NotDumped);
  v.Field("testMode", testMode);
  v.Field("open", open);
}

void ShopCanvas::Awake() {
  platform::ClaimInstance(Instance, this);
  engine().DontDestroyOnLoad(gameObject());
}

void ShopCanvas::OnDestroy() {
  platform::ReleaseInstance(Instance, this);
}

}  // namespace kestrel
