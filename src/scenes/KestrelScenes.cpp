#include "scenes/KestrelScenes.h"

#include <string>

#include "app/KestrelManager.h"
#include "app/Loading.h"
#include "app/PopMessage.h"
#include "audio/AudioManager.h"
#include "engagement/DarkMode.h"
#include "fx/effects/Collection.h"
#include "fx/APPManager.h"
#include "fx/FxPlayback.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryManager.h"
#include "gallery/Item.h"
#include "platform/services/Assets.h"
#include "platform/core/Engine.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "scenes/ScreenParts.h"

namespace kestrel {

using platform::Button;
using platform::Color;
using platform::Engine;
using platform::GameObject;
using platform::Image;
using platform::Text;
using platform::TextAlign;
using platform::Vector2;

namespace {

// Logical screen, portrait; one spacing scale and one type scale for every screen.
constexpr float kWidth = platform::kLogicalScreen.x;
constexpr float kMargin = 40;
constexpr float kTopBar = 176;
constexpr int kTitle = 64;
constexpr int kHeading = 44;
constexpr int kBody = 36;
constexpr int kCaption = 28;

// The dark theme, which the app opens in; the theme switcher recolours what is tagged
// "dark".
const Color kBackground = Color::Black();
const Color kCard = Color::FromBytes(0x24, 0x26, 0x2D);
const Color kTextPrimary = Color::FromBytes(0xF5, 0xF6, 0xF8);
const Color kTextSecondary = Color::FromBytes(0xA3, 0xA7, 0xB1);
const Color kCaptionShadow = Color::FromBytes(0x00, 0x00, 0x00, 0xB0);
// Text and icons in the light theme.
const Color kLightPrimary = Color::FromBytes(0x16, 0x18, 0x1D);
const Color kLightSecondary = Color::FromBytes(0x5B, 0x60, 0x6C);
// The theme switcher's colours: cards in the dark theme, the light theme's top bar and
// second background, and the theme button's circle.
const Color kDarkGrey = Color::FromBytes(0x24, 0x26, 0x2D);
const Color kKestrelBG = Color::FromBytes(0xF0, 0x7A, 0x32);
const Color kBG2 = Color::FromBytes(0xF2, 0xF3, 0xF5);
const Color kAccent = Color::FromBytes(0xF0, 0x7A, 0x32);
const Color kRedDot = Color::FromBytes(0xFF, 0x3B, 0x30);
const Color kScrim = {0, 0, 0, 0.7f};
const Color kDim = {0, 0, 0, 0.55f};
const Color kPill = {0, 0, 0, 0.45f};
const Color kClear = {0, 0, 0, 0};
// The theme button offers the other theme: a light circle while the dark theme is on.
const Color kLightCircle = Color::FromBytes(0xF2, 0xF3, 0xF5);

constexpr const char* kThemed = "dark";

// Whether a text or icon follows the theme, or keeps its colour (on a scrim, an accent
// button or over an FX, which look the same in both themes).
enum class Tone { Themed, Fixed };

// Primary and secondary colours follow the theme.
void FollowTheme(GameObject& o, Color onDark) {
  if (onDark == kTextPrimary) {
    auto& tone = o.AddComponent<ThemeColour>();
    tone.onDark = kTextPrimary;
    tone.onLight = kLightPrimary;
  } else if (onDark == kTextSecondary) {
    auto& tone = o.AddComponent<ThemeColour>();
    tone.onDark = kTextSecondary;
    tone.onLight = kLightSecondary;
  }
}

// --- Layout helpers -----------------------------------------------------------------

void Stretch(GameObject& o) {
  auto& t = o.EditRect();
  t.anchorMin = {0, 0};
  t.anchorMax = {1, 1};
  t.sizeDelta = {0, 0};
  t.anchoredPosition = {0, 0};
}

// A rectangle of `size` whose pivot sits at `anchor` of the parent (0..1 each way, y up),
// moved by `offset`.
void Place(GameObject& o, Vector2 anchor, Vector2 size, Vector2 offset = {0, 0}) {
  auto& t = o.EditRect();
  t.anchorMin = t.anchorMax = t.pivot = anchor;
  t.sizeDelta = size;
  t.anchoredPosition = offset;
}

class Builder {
 public:
  explicit Builder(Engine& e) : e_(e) {}

  GameObject& Node(const std::string& name, GameObject* parent) { return e_.CreateObject(name, parent); }

  Image& Picture(const std::string& name, GameObject* parent, const char* sprite, Color color,
                 const char* tag = "") {
    GameObject& o = Node(name, parent);
    o.tag = tag;
    auto& image = o.AddComponent<Image>();
    image.SetSprite(Sprite(sprite));
    image.SetColor(color);
    return image;
  }

  GameObject& Backdrop(const std::string& name, GameObject* parent, Color color, const char* tag = "") {
    Image& image = Picture(name, parent, nullptr, color, tag);
    Stretch(image.gameObject());
    return image.gameObject();
  }

