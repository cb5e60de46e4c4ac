// The building blocks of the screens: objects, pictures, labels and buttons made from
// definition structs (designated initializers, defaults here), laid out in their parent and
// painted from the palette. A themed paint gives the graphic its theme role (ThemeColour);
// the "dark" tag is only ever set where a definition asks for it. It builds objects and
// nothing else: no look-ups, no wiring between screens.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/services/Assets.h"
#include "platform/ui/Ui.h"
#include "scenes/parts/Style.h"

namespace kestrel::platform {
class Engine;
}

namespace kestrel::scenes {

using platform::Button;
using platform::GameObject;
using platform::Image;
using platform::Text;
using platform::TextAlign;
using platform::Vector2;

// Points of the parent's rectangle (0..1 each way, y up) where a placed object's pivot sits.
inline constexpr Vector2 kCentre{0.5f, 0.5f};
inline constexpr Vector2 kTop{0.5f, 1};
inline constexpr Vector2 kBottom{0.5f, 0};
inline constexpr Vector2 kLeft{0, 0.5f};
inline constexpr Vector2 kRight{1, 0.5f};
inline constexpr Vector2 kTopLeft{0, 1};
inline constexpr Vector2 kTopRight{1, 1};

// A rectangle of `size` whose pivot sits at `anchor` of the parent, moved by `offset`.
struct Placed {
  Vector2 anchor = kCentre;
  Vector2 size{100, 100};
  Vector2 offset{0, 0};
};
// Stretched over the parent, then grown by `grow` (negative: shrunk) and moved by `offset`.
struct Filling {
  Vector2 grow{0, 0};
  Vector2 offset{0, 0};
};
// Only a size: the parent's layout group places it.
struct Sized {
  Vector2 size{};
};
// Where a new object sits in its parent; nothing: the engine's default rectangle.
using Layout = std::variant<std::monostate, Placed, Filling, Sized>;

void Apply(GameObject& object, const Layout& layout);

enum class Weight { Regular, Bold };
// Whether the theme switcher's tag search finds the object (tag "dark").
enum class ThemeTag { None, Dark };
// Whether taps that land on a graphic stop there or reach what lies behind it.
enum class Taps { Stop, PassThrough };

struct NodeDef {
  std::string name{};
  GameObject* parent = nullptr;
  Layout layout{};
};

struct PictureDef {
  std::string name{};
  GameObject* parent = nullptr;
  Layout layout{};
  // None: a plain rectangle of the paint.
  const char* sprite = nullptr;
  Paint paint = kWhite;
  Taps taps = Taps::Stop;
  ThemeTag tag = ThemeTag::None;
};

struct LabelDef {
  std::string name{};
  GameObject* parent = nullptr;
  Layout layout{};
  std::string text{};
  int size = kBody;
  Weight weight = Weight::Regular;
  TextAlign align = TextAlign::Center;
  Paint paint = ThemeRole::Primary;
};

// A picture that takes taps.
struct ControlDef {
  std::string name{};
  GameObject* parent = nullptr;
  Layout layout{};
  const char* sprite = nullptr;
  Paint paint = kWhite;
  ThemeTag tag = ThemeTag::None;
};

// A round themed button with an icon on it; `size` is its side.
struct IconButtonDef {
  std::string name{};
  GameObject* parent = nullptr;
  const char* icon = nullptr;
  float size = kTouch;
  // Where it sits; nothing: only its size is set.
  std::optional<Vector2> anchor{};
  Vector2 offset{0, 0};
};

// A wide pill with a centred bold label.
struct PillButtonDef {
  std::string name{};
  GameObject* parent = nullptr;
  Placed at{};
  std::string text{};
  Paint fill = kKestrelOrange;
  Paint ink = kInkOnAccent;
  ThemeTag tag = ThemeTag::None;
};

// A themed card, tagged and painted like a button, that follows the theme wherever it is
// shown; it takes the taps that land on it so that they do not reach what lies behind.
struct CardDef {
  std::string name{};
  GameObject* parent = nullptr;
  Layout layout{};
  const char* sprite = "card";
};

class Builder {
 public:
  explicit Builder(platform::Engine& engine) : engine_(engine) {}

  platform::Engine& engine() const { return engine_; }

  GameObject& Node(const NodeDef& def);
  // A template kept outside every scene, to be cloned.
  GameObject& Template(const NodeDef& def);
  Image& Picture(const PictureDef& def);
  Text& Label(const LabelDef& def);
  Button& Control(const ControlDef& def);
  Button& IconButton(const IconButtonDef& def);
  Button& PillButton(const PillButtonDef& def);
  Image& Card(const CardDef& def);

  // Gives an object's graphic (already on it) its paint: its colour, and its theme role.
  void Colour(GameObject& object, platform::Graphic& graphic, const Paint& paint);

  platform::SpriteRef Sprite(const char* name) const;

 private:
  platform::Engine& engine_;
};

}  // namespace kestrel::scenes
