#include "scenes/KestrelScenes.h"

#include <string>

#include "app/KestrelManager.h"
#include "fx/APPManager.h"
#include "fx/FxList.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryManager.h"
#include "gallery/Item.h"
#include "platform/Assets.h"
#include "platform/Engine.h"
#include "platform/Ui.h"

namespace kestrel {

using platform::Button;
using platform::Color;
using platform::Engine;
using platform::GameObject;
using platform::Image;
using platform::Text;
using platform::Vector2;

namespace {

// Logical screen, portrait.
constexpr float kWidth = 1080;
constexpr float kHeight = 1920;

const Color kBackground = Color::Black();
const Color kCard = Color::FromBytes(0x24, 0x26, 0x2D);
const Color kTextPrimary = Color::FromBytes(0xF5, 0xF6, 0xF8);
const Color kTextSecondary = Color::FromBytes(0xA3, 0xA7, 0xB1);
const Color kAccent = Color::FromBytes(0xF0, 0x7A, 0x32);
const Color kRedDot = Color::FromBytes(0xFF, 0x3B, 0x30);
const Color kScrim = {0, 0, 0, 0.7f};

// Fills the parent's rectangle.
void Stretch(GameObject& o) {
  o.EditRect().anchorMin = {0, 0};
  o.EditRect().anchorMax = {1, 1};
  o.EditRect().sizeDelta = {0, 0};
  o.EditRect().anchoredPosition = {0, 0};
}

// A rectangle of `size` anchored at `anchor` of the parent (0..1 each way, y up).
void Place(GameObject& o, Vector2 anchor, Vector2 size, Vector2 offset = {0, 0}) {
  o.EditRect().anchorMin = anchor;
  o.EditRect().anchorMax = anchor;
  o.EditRect().pivot = anchor;
  o.EditRect().sizeDelta = size;
  o.EditRect().anchoredPosition = offset;
}

GameObject& Panel(Engine& e, GameObject* parent, std::string name, Color color,
                  const char* tag = "") {
  GameObject& o = e.CreateObject(std::move(name), parent);
  Stretch(o);
  o.tag = tag;
  o.AddComponent<Image>().SetColor(color);
  return o;
}

Text& Label(Engine& e, GameObject* parent, std::string name, std::string text, int size,
            Color color = kTextPrimary) {
  GameObject& o = e.CreateObject(std::move(name), parent);
  auto& label = o.AddComponent<Text>();
  label.SetText(std::move(text));
  label.fontSize = size;
  label.SetColor(color);
  return label;
}

Button& Control(Engine& e, GameObject* parent, std::string name, Color color, const char* tag = "") {
  GameObject& o = e.CreateObject(std::move(name), parent);
  o.tag = tag;
  o.AddComponent<Image>().SetColor(color);
  return o.AddComponent<Button>();
}

// Scene 0: the application manager and the canvas of the shell's panels, both of which
// survive the switch to the main scene.
void BuildLaunchScene(Engine& e, const SceneContent& content) {
  auto& managerObject = e.CreateObject("KestrelManager");
  auto& manager = managerObject.AddComponent<KestrelManager>();
  manager.kestrelConfig = content.config;
  manager.privacyPolicy = content.settings.privacyPolicy;
  manager.testMode = content.settings.testMode;

  auto& shell = e.CreateObject("ShopCanvas");
  Stretch(shell);
  shell.AddComponent<platform::Canvas>().sortingOrder = 10;
  shell.AddComponent<ShopCanvas>();

  // Ribbon of the maker's other apps: slides in from the right edge.
  auto& ribbon = e.CreateObject("CP_Ribbon", &shell);
  Place(ribbon, {1, 0.5f}, {kWidth, 420});
  ribbon.AddComponent<Image>().SetColor(kCard);
  auto& slide = ribbon.AddComponent<platform::Tween>();
  slide.from = {kWidth, 0};
  slide.to = {0, 0};
  slide.duration = 0.25f;
  ribbon.EditRect().anchoredPosition = slide.from;
  e.CreateObject("Strip", &ribbon);
  auto& ribbonClose = Control(e, &ribbon, "CloseButton", kCard);
  ribbonClose.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);