  Text& Label(const std::string& name, GameObject* parent, std::string text, int size, Color color,
              TextAlign align = TextAlign::Center, bool bold = false, Tone tone = Tone::Themed) {
    GameObject& o = Node(name, parent);
    if (tone == Tone::Themed) FollowTheme(o, color);
    auto& label = o.AddComponent<Text>();
    label.SetText(std::move(text));
    label.fontSize = size;
    label.bold = bold;
    label.align = align;
    label.SetColor(color);
    label.raycastTarget = false;
    return label;
  }

  Button& Control(const std::string& name, GameObject* parent, const char* sprite, Color color,
                  const char* tag = "") {
    return Picture(name, parent, sprite, color, tag).gameObject().AddComponent<Button>();
  }

  // A round icon button: a themed circle with a white icon on it.
  Button& IconButton(const std::string& name, GameObject* parent, const char* icon, float size = 120) {
    Button& b = Control(name, parent, "circle", kCard, kThemed);
    b.gameObject().EditRect().sizeDelta = {size, size};
    Image& glyph = Picture("Icon", &b.gameObject(), icon, kTextPrimary);
    Place(glyph.gameObject(), {0.5f, 0.5f}, {size * 0.55f, size * 0.55f});
    glyph.raycastTarget = false;
    FollowTheme(glyph.gameObject(), kTextPrimary);
    return b;
  }

  // A wide pill button with a centred label.
  Button& PillButton(const std::string& name, GameObject* parent, const std::string& text, Color fill,
                     Color textColor, Vector2 size, const char* tag = "") {
    Button& b = Control(name, parent, "pill", fill, tag);
    b.gameObject().EditRect().sizeDelta = size;
    // On an accent or a clear pill the label keeps its colour; on a themed one it follows.
    const Tone tone = tag && *tag ? Tone::Themed : Tone::Fixed;
    Stretch(Label("Label", &b.gameObject(), text, kBody, textColor, TextAlign::Center, true, tone)
                .gameObject());
    return b;
  }

  // A themed card: like a button, it is painted dark grey in the dark theme and white in
  // the light one; it takes the taps that land on it so they do not reach what is behind.
  Image& Card(const std::string& name, GameObject* parent, const char* sprite = "card") {
    Image& card = Picture(name, parent, sprite, kCard, kThemed);
    card.gameObject().AddComponent<Button>().interactable = false;
    return card;
  }

  platform::SpriteRef Sprite(const char* name) { return name ? e_.assets().GetSprite(name) : nullptr; }

 private:
  Engine& e_;
};

// --- Scene 0: the application manager and the shell's panels ------------------------

// One row of the settings sheet: icon, label, and room on the right for a control.
Button& SettingsRow(Builder& b, GameObject* rows, const std::string& name, const char* icon,
                    const std::string& text) {
  Button& row = b.Control(name, rows, "button", kCard, kThemed);
  row.gameObject().EditRect().sizeDelta = {0, 140};
  Image& glyph = b.Picture("Icon", &row.gameObject(), icon, kTextPrimary);
  Place(glyph.gameObject(), {0, 0.5f}, {64, 64}, {40, 0});
  glyph.raycastTarget = false;
  FollowTheme(glyph.gameObject(), kTextPrimary);
  Text& label = b.Label("Label", &row.gameObject(), text, kBody, kTextPrimary, TextAlign::Left);
  Place(label.gameObject(), {0, 0.5f}, {600, 64}, {136, 0});
  return row;
}

void BuildLaunchScene(Engine& e, const SceneContent& content) {
  Builder b(e);
  const std::string productName = content.config ? content.config->productName : "Kestrel";

  auto& managerObject = b.Node("KestrelManager", nullptr);
  auto& manager = managerObject.AddComponent<KestrelManager>();
  manager.kestrelConfig = content.config;
  manager.privacyPolicy = content.settings.privacyPolicy;
  manager.testMode = content.settings.testMode;

  // Drawn above the main scene's canvas.
  auto& shell = b.Node("ShopCanvas", nullptr);
  Stretch(shell);
  shell.AddComponent<platform::Canvas>().sortingOrder = 10;
  shell.AddComponent<ShopCanvas>();

  // The ribbon of the maker's other apps slides in from the right edge, under the top bar.
  Image& ribbonCard = b.Card("CP_Ribbon", &shell);
  GameObject& ribbon = ribbonCard.gameObject();
  Place(ribbon, {1, 1}, {kWidth - 2 * kMargin, 360});
  auto& slide = ribbon.AddComponent<platform::Tween>();
  slide.from = {kWidth, -(kTopBar + 24)};
  slide.to = {-kMargin, -(kTopBar + 24)};
  slide.duration = 0.25f;
  ribbon.EditRect().anchoredPosition = slide.from;
  Text& ribbonTitle = b.Label("Title", &ribbon, "More from the makers", kCaption, kTextSecondary,
                              TextAlign::Left);
  Place(ribbonTitle.gameObject(), {0, 1}, {700, 48}, {40, -32});
  auto& strip = b.Node("Strip", &ribbon);
  Place(strip, {0.5f, 0}, {kWidth - 2 * kMargin - 80, 240}, {0, 32});
  auto& stripRow = strip.AddComponent<platform::HorizontalLayoutGroup>();
  stripRow.spacing = 24;
  stripRow.alignment = platform::ChildAlignment::UpperLeft;
  Button& ribbonClose = b.IconButton("CloseButton", &ribbon, "icon_close", 96);
  Place(ribbonClose.gameObject(), {1, 1}, {96, 96}, {-16, -16});
  ribbonClose.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);

