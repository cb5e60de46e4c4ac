#include "scenes/screens/SettingsMenu.h"

#include "app/KestrelManager.h"
#include "app/Loading.h"
#include "platform/ui/Layout.h"

namespace kestrel::scenes {

namespace {

// Tall enough that its last row ends above the toast that the Sound row brings up (a pill
// 112 px tall, 64 px above the bottom edge), with 24 px between them.
constexpr float kSheetHeight = 1376;
constexpr float kHeaderHeight = 200;
constexpr float kRowHeight = 140;

struct Row {
  Button& button;
  Image& icon;
};

struct RowDef {
  std::string name{};
  const char* icon = nullptr;
  std::string text{};
};

// One row of the sheet: icon, label, and room on the right for a control.
Row SettingsRow(Builder& b, GameObject& rows, const RowDef& def) {
  Button& row = b.Control({.name = def.name,
                           .parent = &rows,
                           .layout = Sized{{0, kRowHeight}},
                           .sprite = "button",
                           .paint = ThemeRole::Card,
                           .tag = ThemeTag::Dark});
  Image& glyph =
      b.Picture({.name = "Icon",
                 .parent = &row.gameObject(),
                 .layout = Placed{.anchor = kLeft, .size = {64, 64}, .offset = {kSpace40, 0}},
                 .sprite = def.icon,
                 .paint = ThemeRole::Primary,
                 .taps = Taps::PassThrough});
  b.Label({.name = "Label",
           .parent = &row.gameObject(),
           .layout = Placed{.anchor = kLeft, .size = {600, 64}, .offset = {136, 0}},
           .text = def.text,
           .align = TextAlign::Left});
  return {.button = row, .icon = glyph};
}

// The header: the app's icon, its name and version, and the close button.
Button& BuildHeader(Builder& b, GameObject& sheet, const std::string& version) {
  GameObject& header = b.Node({.name = "Header",
                               .parent = &sheet,
                               .layout = Placed{.anchor = kTop,
                                                .size = {kScreenWidth - 2 * kMargin, kHeaderHeight},
                                                .offset = {0, -kSpace24}}});
  Image& icon = b.Picture(
      {.name = "Icon", .parent = &header, .layout = Placed{.anchor = kLeft, .size = {120, 120}}});
  Text& title = b.Label({.name = "Title",
                         .parent = &header,
                         .layout = Placed{.anchor = kLeft, .size = {600, 64}, .offset = {152, 20}},
                         .size = kHeading,
                         .weight = Weight::Bold,
                         .align = TextAlign::Left});
  auto& panelHeader = header.AddComponent<PanelSettings>();
  panelHeader.title = &title;
  panelHeader.icon = &icon;
  b.Label({.name = "Version",
           .parent = &header,
           .layout = Placed{.anchor = kLeft, .size = {600, 48}, .offset = {152, -32}},
           .text = version.empty() ? "" : "Version " + version,
           .size = kCaption,
           .align = TextAlign::Left,
           .paint = ThemeRole::Secondary});
  return b.IconButton({.name = "CloseButton",
                       .parent = &header,
                       .icon = "icon_close",
                       .size = 96,
                       .anchor = kRight});
}

}  // namespace

SettingsMenu BuildSettingsMenu(Builder& b, const SettingsMenuDef& def) {
  KestrelManager& manager = def.manager;
  GameObject& menu =
      b.Picture({.name = "SettingsMenu", .parent = &def.shell, .layout = Filling{}, .paint = kDim})
          .gameObject();
  auto& dismiss = menu.AddComponent<Button>();
  // The sheet sets its rows off: black under dark grey rows, light grey under white ones.
  GameObject& sheet =
      b.Picture({.name = "Sheet",
                 .parent = &menu,
                 .layout = Placed{.anchor = kBottom, .size = {kScreenWidth, kSheetHeight}},
                 .sprite = "sheet",
                 .paint = ThemeRole::SecondBackground})
          .gameObject();
  // Slides up when the settings open (the settings button in the main scene restarts it).
  auto& slide = sheet.AddComponent<platform::Tween>();
  slide.from = {0, -kSheetHeight};
  slide.to = {0, 0};
  slide.duration = 0.25f;

  Button& close = BuildHeader(b, sheet, def.version);

  GameObject& scroll =
      b.Node({.name = "Scroll",
              .parent = &sheet,
              .layout = Filling{.grow = {0, -(kHeaderHeight + 2 * kSpace24)},
                                .offset = {0, -(kHeaderHeight + 2 * kSpace24) / 2}}});
  scroll.AddComponent<platform::RectMask>();
  GameObject& viewport = b.Node({.name = "Viewport", .parent = &scroll, .layout = Filling{}});
  GameObject& rows = b.Node({.name = "Content", .parent = &viewport});
  auto& stack = rows.AddComponent<platform::VerticalLayoutGroup>();
  stack.padding = {kMargin, kMargin, kSpace8, kSpace64};
  stack.spacing = kSpace16;
  rows.AddComponent<platform::ContentSizeFitter>();
  scroll.AddComponent<platform::ScrollRect>().content = &rows;

  // Sound and share reach their operations once the audio manager and the share action
  // exist (the launch scene binds the share action after these); the theme row holds the
  // round theme button.
  const Row sound =
      SettingsRow(b, rows, {.name = "SoundRow", .icon = "icon_sound_on", .text = "Sound"});
  Button& themeRow =
      SettingsRow(b, rows, {.name = "ThemeRow", .icon = "icon_dark", .text = "Theme"}).button;
  Image& themeCircle =
      b.Picture({.name = "ThemeButton",
                 .parent = &themeRow.gameObject(),
                 .layout = Placed{.anchor = kRight, .size = {200, 88}, .offset = {-32, 0}},
                 .sprite = "pill",
                 .paint = kPaleGrey});
  Button& themeButton = themeCircle.gameObject().AddComponent<Button>();
  // The button offers the other theme: dark ink on its light circle, light ink on its dark one.
  Image& themeIcon =
      b.Picture({.name = "Icon",
                 .parent = &themeButton.gameObject(),
                 .layout = Placed{.anchor = kLeft, .size = {56, 56}, .offset = {20, 0}},
                 .sprite = "icon_light",
                 .paint = ThemeRole::OtherThemeInk});
  Text& themeLabel =
      b.Label({.name = "Label",
               .parent = &themeButton.gameObject(),
               .layout = Placed{.anchor = kLeft, .size = {110, 48}, .offset = {84, 0}},
               .text = "Light",
               .size = kCaption,
               .weight = Weight::Bold,
               .align = TextAlign::Left,
               .paint = ThemeRole::OtherThemeInk});
  Button& rateRow =
      SettingsRow(b, rows, {.name = "RateRow", .icon = "icon_rate", .text = "Rate us"}).button;
  Button& shareRow =
      SettingsRow(b, rows, {.name = "ShareRow", .icon = "icon_share", .text = "Share"}).button;
  Button& moreRow =
      SettingsRow(b, rows, {.name = "MoreGamesRow", .icon = "icon_more", .text = "More games"})
          .button;
  Button& privacyRow =
      SettingsRow(b, rows, {.name = "PrivacyRow", .icon = "icon_privacy", .text = "Privacy policy"})
          .button;
  privacyRow.onClick.Bind(manager, &KestrelManager::PrivacyPolicy);

  for (Button* closing : {&close, &dismiss}) {
    closing->onClick.BindSetActive(menu, false);
    closing->onClick.Bind(manager, &KestrelManager::CloseSettings);
    closing->onClick.Bind(manager, &KestrelManager::SetAppStates, "GALLERY");
  }
  // The share sheet takes the settings' place, so that the back key closes the sheet alone.
  shareRow.onClick.BindSetActive(menu, false);
  shareRow.onClick.Bind(manager, &KestrelManager::CloseSettings);
  shareRow.onClick.Bind(manager, &KestrelManager::SetAppStates, "GALLERY");
  moreRow.onClick.BindSetActive(menu, false);
  moreRow.onClick.Bind(manager, &KestrelManager::CloseSettings);
  moreRow.onClick.Bind(manager, &KestrelManager::MoreGamesButtonSwitch);
  menu.SetActive(false);

  return {.menu = &menu,
          .slide = &slide,
          .soundRow = &sound.button,
          .soundIcon = &sound.icon,
          .themeRow = &themeRow,
          .themeButton = &themeButton,
          .themeCircle = &themeCircle,
          .themeIcon = &themeIcon,
          .themeLabel = &themeLabel,
          .rateRow = &rateRow,
          .shareRow = &shareRow};
}

}  // namespace kestrel::scenes