  // The more-games object shown with the end-of-FX controls.
  auto& moreGames = e.CreateObject("CP_MoreGames", &shell);
  Place(moreGames, {0.5f, 0}, {kWidth - 80, 360}, {0, 64});
  moreGames.AddComponent<Image>().SetColor(kCard);
  auto& moreGamesButton = Control(e, &moreGames, "MoreGamesButton", kAccent);
  moreGamesButton.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);
  moreGames.SetActive(false);

  // Settings sheet.
  auto& settings = Panel(e, &shell, "SettingsMenu", kScrim);
  auto& sheet = Panel(e, &settings, "Sheet", kBackground, "dark");
  Place(sheet, {0.5f, 0}, {kWidth, 1320});
  auto& scroll = e.CreateObject("Scroll", &sheet);
  Stretch(scroll);
  auto& rows = e.CreateObject("Content", &scroll);
  scroll.AddComponent<platform::ScrollRect>().content = &rows;
  auto& rateRow = Control(e, &rows, "RateRow", kCard, "dark");
  Label(e, &rateRow.gameObject(), "Label", "Rate us", 36);
  auto& privacyRow = Control(e, &rows, "PrivacyRow", kCard, "dark");
  Label(e, &privacyRow.gameObject(), "Label", "Privacy policy", 36);
  privacyRow.onClick.Bind(manager, &KestrelManager::PrivacyPolicy);
  auto& moreRow = Control(e, &rows, "MoreGamesRow", kCard, "dark");
  Label(e, &moreRow.gameObject(), "Label", "More games", 36);
  auto& closeSettings = Control(e, &sheet, "CloseButton", kCard, "dark");
  Place(closeSettings.gameObject(), {1, 1}, {120, 120}, {-40, -40});
  closeSettings.onClick.BindSetActive(settings, false);
  closeSettings.onClick.Bind(manager, &KestrelManager::CloseSettings);
  closeSettings.onClick.Bind(manager, &KestrelManager::SetAppStates, "GALLERY");
  moreRow.onClick.BindSetActive(settings, false);
  moreRow.onClick.Bind(manager, &KestrelManager::CloseSettings);
  moreRow.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);
  settings.SetActive(false);

  // The manager's rate-us panel: a store link, above the settings sheet.
  auto& rate = Panel(e, &shell, "RateUsPanel", kScrim);
  auto& rateCard = Panel(e, &rate, "Card", kCard, "dark");
  Place(rateCard, {0.5f, 0.5f}, {920, 720});
  Label(e, &rateCard, "Title", "Enjoying Kestrel?", 44);
  auto& rateButton = Control(e, &rateCard, "RateButton", kAccent);
  rateButton.onClick.Bind(manager, &KestrelManager::RateUs);
  auto& rateClose = Control(e, &rateCard, "CloseButton", kCard, "dark");
  rateClose.onClick.BindSetActive(rate, false);
  rateClose.onClick.Bind(manager, &KestrelManager::SetAppStates, "SETTINGS");
  rate.SetActive(false);
  rateRow.onClick.BindSetActive(rate, true);
  rateRow.onClick.Bind(manager, &KestrelManager::SetAppStates, "RATEUS");

  // Loading screen: shown by the manager at creation.
  auto& loading = Panel(e, &shell, "LoadingCanvas", kBackground, "dark");
  Label(e, &loading, "Title", content.config ? content.config->productName : "", 64);
  auto& icon = e.CreateObject("Icon", &loading);
  Place(icon, {0.5f, 0.5f}, {240, 240}, {0, 120});
  icon.AddComponent<Image>();
  auto& progress = e.CreateObject("Slider", &loading);
  Place(progress, {0.5f, 0.5f}, {600, 8}, {0, -120});
  progress.AddComponent<platform::Slider>().maxValue = 6;
  loading.SetActive(false);

  manager.LoadingCanvas = &loading;
  manager.SettingsMenu = &settings;
  manager.RateUsPanel = &rate;
  manager.CP_Ribbon = &ribbon;
  manager.CP_MoreGames = &moreGames;
}

// The button template: background, icon holder with its icon, number label, overlays.
GameObject& MakeButtonTemplate(Engine& e) {
  auto& bt = e.CreateTemplate("Button");
  bt.EditRect().sizeDelta = {300, 300};
  bt.tag = "dark";
  bt.AddComponent<Image>().SetColor(kCard);
  bt.AddComponent<Button>();
  bt.AddComponent<Item>();
  auto& holder = e.CreateObject("IconHolder", &bt);
  Stretch(holder);
  auto& icon = e.CreateObject("Icon", &holder);
  Stretch(icon);
  icon.AddComponent<Image>();
  Label(e, &bt, "Number", "", 28, kTextSecondary);
  for (const char* overlay : {"Lock", "New", "Badge", "Shade"}) {
    auto& o = e.CreateObject(overlay, &bt);
    o.AddComponent<Image>();
  }
  return bt;
}