  // The more-games object that the end of an FX shows under its controls.
  Image& moreGamesCard = b.Card("CP_MoreGames", &shell);
  GameObject& moreGames = moreGamesCard.gameObject();
  Place(moreGames, {0.5f, 0}, {kWidth - 2 * kMargin, 200}, {0, 64});
  Text& moreTitle = b.Label("Title", &moreGames, "More games from the makers", kBody, kTextPrimary,
                            TextAlign::Left);
  Place(moreTitle.gameObject(), {0, 0.5f}, {620, 64}, {40, 0});
  Button& moreButton = b.PillButton("MoreGamesButton", &moreGames, "See all", kAccent, kTextPrimary,
                                    {240, 100});
  Place(moreButton.gameObject(), {1, 0.5f}, {240, 100}, {-40, 0});
  moreButton.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);
  moreGames.SetActive(false);

  // Settings: a sheet over a dimmed backdrop; a tap on the backdrop closes it.
  GameObject& settings = b.Backdrop("SettingsMenu", &shell, kDim);
  auto& dismiss = settings.AddComponent<Button>();
  // The sheet sets its rows off: black under dark grey rows, light grey under white ones.
  Image& sheetImage = b.Picture("Sheet", &settings, "sheet", kBackground);
  GameObject& sheet = sheetImage.gameObject();
  auto& sheetTone = sheet.AddComponent<ThemeColour>();
  sheetTone.onDark = kBackground;
  sheetTone.onLight = kBG2;
  Place(sheet, {0.5f, 0}, {kWidth, 1280});
  // Slides up when the settings open (the settings button in the main scene restarts it).
  auto& sheetSlide = sheet.AddComponent<platform::Tween>();
  sheetSlide.from = {0, -1280};
  sheetSlide.to = {0, 0};
  sheetSlide.duration = 0.25f;

  auto& header = b.Node("Header", &sheet);
  Place(header, {0.5f, 1}, {kWidth - 2 * kMargin, 200}, {0, -24});
  Image& headerIcon = b.Picture("Icon", &header, nullptr, Color::White());
  Place(headerIcon.gameObject(), {0, 0.5f}, {120, 120});
  Text& headerTitle = b.Label("Title", &header, "", kHeading, kTextPrimary, TextAlign::Left, true);
  Place(headerTitle.gameObject(), {0, 0.5f}, {600, 64}, {152, 20});
  auto& panelHeader = header.AddComponent<PanelSettings>();
  panelHeader.title = &headerTitle;
  panelHeader.icon = &headerIcon;
  Text& headerVersion = b.Label("Version", &header,
                                content.config ? "Version " + content.config->version : "", kCaption,
                                kTextSecondary, TextAlign::Left);
  Place(headerVersion.gameObject(), {0, 0.5f}, {600, 48}, {152, -32});
  Button& closeSettings = b.IconButton("CloseButton", &header, "icon_close", 96);
  Place(closeSettings.gameObject(), {1, 0.5f}, {96, 96});

  auto& scroll = b.Node("Scroll", &sheet);
  Stretch(scroll);
  scroll.EditRect().sizeDelta = {0, -248};
  scroll.EditRect().anchoredPosition = {0, -124};
  scroll.AddComponent<platform::RectMask>();
  auto& viewport = b.Node("Viewport", &scroll);
  Stretch(viewport);
  auto& rows = b.Node("Content", &viewport);
  auto& rowStack = rows.AddComponent<platform::VerticalLayoutGroup>();
  rowStack.padding = {kMargin, kMargin, 8, 64};
  rowStack.spacing = 16;
  rows.AddComponent<platform::ContentSizeFitter>();
  scroll.AddComponent<platform::ScrollRect>().content = &rows;

