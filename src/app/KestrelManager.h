// The application manager: starts the app, survives every scene load, owns the
// configuration, the navigation state and the shell's top-level panels, and answers the
// back key (Escape, or A). It reports nothing to the user.
#pragma once

#include <string>

#include "model/KestrelConfig.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

class KestrelManager : public platform::ComponentOf<KestrelManager> {
 public:
  static constexpr std::string_view kTypeName = "KestrelManager";
  static inline KestrelManager* Instance = nullptr;

  // The navigation state; empty until the manager first starts.
  std::string State;
  platform::ObjectRef LoadingCanvas;
  platform::ObjectRef RateUsPanel;
  platform::ObjectRef SettingsMenu;
  platform::ObjectRef CP_Ribbon;
  platform::ObjectRef CP_MoreGames;
  KestrelConfigRef kestrelConfig;
  bool testMode = false;
  bool open = false;
  // The privacy-policy page (a setting).
  std::string privacyPolicy;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void SetAppStates(const std::string& state);
  void OpenSettings();
  void CloseSettings();
  void MoreGamesButtonSwitch();
  void OpenRibbon();
  void CloseRibbon();
  void RateUs();
  void PrivacyPolicy();

  void Fields(platform::FieldVisitor& v) override;
};

// The canvas that carries the shell's panels across scene loads.
class ShopCanvas : public platform::ComponentOf<ShopCanvas> {
 public:
  static constexpr std::string_view kTypeName = "ShopCanvas";
  static inline ShopCanvas* Instance = nullptr;

  void Awake() override;
  void OnDestroy() override;
};

}  // namespace kestrel