GameObject& MakeGalleryTemplate(Engine& e, GameObject& button, GameObject& section,
                                GameObject& divider, GameObject& promo) {
  auto& root = e.CreateTemplate("Gallery");
  Stretch(root);
  root.AddComponent<platform::CanvasGroup>();
  auto& gallery = root.AddComponent<Gallery>();

  Panel(e, &root, "BG2", kBackground, "dark");
  auto& scroll = e.CreateObject("Scroll", &root);
  Stretch(scroll);
  scroll.EditRect().sizeDelta = {0, -176};
  scroll.EditRect().anchoredPosition = {0, -88};
  auto& viewport = e.CreateObject("Viewport", &scroll);
  Stretch(viewport);
  auto& contentObject = e.CreateObject("Content", &viewport);
  auto& scrollRect = scroll.AddComponent<platform::ScrollRect>();
  scrollRect.content = &contentObject;

  auto& topBar = Panel(e, &root, "TopBGkestrel", kBackground, "dark");
  Place(topBar, {0.5f, 1}, {kWidth, 176});
  Label(e, &topBar, "Title", "Kestrel", 44);
  auto& logo = Control(e, &topBar, "Logo", {0, 0, 0, 0});
  logo.onClick.Bind(gallery, &Gallery::VibrationHelper);
  auto& close = Control(e, &topBar, "CloseButton", kCard, "dark");
  close.onClick.Bind(gallery, &Gallery::CloseGallery);
  if (KestrelManager* app = KestrelManager::Instance) {
    auto& moreGames = Control(e, &topBar, "MoreGamesButton", kCard, "dark");
    moreGames.onClick.Bind(*app, &KestrelManager::MoreGamesButtonSwitch);
  }

  gallery.buttonTemplate = &button;
  gallery.sectionTemplate = &section;
  gallery.dividerTemplate = &divider;
  gallery.crossPromoPanelTemplate = &promo;
  gallery.contentPanel = &contentObject;
  return root;
}