  // Sound and share reach their operations once the audio manager and the share action
  // exist; the theme row holds the round theme button.
  SettingsRow(b, &rows, "SoundRow", "icon_sound_on", "Sound");
  Button& themeRow = SettingsRow(b, &rows, "ThemeRow", "icon_dark", "Theme");
  Button& themeButton = b.Control("ThemeButton", &themeRow.gameObject(), "pill", kLightCircle);
  Place(themeButton.gameObject(), {1, 0.5f}, {200, 88}, {-32, 0});
  Image& themeIcon = b.Picture("Icon", &themeButton.gameObject(), "icon_light", kCard);
  Place(themeIcon.gameObject(), {0, 0.5f}, {56, 56}, {20, 0});
  Text& themeLabel = b.Label("Label", &themeButton.gameObject(), "Light", kCaption, kCard, TextAlign::Left, true);
  Place(themeLabel.gameObject(), {0, 0.5f}, {110, 48}, {84, 0});
  // The button offers the other theme: dark ink on its light circle, light ink on its dark one.
  for (GameObject* ink : {&themeIcon.gameObject(), &themeLabel.gameObject()}) {
    auto& tone = ink->AddComponent<ThemeColour>();
    tone.onDark = kCard;
    tone.onLight = kTextPrimary;
  }
  Button& rateRow = SettingsRow(b, &rows, "RateRow", "icon_rate", "Rate us");
  SettingsRow(b, &rows, "ShareRow", "icon_share", "Share");
  Button& moreRow = SettingsRow(b, &rows, "MoreGamesRow", "icon_more", "More games");
  Button& privacyRow = SettingsRow(b, &rows, "PrivacyRow", "icon_privacy", "Privacy policy");
  privacyRow.onClick.Bind(manager, &KestrelManager::PrivacyPolicy);

  for (Button* close : {&closeSettings, &dismiss}) {
    close->onClick.BindSetActive(settings, false);
    close->onClick.Bind(manager, &KestrelManager::CloseSettings);
    close->onClick.Bind(manager, &KestrelManager::SetAppStates, "GALLERY");
  }
  moreRow.onClick.BindSetActive(settings, false);
  moreRow.onClick.Bind(manager, &KestrelManager::CloseSettings);
  moreRow.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);
  settings.SetActive(false);

  // The manager's rating panel: a store link, above the settings sheet.
  GameObject& rate = b.Backdrop("RateUsPanel", &shell, kScrim);
  rate.AddComponent<Button>();  // swallows taps meant for what lies behind
  Image& rateCardImage = b.Card("Card", &rate);
  GameObject& rateCard = rateCardImage.gameObject();
  Place(rateCard, {0.5f, 0.5f}, {kWidth - 2 * kMargin, 760});
  Text& rateTitle = b.Label("Title", &rateCard, "Enjoying " + productName + "?", kHeading, kTextPrimary,
                            TextAlign::Center, true);
  Place(rateTitle.gameObject(), {0.5f, 1}, {900, 64}, {0, -72});
  Text& rateBody = b.Label("Body", &rateCard, "A rating helps other people find it.", kBody,
                           kTextSecondary);
  Place(rateBody.gameObject(), {0.5f, 1}, {900, 56}, {0, -160});
  auto& stars = b.Node("Stars", &rateCard);
  Place(stars, {0.5f, 0.5f}, {5 * 112 + 4 * 16, 112}, {0, 40});
  stars.AddComponent<platform::HorizontalLayoutGroup>().spacing = 16;
  for (int i = 1; i <= 5; ++i) {
    Image& star = b.Picture("Star" + std::to_string(i), &stars, "icon_star", kAccent);
    star.gameObject().EditRect().sizeDelta = {112, 112};
  }
  Button& rateButton = b.PillButton("RateButton", &rateCard, "Rate on the store", kAccent,
                                    kTextPrimary, {600, 128});
  Place(rateButton.gameObject(), {0.5f, 0}, {600, 128}, {0, 160});
  rateButton.onClick.Bind(manager, &KestrelManager::RateUs);
  Button& rateClose = b.PillButton("CloseButton", &rateCard, "Not now", kClear, kTextSecondary,
                                   {600, 96});
  Place(rateClose.gameObject(), {0.5f, 0}, {600, 96}, {0, 48});
  rateClose.onClick.BindSetActive(rate, false);
  rateClose.onClick.Bind(manager, &KestrelManager::SetAppStates, "SETTINGS");
  rate.SetActive(false);
  rateRow.onClick.BindSetActive(rate, true);
  rateRow.onClick.Bind(manager, &KestrelManager::SetAppStates, "RATEUS");

  // The loading screen, shown by the manager at creation: name, icon, a filling slider.
  // Its background follows the stored theme, white until a theme has been stored; the
  // accent-coloured name reads on both.
  GameObject& loading = b.Backdrop("LoadingCanvas", &shell, kBackground, kThemed);
  Image& icon = b.Picture("Icon", &loading, nullptr, Color::White());
  Place(icon.gameObject(), {0.5f, 0.5f}, {240, 240}, {0, 160});
  Text& loadingTitle = b.Label("Title", &loading, "", kTitle, kAccent, TextAlign::Center, true);
  Place(loadingTitle.gameObject(), {0.5f, 0.5f}, {900, 96}, {0, -24});
  Image& track = b.Picture("Slider", &loading, "slider_track", kCard);
  Place(track.gameObject(), {0.5f, 0.5f}, {600, 8}, {0, -140});
  track.raycastTarget = false;
  Image& fill = b.Picture("Fill", &track.gameObject(), "slider_track", kAccent);
  auto& progress = track.gameObject().AddComponent<platform::Slider>();
  progress.fillRect = &fill.gameObject();
  progress.maxValue = 6;
  progress.SetValue(0);
  auto& screen = loading.AddComponent<Loading>();
  screen.slide = &progress;
  screen.title = &loadingTitle;
  screen.icon = &icon.gameObject();
  screen.bgColor = Color::White();
  screen.bg = loading.GetComponent<Image>();
  loading.SetActive(false);

  manager.LoadingCanvas = &loading;
  manager.SettingsMenu = &settings;
  manager.RateUsPanel = &rate;
  manager.CP_Ribbon = &ribbon;
  manager.CP_MoreGames = &moreGames;
}

