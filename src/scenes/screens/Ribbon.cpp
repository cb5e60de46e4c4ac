/*
 * Builds the ribbon card off screen to the right, with its title, promotion strip and close
 * button. The slide and the button only connect the card to the manager; nothing here starts the
 * movement. The caller gets the card, the row that holds the buttons and the object that scrolls
 * it.
 */
#include "scenes/screens/Ribbon.h"

#include "app/KestrelManager.h"
#include "platform/ui/Layout.h"
#include "scenes/screens/PromoButton.h"

namespace kestrel::scenes {

namespace {

constexpr float kTitleTop = 32;
constexpr float kTitleHeight = 48;
constexpr float kStripInset = kSpace40;
// The strip starts below the close button (16 px from the top, 96 px tall).
constexpr float kStripTop = 112;
constexpr float kStripBottom = 32;
// The strip is placed from the bottom edge, so `kStripTop` takes effect only through this sum: a
// taller button makes the card grow upwards.
constexpr float kRibbonHeight = kStripTop + kPromoButtonSize.y + kStripBottom;

}  // namespace

Ribbon BuildRibbon(Builder& b, const RibbonDef& def) {
  const float width = kScreenWidth - 2 * kMargin;
  GameObject& ribbon =
      b.Card({.name = "CP_Ribbon",
              .parent = &def.shell,
              .layout = Placed{.anchor = kTopRight, .size = {width, kRibbonHeight}}})
          .gameObject();
  auto& slide = ribbon.AddComponent<platform::Tween>();
  // Positions count from the top right corner. The start lies a full screen width to the right,
  // more than the card's own width, and both ends share one height, so the movement is purely
  // sideways.
  slide.from = {kScreenWidth, -(kTopBar + kSpace24)};
  slide.to = {-kMargin, -(kTopBar + kSpace24)};
  slide.duration = 0.25f;
  // The card stays active, so without this it would sit in view at its layout position until the
  // slide first plays.
  ribbon.EditRect().anchoredPosition = slide.from;

  b.Label({.name = "Title",
           .parent = &ribbon,
           .layout = Placed{.anchor = kTopLeft,
                            .size = {700, kTitleHeight},
                            .offset = {kStripInset, -kTitleTop}},
           .text = "More from the makers",
           .size = kCaption,
           .align = TextAlign::Left,
           .paint = ThemeRole::Secondary});
  // The strip runs from edge to edge of the card, so that buttons scroll out under them.
  const PromoStrip strip = BuildPromoStrip(b, {.parent = ribbon,
                                               .rowName = "Strip",
                                               .width = width,
                                               .bottomOffset = kStripBottom,
                                               .inset = kStripInset - kSpace16});

  Button& close = b.IconButton({.name = "CloseButton",
                                .parent = &ribbon,
                                .icon = "icon_close",
                                .size = 96,
                                .anchor = kTopRight,
                                .offset = {-kSpace16, -kSpace16}});
  close.onClick.Bind(def.manager, &KestrelManager::MoreGamesButtonSwitch);
  return {.ribbon = ribbon, .strip = strip.row, .scroll = strip.scroll};
}

}  // namespace kestrel::scenes