// Scene 1: the FX screen under the gallery screen, the settings control and the manager.
void BuildMainScene(Engine& e, const SceneContent&) {
  auto& button = MakeButtonTemplate(e);
  auto& section = e.CreateTemplate("Section");
  section.EditRect().sizeDelta = {kWidth - 80, 300};
  auto& divider = e.CreateTemplate("Divider");
  divider.EditRect().sizeDelta = {kWidth - 80, 64};
  {
    auto& heading = divider.AddComponent<Text>();
    heading.fontSize = 44;
    heading.bold = true;
    heading.align = platform::TextAlign::Left;
    heading.SetColor(kTextSecondary);
  }
  auto& promo = e.CreateTemplate("CrossPromoPanel");
  promo.EditRect().sizeDelta = {kWidth, 320};
  promo.tag = "cp_panel";
  auto& galleryTemplate = MakeGalleryTemplate(e, button, section, divider, promo);

  auto& canvasObject = e.CreateObject("MainCanvas");
  Stretch(canvasObject);
  canvasObject.AddComponent<platform::Canvas>();
  canvasObject.AddComponent<platform::CanvasGroup>();

  // FX screen.
  auto& fxScreen = Panel(e, &canvasObject, "FXScreen", kBackground);
  auto& player = fxScreen.AddComponent<APPManager>();
  auto& fxHolder = e.CreateObject("FX", &fxScreen);
  Stretch(fxHolder);
  for (std::string_view name : kFxNames) {
    auto& slot = e.CreateObject(std::string(name), &fxHolder);
    Stretch(slot);
    slot.SetActive(false);
    player.fx.emplace_back(&slot);
  }

  auto& reddot = e.CreateObject("RedDot", &fxScreen);
  Place(reddot, {0, 1}, {48, 48}, {40, -40});
  reddot.AddComponent<Image>().SetColor(kRedDot);
  reddot.SetActive(false);

  auto& countdown = Control(e, &fxScreen, "Countdown", {0, 0, 0, 0.4f});
  Place(countdown.gameObject(), {1, 1}, {240, 120}, {-40, -40});
  countdown.onClick.Bind(player, &APPManager::ExitFX);
  Text& number = Label(e, &countdown.gameObject(), "Number", "30", 64);

  auto& options = e.CreateObject("OptionButtons", &fxScreen);
  Place(options, {0.5f, 0}, {kWidth, 200}, {0, 120});
  options.AddComponent<platform::CanvasGroup>();
  auto optionButton = [&](const char* name, const char* value, void (APPManager::*action)()) -> Text& {
    auto& b = Control(e, &options, name, kCard, "dark");
    b.gameObject().EditRect().sizeDelta = {140, 140};
    b.onClick.Bind(player, action);
    return Label(e, &b.gameObject(), "Value", value, 36);
  };
  Text& speedNum = optionButton("SpeedButton", "5", &APPManager::SetSpeed);
  Text& timeNum = optionButton("TimeButton", "30", &APPManager::SetTime);
  Text& musicNum = optionButton("MusicButton", "1", &APPManager::ChooseMusic);

  auto& tutorial = Panel(e, &fxScreen, "Tutorial", kScrim);
  Label(e, &tutorial, "Title", "", 64);
  Label(e, &tutorial, "Hint", "Tap Start, then sit back and watch", 36, kTextSecondary);
  auto& start = Control(e, &tutorial, "StartButton", kAccent);
  Place(start.gameObject(), {0.5f, 0.5f}, {480, 140}, {0, -200});
  start.onClick.Bind(player, &APPManager::StartFX);
  Label(e, &start.gameObject(), "Label", "Start", 44);
  tutorial.SetActive(false);

  // End panel: children 0 and 1 are the controls revealed after four seconds.
  auto& lookaround = Panel(e, &fxScreen, "Lookaround", kScrim);
  auto& back = Control(e, &lookaround, "BackButton", kAccent);
  auto& rateUs = Control(e, &lookaround, "RateButton", kCard, "dark");
  Label(e, &lookaround, "Finished", "Finished", 64);
  for (Button* control : {&back, &rateUs}) {
    control->gameObject().SetActive(false);
  }
  back.onClick.Bind(player, &APPManager::GoMenu);
  rateUs.onClick.Bind(player, &APPManager::RateUs);
  // The controller leaves the end panel up; the controls put it away for the next FX.
  for (Button* control : {&back, &rateUs}) {
    control->onClick.BindSetActive(back.gameObject(), false);
    control->onClick.BindSetActive(rateUs.gameObject(), false);
    control->onClick.BindSetActive(lookaround, false);
  }
  lookaround.SetActive(false);

  player.tutorial = &tutorial;
  player.reddot = &reddot;
  player.lookaround = &lookaround;
  player.optionButtons = &options;
  player.number = &number;
  player.speedNum = &speedNum;
  player.timeNum = &timeNum;
  player.musicNum = &musicNum;

  // Gallery screen, above the FX screen.
  auto& galleryScreen = e.CreateObject("GalleryScreen", &canvasObject);
  Stretch(galleryScreen);
  galleryScreen.AddComponent<platform::Canvas>();

  auto& settingsButton = Control(e, &canvasObject, "SettingsButton", kCard, "dark");
  Place(settingsButton.gameObject(), {1, 1}, {120, 120}, {-40, -28});
  if (KestrelManager* app = KestrelManager::Instance) {
    if (GameObject* menu = app->SettingsMenu.get()) settingsButton.onClick.BindSetActive(*menu, true);
    settingsButton.onClick.Bind(*app, &KestrelManager::OpenSettings);
    settingsButton.onClick.Bind(*app, &KestrelManager::SetAppStates, "SETTINGS");
  }

  auto& managerObject = e.CreateObject("GalleryManager", &canvasObject);
  auto& galleries = managerObject.AddComponent<GalleryManager>();
  galleries.galleryTemplate = &galleryTemplate;
  galleries.canvas = &galleryScreen;
  galleries.settingsButton = &settingsButton.gameObject();
  galleries.GalleryGO = &galleryScreen;
}

}  // namespace

void RegisterKestrelScenes(Engine& engine, const SceneContent& content) {
  engine.RegisterScene(0, [content](Engine& e) { BuildLaunchScene(e, content); });
  engine.RegisterScene(1, [content](Engine& e) { BuildMainScene(e, content); });
}

}  // namespace kestrel