// --- Scene 1: the FX screen under the gallery screen ----------------------------------

// Card of one FX in the gallery: its picture filling the card, its name below. Child 0
// holds the picture, child 1 is the hidden number label, 2 to 5 hidden overlays.
GameObject& MakeButtonTemplate(Engine& e, Builder& b) {
  GameObject& bt = e.CreateTemplate("Button");
  bt.EditRect().sizeDelta = {300, 352};
  bt.AddComponent<Image>().SetColor(kCard);
  // Cards are built after the theme was last applied, so they follow it on their own
  // rather than through the "dark" tag.
  auto& cardTone = bt.AddComponent<ThemeColour>();
  cardTone.onDark = kDarkGrey;
  cardTone.onLight = Color::White();
  bt.AddComponent<Button>();
  bt.AddComponent<Item>();
  auto& holder = e.CreateObject("IconHolder", &bt);
  Place(holder, {0.5f, 1}, {300, 300});
  auto& icon = e.CreateObject("Icon", &holder);
  Stretch(icon);
  icon.AddComponent<Image>().raycastTarget = false;
  Text& number = b.Label("Number", &bt, "", kCaption, kTextSecondary);
  Place(number.gameObject(), {1, 1}, {80, 48}, {-16, -16});
  for (const char* overlay : {"Lock", "New", "Badge", "Shade"}) {
    GameObject& o = e.CreateObject(overlay, &bt);
    Stretch(o);
    o.AddComponent<Image>().SetColor(kDim);
  }
  Text& caption = b.Label("Name", &bt, "", kCaption, kTextPrimary);
  Place(caption.gameObject(), {0.5f, 0}, {284, 52}, {0, 0});
  caption.gameObject().AddComponent<ParentNameLabel>();
  return bt;
}

GameObject& MakeGalleryTemplate(Engine& e, Builder& b, GameObject& button, GameObject& section,
                                GameObject& divider, GameObject& promo) {
  GameObject& root = e.CreateTemplate("Gallery");
  Stretch(root);
  root.AddComponent<platform::CanvasGroup>();
  auto& gallery = root.AddComponent<Gallery>();

  b.Backdrop("BG2", &root, kBackground, kThemed);

  auto& scroll = e.CreateObject("Scroll", &root);
  Stretch(scroll);
  scroll.EditRect().sizeDelta = {0, -kTopBar};
  scroll.EditRect().anchoredPosition = {0, -kTopBar / 2};
  scroll.AddComponent<platform::RectMask>();
  auto& viewport = e.CreateObject("Viewport", &scroll);
  Stretch(viewport);
  auto& contentObject = e.CreateObject("Content", &viewport);
  auto& stack = contentObject.AddComponent<platform::VerticalLayoutGroup>();
  stack.padding = {kMargin, kMargin, 24, 160};
  stack.spacing = 24;
  contentObject.AddComponent<platform::ContentSizeFitter>();
  scroll.AddComponent<platform::ScrollRect>().content = &contentObject;

  Image& topBarImage = b.Picture("TopBGkestrel", &root, nullptr, kBackground, kThemed);
  GameObject& topBar = topBarImage.gameObject();
  Place(topBar, {0.5f, 1}, {kWidth, kTopBar});
  Button& logo = b.Control("Logo", &topBar, "kestrel_icon", Color::White());
  Place(logo.gameObject(), {0, 0.5f}, {96, 96}, {kMargin, 0});
  logo.onClick.Bind(gallery, &Gallery::VibrationHelper);
  Text& title = b.Label("Title", &topBar, "Kestrel", kHeading, kTextPrimary, TextAlign::Left, true);
  Place(title.gameObject(), {0, 0.5f}, {500, 64}, {kMargin + 96 + 24, 0});
  if (KestrelManager* app = KestrelManager::Instance) {
    title.SetText(app->kestrelConfig ? app->kestrelConfig->productName : "Kestrel");
    Button& moreGames = b.IconButton("MoreGamesButton", &topBar, "icon_more", 120);
    Place(moreGames.gameObject(), {1, 0.5f}, {120, 120}, {-(kMargin + 120 + 24), 0});
    moreGames.onClick.Bind(*app, &KestrelManager::MoreGamesButtonSwitch);
  }
  // Hides the gallery to show the FX screen behind it; kept off in this layout.
  Button& close = b.IconButton("CloseButton", &topBar, "icon_back", 120);
  Place(close.gameObject(), {0, 0.5f}, {120, 120}, {kMargin, 0});
  close.onClick.Bind(gallery, &Gallery::CloseGallery);
  close.gameObject().SetActive(false);

  gallery.buttonTemplate = &button;
  gallery.sectionTemplate = &section;
  gallery.dividerTemplate = &divider;
  gallery.crossPromoPanelTemplate = &promo;
  gallery.contentPanel = &contentObject;
  return root;
}

