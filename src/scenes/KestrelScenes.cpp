#include "scenes/KestrelScenes.h"

#include <memory>
#include <string>

#include "app/KestrelManager.h"
#include "audio/AudioManager.h"
#include "engagement/DarkMode.h"
#include "engagement/RateUs.h"
#include "engagement/Share.h"
#include "gallery/GalleryManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/ui/Ui.h"
#include "promo/CrossPromoPopulate.h"
#include "promo/Crosspromotion.h"
#include "scenes/parts/Builder.h"
#include "scenes/screens/FxScreen.h"
#include "scenes/screens/GalleryScreen.h"
#include "scenes/screens/GalleryTemplate.h"
#include "scenes/screens/LoadingScreen.h"
#include "scenes/screens/MoreGamesCard.h"
#include "scenes/screens/PromoButton.h"
#include "scenes/screens/RatingPanel.h"
#include "scenes/screens/Ribbon.h"
#include "scenes/screens/SettingsMenu.h"
#include "scenes/screens/ShareSheetScreen.h"
#include "scenes/screens/Toasts.h"
#include "telemetry/AnalyticsManager.h"
#include "telemetry/Fps.h"
#include "telemetry/TimeManager.h"
#include "telemetry/Track.h"

namespace kestrel {

namespace scenes {
namespace {

using platform::Engine;
using platform::Log;

// What the main scene wires itself to in the launch scene. Weak: a part whose object is
// gone reads empty.
struct LaunchScreens {
  platform::Ref<KestrelManager> manager;
  SettingsMenu settings;
  platform::ObjectRef ratingPanel;
  platform::Ref<RateUs> rateUs;
  // The promotion panel's fixed containers, and the ribbon strip's scroll view.
  platform::ObjectRef ribbonStrip;
  platform::ObjectRef ribbonScroll;
  platform::ObjectRef moreGamesRow;
};

std::string ProductName(const SceneContent& content) {
  return content.config ? content.config->productName : "Kestrel";
}

// --- Scene 0: the application manager and the shell's panels ---------------------------

KestrelManager& BuildManager(Builder& b, const SceneContent& content) {
  auto& manager = b.Node({.name = "KestrelManager"}).AddComponent<KestrelManager>();
  manager.kestrelConfig = content.config;
  manager.privacyPolicy = content.settings.privacyPolicy;
  manager.testMode = content.settings.testMode;
  return manager;
}

// The canvas of the shell's panels, drawn above the main scene's.
GameObject& BuildShell(Builder& b) {
  GameObject& shell = b.Node({.name = "ShopCanvas", .layout = Filling{}});
  shell.AddComponent<platform::Canvas>().sortingOrder = 10;
  shell.AddComponent<ShopCanvas>();
  return shell;
}

// On the shell, which survives scene loads and stays active: a share begun from the settings
// runs on after the settings close.
void BuildShareAction(Builder& b, GameObject& shell, const SettingsMenu& settings) {
  auto& share = b.Node({.name = "Share", .parent = &shell}).AddComponent<Share>();
  if (Button* row = settings.shareRow.get()) {
    row->onClick.Bind(share, &Share::ShareButton);
  } else {
    Log::Error("The share action is not wired: the settings' Share row is missing");
  }
}

void BuildLaunchScene(Engine& e, const SceneContent& content, LaunchScreens& launch) {
  Builder b(e);
  KestrelManager& manager = BuildManager(b, content);
  GameObject& shell = BuildShell(b);
  const Ribbon ribbon = BuildRibbon(b, {.shell = shell, .manager = manager});
  const MoreGamesCard moreGames = BuildMoreGamesCard(b, {.shell = shell, .manager = manager});
  const SettingsMenu settings =
      BuildSettingsMenu(b, {.shell = shell,
                            .manager = manager,
                            .version = content.config ? content.config->version : ""});
  const RatingPanel rating = BuildRatingPanel(b, {.shell = shell,
                                                  .manager = manager,
                                                  .productName = ProductName(content),
                                                  .openedBy = settings.rateRow.get(),
                                                  .mailHost = content.settings.mailHost,
                                                  .mailFrom = content.settings.mailFrom,
                                                  .mailTo = content.settings.mailTo});
  BuildShareSheet(b, {.shell = shell});
  BuildShareAction(b, shell, settings);
  const LoadingScreen loading = BuildLoadingScreen(b, shell);
  // On the shell, which survives scene loads, so that the readout runs from launch on.
  if (content.showFrameRate) b.Node({.name = "Fps", .parent = &shell}).AddComponent<Fps>();

  manager.LoadingCanvas = &loading.canvas;
  manager.SettingsMenu = settings.menu;
  manager.RateUsPanel = &rating.panel;
  manager.CP_Ribbon = &ribbon.ribbon;
  manager.CP_MoreGames = &moreGames.card;
  // A second launch scene's manager gives way to the first (it destroys itself), and so
  // do its screens.
  if (!launch.manager) {
    launch = {.manager = &manager,
              .settings = settings,
              .ratingPanel = &rating.panel,
              .rateUs = &rating.rateUs,
              .ribbonStrip = &ribbon.strip,
              .ribbonScroll = &ribbon.scroll,
              .moreGamesRow = &moreGames.row};
  }
}

// --- Scene 1: the FX screen under the gallery screen ------------------------------------

// Reads its clip lists from the application manager, which the launch scene made; the
// settings' Sound row is its sound switch.
void BuildAudioManager(Builder& b, const SettingsMenu& settings) {
  auto& audio = b.Node({.name = "AudioManager"}).AddComponent<AudioManager>();
  audio.sound_on = b.Sprite("icon_sound_on");
  audio.sound_off = b.Sprite("icon_sound_off");
  audio.SoundIcon = settings.soundIcon;
  if (Button* row = settings.soundRow.get()) {
    row->onClick.Bind(audio, &AudioManager::Mute);
  } else {
    Log::Error("The sound switch is not wired: the launch scene's Sound row is missing");
  }
}

// After everything it paints exists in this scene; the settings and the rating panel come
// from the launch scene.
void BuildThemeSwitcher(Builder& b, GameObject& canvas, const LaunchScreens& launch) {
  auto& theme = b.Node({.name = "DarkMode", .parent = &canvas}).AddComponent<DarkMode>();
  theme.darkGrey = kDarkGrey;
  theme.kestrelBG = kKestrelOrange;
  theme.BG2 = kPaleGrey;
  theme.lightIcon = b.Sprite("icon_light");
  theme.darkIcon = b.Sprite("icon_dark");
  theme.lightColor = kPaleGrey;
  theme.darkColor = kDarkGrey;
  const SettingsMenu& settings = launch.settings;
  theme.gameSettings = settings.menu;
  theme.rateUs = launch.ratingPanel;
  theme.buttonCircle = settings.themeCircle;
  theme.buttonIcon = settings.themeIcon;
  theme.ButtonText = settings.themeLabel;
  for (const platform::Ref<Button>& control : {settings.themeRow, settings.themeButton}) {
    if (Button* button = control.get()) {
      button->onClick.Bind(theme, &DarkMode::DarkModeButton);
    } else {
      Log::Error("The theme switch is not wired: the launch scene's theme row is missing");
    }
  }
}

void BuildGalleryManager(Builder& b, GameObject& canvas, const GalleryTemplate& templates,
                         const GalleryScreen& screen) {
  auto& galleries =
      b.Node({.name = "GalleryManager", .parent = &canvas}).AddComponent<GalleryManager>();
  galleries.galleryTemplate = &templates.gallery;
  galleries.canvas = &screen.screen;
  galleries.settingsButton = &screen.settingsButton.gameObject();
  galleries.GalleryGO = &screen.screen;
}

// The promotion feed and the panel that fills the ribbon's strip, the more-games card's row
// and the gallery's promotion space (found by its tag) with buttons cloned from the template.
void BuildPromotion(Builder& b, const SceneContent& content, const LaunchScreens& launch) {
  auto& feed = b.Node({.name = "Crosspromotion"}).AddComponent<Crosspromotion>();
  feed.feedServer = content.settings.feedServer;
  auto& panel = b.Node({.name = "CrossPromoPopulate"}).AddComponent<CrossPromoPopulate>();
  panel.appbutton = &BuildPromoButtonTemplate(b);
  panel.panelCrossPromo = launch.ribbonStrip;
  panel.panelCrossButton = launch.moreGamesRow;
  panel.buttonScrollRect = launch.ribbonScroll;
}

// The visit pings and the server clock, on the servers the settings name (neither when the
// user turned telemetry off), and the analytics bootstrap.
void BuildTelemetry(Builder& b, const SceneContent& content) {
  if (content.settings.telemetry) {
    b.Node({.name = "Track"}).AddComponent<Track>().URL_COUNTER =
        content.settings.counterServer + "/widget/kestrel";
    b.Node({.name = "TimeManager"}).AddComponent<TimeManager>()._url =
        content.settings.timeServer + "/time/getTime.php";
  }
  b.Node({.name = "AnalyticsManager"}).AddComponent<AnalyticsManager>();
}

void BuildMainScene(Engine& e, const SceneContent& content, const LaunchScreens& launch) {
  if (content.beforeMainScene) content.beforeMainScene();
  Builder b(e);
  KestrelManager* manager = launch.manager.get();
  const GalleryTemplate templates =
      BuildGalleryTemplate(b, {.productName = ProductName(content), .manager = manager});

  GameObject& canvas = b.Node({.name = "MainCanvas", .layout = Filling{}});
  canvas.AddComponent<platform::Canvas>();
  canvas.AddComponent<platform::CanvasGroup>();
  const FxScreen fx = BuildFxScreen(b, canvas);
  // The end panel's Rate us opens the one rating dialog, as a prompt the app offered.
  if (RateUs* rateUs = launch.rateUs.get(); rateUs && manager) {
    BindRatePopup(fx.rateUs, *rateUs, *manager);
  }
  const GalleryScreen gallery =
      BuildGalleryScreen(b, {.canvas = canvas, .settings = launch.settings, .manager = manager});
  BuildToasts(b);
  BuildAudioManager(b, launch.settings);
  BuildThemeSwitcher(b, canvas, launch);
  BuildGalleryManager(b, canvas, templates, gallery);
  BuildPromotion(b, content, launch);
  BuildTelemetry(b, content);
}

}  // namespace
}  // namespace scenes

void RegisterKestrelScenes(platform::Engine& engine, const SceneContent& content) {
  using platform::Engine;
  // Both builders see the launch scene's screens: the main scene wires itself to them.
  auto launch = std::make_shared<scenes::LaunchScreens>();
  engine.RegisterScene(
      0, [content, launch](Engine& e) { scenes::BuildLaunchScene(e, content, *launch); });
  engine.RegisterScene(
      1, [content, launch](Engine& e) { scenes::BuildMainScene(e, content, *launch); });
}

}  // namespace kestrel
