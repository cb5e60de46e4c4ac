#include "scenes/screens/GalleryTemplate.h"

#include "app/KestrelManager.h"
#include "gallery/Gallery.h"
#include "gallery/Item.h"
#include "platform/ui/Layout.h"
#include "scenes/parts/ScreenParts.h"
#include "scenes/screens/PromoButton.h"

namespace kestrel::scenes {

namespace {

constexpr Vector2 kCardSize{300, 352};
// Promotion buttons a row of the gallery's strip: four and their gaps fit its 1000 px.
constexpr int kPromoColumns = 4;

// Card of one FX: its picture filling the card, its name below.
GameObject& BuildButtonTemplate(Builder& b) {
  GameObject& bt = b.Template({.name = "Button", .layout = Sized{kCardSize}});
  // Cards are built after the theme was last applied, so they follow it on their own
  // rather than through the "dark" tag.
  b.Colour(bt, bt.AddComponent<Image>(), ThemeRole::Card);
  bt.AddComponent<Button>();
  bt.AddComponent<Item>();
  GameObject& holder = b.Node(
      {.name = "IconHolder",
       .parent = &bt,
       .layout = Placed{.anchor = kTop, .size = {kGalleryPictureSide, kGalleryPictureSide}}});
  // The picture fills the top of the card; its corners are rounded like the card's in its
  // own pixels (the thumbnails as they are read, the drawn pictures as they are drawn), so
  // that it is drawn as one plain picture.
  GameObject& icon = b.Node({.name = "Icon", .parent = &holder, .layout = Filling{}});
  icon.AddComponent<Image>().raycastTarget = false;
  b.Label(
      {.name = "Number",
       .parent = &bt,
       .layout = Placed{.anchor = kTopRight, .size = {80, 48}, .offset = {-kSpace16, -kSpace16}},
       .size = kCaption,
       .paint = ThemeRole::Secondary});
  for (const char* overlay : {"Lock", "New", "Badge", "Shade"}) {
    GameObject& o = b.Node({.name = overlay, .parent = &bt, .layout = Filling{}});
    o.AddComponent<Image>().SetColor(kDim);
  }
  Text& caption = b.Label({.name = "Name",
                           .parent = &bt,
                           .layout = Placed{.anchor = kBottom, .size = {284, 52}},
                           .size = kCaption});
  caption.gameObject().AddComponent<ParentNameLabel>();
  return bt;
}

GameObject& BuildSectionTemplate(Builder& b) {
  GameObject& section = b.Template({.name = "Section"});
  auto& grid = section.AddComponent<platform::GridLayoutGroup>();
  grid.cellSize = kCardSize;
  grid.spacing = {kSpace40, kSpace40};
  grid.columns = 3;
  section.AddComponent<platform::ContentSizeFitter>();
  return section;
}

GameObject& BuildDividerTemplate(Builder& b) {
  GameObject& divider = b.Template({.name = "Divider", .layout = Sized{{0, 112}}});
  auto& heading = divider.AddComponent<Text>();
  heading.fontSize = kHeading;
  heading.bold = true;
  heading.align = TextAlign::Left;
  heading.raycastTarget = false;
  b.Colour(divider, heading, ThemeRole::Secondary);
  return divider;
}

// The promotion space after the last section: a caption, and under it the container of
// promotion buttons (tagged "cp_panel", for the promotion panel to find), a grid that wraps
// them in rows of four: the gallery scrolls, its strip does not. Emptying the container
// leaves the caption.
GameObject& BuildPromoTemplate(Builder& b) {
  GameObject& promo = b.Template({.name = "CrossPromoPanel"});
  promo.AddComponent<platform::VerticalLayoutGroup>().spacing = kSpace16;
  b.Label({.name = "Title",
           .parent = &promo,
           .layout = Sized{{0, 48}},
           .text = "More from the makers",
           .size = kCaption,
           .align = TextAlign::Left,
           .paint = ThemeRole::Secondary});
  GameObject& apps = b.Node({.name = "Apps", .parent = &promo});
  apps.tag = "cp_panel";
  auto& grid = apps.AddComponent<platform::GridLayoutGroup>();
  grid.cellSize = kPromoButtonSize;
  grid.spacing = {kSpace24, kSpace24};
  grid.columns = kPromoColumns;
  apps.AddComponent<platform::ContentSizeFitter>();
  AddPromoPlaceholders(b, apps, kPromoColumns);
  return promo;
}

// The top bar: the app's logo and name on the left, the more-games button on the right
// (the settings button beside it belongs to the main canvas).
void BuildTopBar(Builder& b, GameObject& root, Gallery& gallery, const GalleryTemplateDef& def) {
  GameObject& topBar = b.Picture({.name = "TopBGkestrel",
                                  .parent = &root,
                                  .layout = Placed{.anchor = kTop, .size = {kScreenWidth, kTopBar}},
                                  .paint = ThemeRole::TopBar,
                                  .tag = ThemeTag::Dark})
                           .gameObject();
  Button& logo =
      b.Control({.name = "Logo",
                 .parent = &topBar,
                 .layout = Placed{.anchor = kLeft, .size = {96, 96}, .offset = {kMargin, 0}},
                 .sprite = "kestrel_icon"});
  logo.onClick.Bind(gallery, &Gallery::VibrationHelper);
  Text& title = b.Label(
      {.name = "Title",
       .parent = &topBar,
       .layout = Placed{.anchor = kLeft, .size = {500, 64}, .offset = {kMargin + 96 + kSpace24, 0}},
       .text = "Kestrel",
       .size = kHeading,
       .weight = Weight::Bold,
       .align = TextAlign::Left});
  if (KestrelManager* manager = def.manager) {
    title.SetText(def.productName);
    Button& moreGames = b.IconButton({.name = "MoreGamesButton",
                                      .parent = &topBar,
                                      .icon = "icon_more",
                                      .anchor = kRight,
                                      .offset = {-(kMargin + kTouch + kSpace24), 0}});
    moreGames.onClick.Bind(*manager, &KestrelManager::MoreGamesButtonSwitch);
  }
  // Hides the gallery to show the FX screen behind it; kept off in this layout.
  Button& close = b.IconButton({.name = "CloseButton",
                                .parent = &topBar,
                                .icon = "icon_back",
                                .anchor = kLeft,
                                .offset = {kMargin, 0}});
  close.onClick.Bind(gallery, &Gallery::CloseGallery);
  close.gameObject().SetActive(false);
}

}  // namespace

GalleryTemplate BuildGalleryTemplate(Builder& b, const GalleryTemplateDef& def) {
  GameObject& button = BuildButtonTemplate(b);
  GameObject& section = BuildSectionTemplate(b);
  GameObject& divider = BuildDividerTemplate(b);
  GameObject& promo = BuildPromoTemplate(b);

  GameObject& root = b.Template({.name = "Gallery", .layout = Filling{}});
  root.AddComponent<platform::CanvasGroup>();
  auto& gallery = root.AddComponent<Gallery>();
  b.Picture({.name = "BG2",
             .parent = &root,
             .layout = Filling{},
             .paint = ThemeRole::SecondBackground,
             .tag = ThemeTag::Dark});

  GameObject& scroll =
      b.Node({.name = "Scroll",
              .parent = &root,
              .layout = Filling{.grow = {0, -kTopBar}, .offset = {0, -kTopBar / 2}}});
  scroll.AddComponent<platform::RectMask>();
  GameObject& viewport = b.Node({.name = "Viewport", .parent = &scroll, .layout = Filling{}});
  GameObject& content = b.Node({.name = "Content", .parent = &viewport});
  auto& stack = content.AddComponent<platform::VerticalLayoutGroup>();
  stack.padding = {kMargin, kMargin, kSpace24, 160};
  stack.spacing = kSpace24;
  content.AddComponent<platform::ContentSizeFitter>();
  scroll.AddComponent<platform::ScrollRect>().content = &content;

  BuildTopBar(b, root, gallery, def);

  gallery.buttonTemplate = &button;
  gallery.sectionTemplate = &section;
  gallery.dividerTemplate = &divider;
  gallery.crossPromoPanelTemplate = &promo;
  gallery.contentPanel = &content;
  return {.gallery = root};
}

}  // namespace kestrel::scenes