// The round option controls: speed, duration and music, each showing its value.
Text& OptionButton(Builder& b, GameObject& row, APPManager& player, const char* name, const char* icon,
                   const char* value, const char* caption, void (APPManager::*action)()) {
  GameObject& cell = b.Node(std::string(name) + "Cell", &row);
  cell.EditRect().sizeDelta = {180, 220};
  Button& button = b.Control(name, &cell, "circle", kCard, kThemed);
  Place(button.gameObject(), {0.5f, 1}, {140, 140});
  button.onClick.Bind(player, action);
  Image& glyph = b.Picture("Icon", &button.gameObject(), icon, kTextSecondary);
  Place(glyph.gameObject(), {0.5f, 1}, {40, 40}, {0, -16});
  glyph.raycastTarget = false;
  FollowTheme(glyph.gameObject(), kTextSecondary);
  Text& label = b.Label("Value", &button.gameObject(), value, kBody, kTextPrimary, TextAlign::Center, true);
  Place(label.gameObject(), {0.5f, 0.5f}, {140, 56}, {0, -14});
  // The caption lies over the FX while it plays: light text on a soft dark shadow reads
  // over a bright FX as well as over the tutorial's scrim.
  Text& shadow = b.Label("CaptionShadow", &cell, caption, kCaption, kCaptionShadow, TextAlign::Center, false,
                         Tone::Fixed);
  Place(shadow.gameObject(), {0.5f, 0}, {180, 48}, {2, -2});
  Text& under = b.Label("Caption", &cell, caption, kCaption, kTextPrimary, TextAlign::Center, false,
                        Tone::Fixed);
  Place(under.gameObject(), {0.5f, 0}, {180, 48});
  return label;
}

