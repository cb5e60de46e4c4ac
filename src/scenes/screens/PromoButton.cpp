/*
 * Builds the promotion button, its placeholder tile and the sideways strip that holds either.
 * Button and tile share AddCard and AddIcon, so they have the same size, card and icon position,
 * and swapping one for the other does not shift a layout. The strip nests a row inside a viewport
 * inside a masked scroll view, and starts with tiles in the row.
 */
#include "scenes/screens/PromoButton.h"

#include "scenes/parts/MeshShapes.h"

namespace kestrel::scenes {

namespace {

constexpr float kInset = kSpace16;
constexpr float kNameTop = kInset + kPromoIconSide + 12;

// The card under a button or a tile; it follows the theme on its own, being cloned after
// the theme was last applied.
void AddCard(Builder& b, GameObject& card, Taps taps) {
  auto& image = card.AddComponent<Image>();
  image.SetSprite(b.Sprite("card"));
  b.Colour(card, image, ThemeRole::Card);
  // A button's card must stop taps because its Button sits on the same object; a tile has nothing
  // to press and lets them through.
  image.raycastTarget = taps == Taps::Stop;
}

// Child 0 of `card`: the holder of the icon, whose child 0 carries the rounded image.
Image& AddIcon(Builder& b, GameObject& card) {
  GameObject& holder = b.Node(
      {.name = "IconHolder",
       .parent = &card,
       .layout = Placed{
           .anchor = kTop, .size = {kPromoIconSide, kPromoIconSide}, .offset = {0, -kInset}}});
  GameObject& icon = b.Node({.name = "Icon", .parent = &holder, .layout = Filling{}});
  auto& image = icon.AddComponent<Image>();
  // Leaves the tap to the card behind the picture.
  image.raycastTarget = false;
  auto& shape = icon.AddComponent<RoundedIcon>();
  shape.cornerRadius = kPromoIconCorner;
  shape.placeholder = kPlaceholderTile;
  return image;
}

}  // namespace

GameObject& BuildPromoButtonTemplate(Builder& b) {
  GameObject& button = b.Template({.name = "PromoButton", .layout = Sized{kPromoButtonSize}});
  AddCard(b, button, Taps::Stop);
  button.AddComponent<Button>();
  // Added before the label so that the icon holder is child 0.
  AddIcon(b, button);
  Text& name =
      b.Label({.name = "Name",
               .parent = &button,
               .layout = Placed{.anchor = kTop,
                                .size = {kPromoButtonSize.x - 2 * kInset, 2 * kCaptionLine},
                                .offset = {0, -kNameTop}},
               .size = kCaption});
  name.gameObject().AddComponent<CaptionLines>();
  return button;
}

void AddPromoPlaceholders(Builder& b, GameObject& container, int count) {
  // A count of zero adds nothing; tiles already in the container are kept.
  for (int i = 0; i < count; ++i) {
    GameObject& tile =
        b.Node({.name = "Placeholder", .parent = &container, .layout = Sized{kPromoButtonSize}});
    AddCard(b, tile, Taps::PassThrough);
    AddIcon(b, tile);
    // Stands in for the name, starting 8 px below the top of a real button's label.
    b.Picture({.name = "NameBar",
               .parent = &tile,
               .layout = Placed{.anchor = kTop, .size = {120, 20}, .offset = {0, -(kNameTop + 8)}},
               .sprite = "pill",
               .paint = kPlaceholderTile,
               .taps = Taps::PassThrough});
  }
}

PromoStrip BuildPromoStrip(Builder& b, const PromoStripDef& def) {
  GameObject& scroll = b.Node({.name = "Scroll",
                               .parent = &def.parent,
                               .layout = Placed{.anchor = kBottom,
                                                .size = {def.width, kPromoButtonSize.y},
                                                .offset = {0, def.bottomOffset}}});
  scroll.AddComponent<platform::RectMask>();
  GameObject& viewport = b.Node({.name = "Viewport", .parent = &scroll, .layout = Filling{}});
  GameObject& row = b.Node({.name = def.rowName, .parent = &viewport});
  auto& layout = row.AddComponent<platform::HorizontalLayoutGroup>();
  layout.spacing = kSpace24;
  // Left and right only: the scroll view is exactly one button high, so vertical padding would
  // push the buttons into the mask.
  layout.padding = {def.inset, def.inset, 0, 0};
  layout.alignment = platform::ChildAlignment::UpperLeft;
  auto& fit = row.AddComponent<platform::ContentSizeFitter>();
  // The row widens with its buttons, which gives the scroll view something to move once they
  // outgrow def.width; its height is not fitted, as nothing scrolls vertically.
  fit.fitWidth = true;
  fit.fitHeight = false;
  auto& view = scroll.AddComponent<platform::ScrollRect>();
  view.horizontal = true;
  view.vertical = false;
  view.content = &row;
  AddPromoPlaceholders(b, row);
  return {.scroll = scroll, .row = row};
}

}  // namespace kestrel::scenes
