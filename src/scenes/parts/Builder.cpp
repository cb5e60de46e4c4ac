/*
 * Turns definition structs into engine objects with a rectangle, a graphic, a colour and, for
 * themed paints, a theme role. Node creates and places the object, Picture and Label put a graphic
 * on it, and the buttons and cards are built from those, so a change to Picture reaches them all.
 * The builder holds only the engine and keeps no record of what it makes.
 */
#include "scenes/parts/Builder.h"

#include "engagement/DarkMode.h"
#include "platform/core/Engine.h"

namespace kestrel::scenes {

namespace {
constexpr const char* kDarkTag = "dark";

// Stores both of the role's colours on the object. It does not look for a ThemeColour already
// there, so paint an object with a theme role once.
void AddThemeRole(GameObject& object, ThemeRole role) {
  auto& tone = object.AddComponent<ThemeColour>();
  tone.onDark = ColoursOf(role).dark;
  tone.onLight = ColoursOf(role).light;
}
}  // namespace

// An empty layout matches no branch and leaves the rectangle as the engine made it.
void Apply(GameObject& object, const Layout& layout) {
  if (const auto* placed = std::get_if<Placed>(&layout)) {
    auto& t = object.EditRect();
    // Equal anchors pin the object to one point, and the pivot matches it: with anchor (1, 1) and
    // offset (-20, -20), the top right corner sits 20 in from the parent's.
    t.anchorMin = t.anchorMax = t.pivot = placed->anchor;
    t.sizeDelta = placed->size;
    t.anchoredPosition = placed->offset;
  } else if (const auto* filling = std::get_if<Filling>(&layout)) {
    auto& t = object.EditRect();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    // With the anchors at opposite corners, sizeDelta is added to the parent's size: a grow of -40
    // in a parent 300 wide gives 260.
    t.sizeDelta = filling->grow;
    t.anchoredPosition = filling->offset;
  } else if (const auto* sized = std::get_if<Sized>(&layout)) {
    object.EditRect().sizeDelta = sized->size;
  }
}

GameObject& Builder::Node(const NodeDef& def) {
  GameObject& o = engine_.CreateObject(def.name, def.parent);
  Apply(o, def.layout);
  return o;
}

// Only the name and layout are used; def.parent is ignored.
GameObject& Builder::Template(const NodeDef& def) {
  GameObject& o = engine_.CreateTemplate(def.name);
  Apply(o, def.layout);
  return o;
}

void Builder::Colour(GameObject& object, platform::Graphic& graphic, const Paint& paint) {
  graphic.SetColor(paint.colour());
  if (paint.themed()) AddThemeRole(object, paint.role());
}

Image& Builder::Picture(const PictureDef& def) {
  GameObject& o = Node({.name = def.name, .parent = def.parent, .layout = def.layout});
  if (def.tag == ThemeTag::Dark) o.tag = kDarkTag;
  auto& image = o.AddComponent<Image>();
  image.SetSprite(Sprite(def.sprite));
  Colour(o, image, def.paint);
  image.raycastTarget = def.taps == Taps::Stop;
  return image;
}

Text& Builder::Label(const LabelDef& def) {
  GameObject& o = Node({.name = def.name, .parent = def.parent, .layout = def.layout});
  // Done here rather than through Colour, which needs the graphic to exist already; the role
  // therefore goes on before the Text, while in Picture it follows the Image.
  if (def.paint.themed()) AddThemeRole(o, def.paint.role());
  auto& label = o.AddComponent<Text>();
  label.SetText(def.text);
  label.fontSize = def.size;
  label.bold = def.weight == Weight::Bold;
  label.align = def.align;
  label.SetColor(def.paint.colour());
  // Taps on a label pass to what lies behind it, which is how PillButton's text leaves its button
  // tappable.
  label.raycastTarget = false;
  return label;
}

Button& Builder::Control(const ControlDef& def) {
  // Taps is left at its default, Stop, so the picture receives the taps meant for the button.
  Image& image = Picture({.name = def.name,
                          .parent = def.parent,
                          .layout = def.layout,
                          .sprite = def.sprite,
                          .paint = def.paint,
                          .tag = def.tag});
  return image.gameObject().AddComponent<Button>();
}

Button& Builder::IconButton(const IconButtonDef& def) {
  const Vector2 side{def.size, def.size};
  // Without an anchor only the size is set and def.offset has no effect.
  Layout layout = Sized{side};
  if (def.anchor) layout = Placed{.anchor = *def.anchor, .size = side, .offset = def.offset};
  Button& b = Control({.name = def.name,
                       .parent = def.parent,
                       .layout = layout,
                       .sprite = "circle",
                       .paint = ThemeRole::Card,
                       .tag = ThemeTag::Dark});
  // The icon takes 55% of the side: 55 on a button of 100.
  const float glyph = def.size * 0.55f;
  Picture({.name = "Icon",
           .parent = &b.gameObject(),
           .layout = Placed{.anchor = kCentre, .size = {glyph, glyph}},
           .sprite = def.icon,
           .paint = ThemeRole::Primary,
           .taps = Taps::PassThrough});
  return b;
}

Button& Builder::PillButton(const PillButtonDef& def) {
  Button& b = Control({.name = def.name,
                       .parent = def.parent,
                       .layout = def.at,
                       .sprite = "pill",
                       .paint = def.fill,
                       .tag = def.tag});
  Label({.name = "Label",
         .parent = &b.gameObject(),
         .layout = Filling{},
         .text = def.text,
         .size = kBody,
         .weight = Weight::Bold,
         .paint = def.ink});
  return b;
}

Image& Builder::Card(const CardDef& def) {
  Image& card = Picture({.name = def.name,
                         .parent = def.parent,
                         .layout = def.layout,
                         .sprite = def.sprite,
                         .paint = ThemeRole::Card,
                         .tag = ThemeTag::Dark});
  // The button is switched off, but the card's image still stops taps.
  card.gameObject().AddComponent<Button>().interactable = false;
  return card;
}

platform::SpriteRef Builder::Sprite(const char* name) const {
  // A null name gives a null sprite without asking the assets.
  return name ? engine_.assets().GetSprite(name) : nullptr;
}

}  // namespace kestrel::scenes