void BuildMainScene(Engine& e, const SceneContent& content) {
  if (content.beforeMainScene) content.beforeMainScene();
  Builder b(e);
  GameObject& button = MakeButtonTemplate(e, b);
  GameObject& section = e.CreateTemplate("Section");
  auto& grid = section.AddComponent<platform::GridLayoutGroup>();
  grid.cellSize = {300, 352};
  grid.spacing = {40, 40};
  grid.columns = 3;
  section.AddComponent<platform::ContentSizeFitter>();
  GameObject& divider = e.CreateTemplate("Divider");
  divider.EditRect().sizeDelta = {0, 112};
  {
    auto& heading = divider.AddComponent<Text>();
    heading.fontSize = kHeading;
    heading.bold = true;
    heading.align = TextAlign::Left;
    heading.SetColor(kTextSecondary);
    heading.raycastTarget = false;
    FollowTheme(divider, kTextSecondary);
  }
  GameObject& promo = e.CreateTemplate("CrossPromoPanel");
  promo.EditRect().sizeDelta = {0, 300};
  promo.tag = "cp_panel";
  {
    Text& promoTitle = b.Label("Title", &promo, "More from the makers", kCaption, kTextSecondary,
                               TextAlign::Left);
    Place(promoTitle.gameObject(), {0, 1}, {700, 48});
  }
  GameObject& galleryTemplate = MakeGalleryTemplate(e, b, button, section, divider, promo);

  GameObject& canvasObject = b.Node("MainCanvas", nullptr);
  Stretch(canvasObject);
  canvasObject.AddComponent<platform::Canvas>();
  canvasObject.AddComponent<platform::CanvasGroup>();

  // The FX screen: the FX fill it; its controls lie above them.
  GameObject& fxScreen = b.Backdrop("FXScreen", &canvasObject, kBackground);
  auto& player = fxScreen.AddComponent<APPManager>();
  GameObject& fxHolder = b.Node("FX", &fxScreen);
  Stretch(fxHolder);
  player.playback = &fxHolder.AddComponent<FxPlayback>();
  for (const FxEntry& entry : FxCollection()) {
    GameObject& slot = b.Node(std::string(entry.name), &fxHolder);
    Stretch(slot);
    slot.AddComponent<FxContent>().build = entry.build;
    slot.SetActive(false);
    player.fx.emplace_back(&slot);
  }

  // The tutorial: what was chosen and how to start it.
  GameObject& tutorial = b.Backdrop("Tutorial", &fxScreen, kScrim);
  Image& picture = b.Picture("Picture", &tutorial, nullptr, Color::White());
  Place(picture.gameObject(), {0.5f, 0.5f}, {360, 360}, {0, 380});
  Text& fxName = b.Label("Title", &tutorial, "", kTitle, kTextPrimary, TextAlign::Center, true, Tone::Fixed);
  Place(fxName.gameObject(), {0.5f, 0.5f}, {1000, 96}, {0, 120});
  Text& hint = b.Label("Hint", &tutorial, "Tap Start, then sit back and watch.", kBody, kTextSecondary,
                       TextAlign::Center, false, Tone::Fixed);
  Place(hint.gameObject(), {0.5f, 0.5f}, {1000, 56}, {0, 32});
  Button& start = b.PillButton("StartButton", &tutorial, "Start", kAccent, kTextPrimary, {520, 144});
  Place(start.gameObject(), {0.5f, 0.5f}, {520, 144}, {0, -120});
  start.onClick.Bind(player, &APPManager::StartFX);
  auto& chosen = tutorial.AddComponent<ChosenFX>();
  chosen.title = &fxName;
  chosen.picture = &picture;
  tutorial.SetActive(false);

  // While an FX plays: a red dot top-left and the countdown top-right, shown and hidden
  // together as the controller's red dot.
  GameObject& playing = b.Node("RedDot", &fxScreen);
  Stretch(playing);
  Image& dot = b.Picture("Dot", &playing, "circle", kRedDot);
  Place(dot.gameObject(), {0, 1}, {36, 36}, {kMargin + 12, -(kMargin + 42)});
  dot.raycastTarget = false;
  dot.gameObject().AddComponent<Pulse>();

  Button& countdown = b.Control("Countdown", &playing, "pill", kPill);
  Place(countdown.gameObject(), {1, 1}, {240, 120}, {-kMargin, -kMargin});
  countdown.onClick.Bind(player, &APPManager::ExitFX);
  Text& number = b.Label("Number", &countdown.gameObject(), "30", kTitle, kTextPrimary, TextAlign::Center,
                         true, Tone::Fixed);
  Stretch(number.gameObject());
  playing.SetActive(false);

  // The options, over the tutorial and the FX alike: a change applies at once.
  GameObject& options = b.Node("OptionButtons", &fxScreen);
  Place(options, {0.5f, 0}, {kWidth, 240}, {0, 96});
  options.AddComponent<platform::CanvasGroup>();
  options.AddComponent<platform::HorizontalLayoutGroup>().spacing = 64;
  Text& speedNum = OptionButton(b, options, player, "SpeedButton", "icon_speed", "5", "Speed",
                                &APPManager::SetSpeed);
  Text& timeNum = OptionButton(b, options, player, "TimeButton", "icon_timer", "30", "Seconds",
                               &APPManager::SetTime);
  Text& musicNum = OptionButton(b, options, player, "MusicButton", "icon_music", "1", "Music",
                                &APPManager::ChooseMusic);

  // The end panel. Children 0 and 1 are the controls revealed four seconds after the end.
  GameObject& lookaround = b.Backdrop("Lookaround", &fxScreen, kScrim);
  Button& back = b.PillButton("BackButton", &lookaround, "Back to gallery", kAccent, kTextPrimary,
                              {640, 144});
  Place(back.gameObject(), {0.5f, 0.5f}, {640, 144}, {0, -220});
  Button& rateUs = b.PillButton("RateButton", &lookaround, "Rate us", kCard, kTextPrimary,
                                {640, 128}, kThemed);
  Place(rateUs.gameObject(), {0.5f, 0.5f}, {640, 128}, {0, -390});
  Image& endCard = b.Card("Card", &lookaround);
  Place(endCard.gameObject(), {0.5f, 0.5f}, {kWidth - 2 * kMargin, 360}, {0, 160});
  Text& finished = b.Label("Title", &endCard.gameObject(), "Finished", kTitle, kTextPrimary,
                           TextAlign::Center, true);
  Place(finished.gameObject(), {0.5f, 0.5f}, {900, 96}, {0, 40});
  Text& finishedHint = b.Label("Hint", &endCard.gameObject(), "Pick another one, or watch this again.",
                               kBody, kTextSecondary);
  Place(finishedHint.gameObject(), {0.5f, 0.5f}, {900, 56}, {0, -56});
  for (Button* control : {&back, &rateUs}) control->gameObject().SetActive(false);
  back.onClick.Bind(player, &APPManager::GoMenu);
  rateUs.onClick.Bind(player, &APPManager::RateUs);
  // The controller leaves the end panel up; its controls put it away for the next FX.
  for (Button* control : {&back, &rateUs}) {
    control->onClick.BindSetActive(back.gameObject(), false);
    control->onClick.BindSetActive(rateUs.gameObject(), false);
    control->onClick.BindSetActive(lookaround, false);
  }
  lookaround.SetActive(false);

  player.tutorial = &tutorial;
  player.reddot = &playing;
  player.lookaround = &lookaround;
  player.optionButtons = &options;
  player.number = &number;
  player.speedNum = &speedNum;
  player.timeNum = &timeNum;
  player.musicNum = &musicNum;

  // The gallery screen, above the FX screen.
  GameObject& galleryScreen = b.Node("GalleryScreen", &canvasObject);
  Stretch(galleryScreen);
  galleryScreen.AddComponent<platform::Canvas>();

  Button& settingsButton = b.IconButton("SettingsButton", &canvasObject, "icon_settings", 120);
  Place(settingsButton.gameObject(), {1, 1}, {120, 120}, {-kMargin, -(kTopBar - 120) / 2});
  if (KestrelManager* app = KestrelManager::Instance) {
    if (GameObject* menu = app->SettingsMenu.get()) {
      settingsButton.onClick.BindSetActive(*menu, true);
      if (GameObject* sheet = menu->Find("Sheet")) {
        if (auto* slide = sheet->GetComponent<platform::Tween>()) {
          settingsButton.onClick.Bind(*slide, &platform::Tween::Restart);
        }
      }
    }
    settingsButton.onClick.Bind(*app, &KestrelManager::OpenSettings);
    settingsButton.onClick.Bind(*app, &KestrelManager::SetAppStates, "SETTINGS");
  }

  // Toasts, above every other screen: a pill 64 px above the bottom edge.
  GameObject& toasts = b.Node("ToastCanvas", nullptr);
  Stretch(toasts);
  toasts.AddComponent<platform::Canvas>().sortingOrder = 20;
  GameObject& toast = e.CreateTemplate("Toast");
  Place(toast, {0.5f, 0}, {720, 112}, {0, 64});
  toast.AddComponent<platform::CanvasGroup>().alpha = 0;
  toast.AddComponent<ToastFade>();
  {
    auto& pill = toast.AddComponent<Image>();
    pill.SetSprite(b.Sprite("pill"));
    pill.SetColor(kCard);
    pill.raycastTarget = false;
    Stretch(b.Label("Text", &toast, "", kBody, kTextPrimary).gameObject());
  }
  toasts.AddComponent<PopMessage>().popupTemplate = &toast;

  // --- Audio manager ---------------------------------------------------------------------
  // Reads its clip lists from the application manager, which the launch scene made; the
  // settings' Sound row is its sound switch.
  GameObject& audioObject = b.Node("AudioManager", nullptr);
  auto& audio = audioObject.AddComponent<AudioManager>();
  audio.sound_on = b.Sprite("icon_sound_on");
  audio.sound_off = b.Sprite("icon_sound_off");
  if (KestrelManager* app = KestrelManager::Instance) {
    if (GameObject* menu = app->SettingsMenu.get()) {
      if (GameObject* row = menu->Find("Sheet/Scroll/Viewport/Content/SoundRow")) {
        audio.SoundIcon = row->Find("Icon")->GetComponent<Image>();
        row->GetComponent<Button>()->onClick.Bind(audio, &AudioManager::Mute);
      }
    }
  }
  // --- end of audio manager ---------------------------------------------------------------

  // The theme switcher, after everything it paints exists in this scene; the settings and
  // the rating panel come from the launch scene.
  GameObject& themeObject = b.Node("DarkMode", &canvasObject);
  auto& theme = themeObject.AddComponent<DarkMode>();
  theme.darkGrey = kDarkGrey;
  theme.kestrelBG = kKestrelBG;
  theme.BG2 = kBG2;
  theme.lightIcon = b.Sprite("icon_light");
  theme.darkIcon = b.Sprite("icon_dark");
  theme.lightColor = kLightCircle;
  theme.darkColor = kDarkGrey;
  if (KestrelManager* app = KestrelManager::Instance) {
    theme.gameSettings = app->SettingsMenu;
    theme.rateUs = app->RateUsPanel;
    if (GameObject* menu = app->SettingsMenu.get()) {
      if (GameObject* row = menu->Find("Sheet/Scroll/Viewport/Content/ThemeRow")) {
        GameObject* themeButton = row->Find("ThemeButton");
        theme.buttonCircle = themeButton->GetComponent<Image>();
        theme.buttonIcon = themeButton->Find("Icon")->GetComponent<Image>();
        theme.ButtonText = themeButton->Find("Label")->GetComponent<Text>();
        row->GetComponent<Button>()->onClick.Bind(theme, &DarkMode::DarkModeButton);
        themeButton->GetComponent<Button>()->onClick.Bind(theme, &DarkMode::DarkModeButton);
      }
    }
  }

  GameObject& managerObject = b.Node("GalleryManager", &canvasObject);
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
