#include "scenes/screens/Ribbon.h"

#include "app/KestrelManager.h"
#include "platform/ui/Layout.h"

namespace kestrel::scenes {

Ribbon BuildRibbon(Builder& b, const RibbonDef& def) {
  const float width = kScreenWidth - 2 * kMargin;
  GameObject& ribbon = b.Card({.name = "CP_Ribbon",
                               .parent = &def.shell,
                               .layout = Placed{.anchor = kTopRight, .size = {width, 360}}})
                           .gameObject();
  auto& slide = ribbon.AddComponent<platform::Tween>();
  slide.from = {kScreenWidth, -(kTopBar + kSpace24)};
  slide.to = {-kMargin, -(kTopBar + kSpace24)};
  slide.duration = 0.25f;
  ribbon.EditRect().anchoredPosition = slide.from;

  b.Label({.name = "Title",
           .parent = &ribbon,
           .layout = Placed{.anchor = kTopLeft, .size = {700, 48}, .offset = {kSpace40, -32}},
           .text = "More from the makers",
           .size = kCaption,
           .align = TextAlign::Left,
           .paint = ThemeRole::Secondary});
  GameObject& strip =
      b.Node({.name = "Strip",
              .parent = &ribbon,
              .layout = Placed{.anchor = kBottom, .size = {width - 80, 240}, .offset = {0, 32}}});
  auto& row = strip.AddComponent<platform::HorizontalLayoutGroup>();
  row.spacing = kSpace24;
  row.alignment = platform::ChildAlignment::UpperLeft;

  Button& close = b.IconButton({.name = "CloseButton",
                                .parent = &ribbon,
                                .icon = "icon_close",
                                .size = 96,
                                .anchor = kTopRight,
                                .offset = {-kSpace16, -kSpace16}});
  close.onClick.Bind(def.manager, &KestrelManager::MoreGamesButtonSwitch);
  return {.ribbon = ribbon};
}

}  // namespace kestrel::scenes
