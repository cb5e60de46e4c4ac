// User-interface components as data: what a renderer draws and what input reaches.
// Graphics remember when they change (`dirty`) so that a renderer rebuilds their vertex
// lists only then. Nothing here draws or reads devices.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/services/Assets.h"

namespace kestrel::platform {

class Canvas : public ComponentOf<Canvas> {
 public:
  static constexpr std::string_view kTypeName = "Canvas";
  int sortingOrder = 0;
  void Fields(FieldVisitor& v) override;
};

// Group opacity: multiplies the alpha of everything below it and can block input.
class CanvasGroup : public ComponentOf<CanvasGroup> {
 public:
  static constexpr std::string_view kTypeName = "CanvasGroup";
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  void Fields(FieldVisitor& v) override;
};

class Graphic : public Component {
 public:
  const Color& color() const { return color_; }
  void SetColor(const Color& color);
  bool raycastTarget = true;
  // Set whenever what the graphic shows changes; the renderer clears it.
  bool dirty = true;
  // The colour; the kinds of graphic add their own fields.
  void Fields(FieldVisitor& v) override;

 protected:
  Color color_ = Color::White();
};

class Image : public ComponentOf<Image, Graphic> {
 public:
  static constexpr std::string_view kTypeName = "Image";
  const SpriteRef& sprite() const { return sprite_; }
  void SetSprite(SpriteRef sprite);
  void Fields(FieldVisitor& v) override;

 private:
  SpriteRef sprite_;
};

class RawImage : public ComponentOf<RawImage, Graphic> {
 public:
  static constexpr std::string_view kTypeName = "RawImage";
  const TextureRef& texture() const { return texture_; }
  void SetTexture(TextureRef texture);
  Rect uvRect{0, 0, 1, 1};
  void Fields(FieldVisitor& v) override;

 private:
  TextureRef texture_;
};

enum class TextAlign { Left, Center, Right };

// A caret drawn inside a text: at a byte offset between two characters. A text with a
// caret is laid out the same whether the caret shows or not, so that a blink moves nothing.
struct TextCaret {
  int at = -1;  // -1: no caret
  bool shown = false;
  friend bool operator==(TextCaret, TextCaret) = default;
};

class Text : public ComponentOf<Text, Graphic> {
 public:
  static constexpr std::string_view kTypeName = "Text";
  const std::string& text() const { return text_; }
  void SetText(std::string text);
  int fontSize = 36;
  bool bold = false;
  TextAlign align = TextAlign::Center;
  const TextCaret& caret() const { return caret_; }
  void SetCaret(TextCaret caret);
  void Fields(FieldVisitor& v) override;

 private:
  std::string text_;
  TextCaret caret_;
};

// The listeners of a button. Listeners bound by the scene set-up are part of the authored
// object: they are copied with it and, when they point into the copied tree, at the copy.
// Listeners added at run time are not copied.
class ClickEvent {
 public:
  ClickEvent() = default;
  ClickEvent(const ClickEvent& other) : bound_(other.bound_) {}
  ClickEvent& operator=(const ClickEvent&) = delete;

  template <class T>
  void Bind(T& target, void (T::*method)()) {
    bound_.push_back({&target, nullptr,
                      [method](Component* c, GameObject*) { (static_cast<T*>(c)->*method)(); }});
  }
  template <class T, class Arg>
  void Bind(T& target, void (T::*method)(Arg), std::decay_t<Arg> argument) {
    bound_.push_back({&target, nullptr, [method, argument](Component* c, GameObject*) {
                        (static_cast<T*>(c)->*method)(argument);
                      }});
  }
  // A bound listener that activates or deactivates an object.
  void BindSetActive(GameObject& target, bool active);

  void AddListener(std::function<void()> listener) { added_.push_back(std::move(listener)); }
  void RemoveAllListeners() { added_.clear(); }
  size_t boundCount() const { return bound_.size(); }
  size_t addedCount() const { return added_.size(); }

  void Invoke() const;
  // The targets of the bound listeners, which a clone remaps; dumps leave them out.
  void Fields(FieldVisitor& v);

 private:
  struct Bound {
    Ref<Component> component;
    Ref<GameObject> object;
    std::function<void(Component*, GameObject*)> call;
  };
  std::vector<Bound> bound_;
  std::vector<std::function<void()>> added_;
};

class Button : public ComponentOf<Button> {
 public:
  static constexpr std::string_view kTypeName = "Button";
  bool interactable = true;
  ClickEvent onClick;
  // Runs the listeners, as a tap would (whether a tap reaches it is the input's business);
  // a focused input field elsewhere loses its focus first.
  void Click() const;
  void Fields(FieldVisitor& v) override;
};

class Slider : public ComponentOf<Slider> {
 public:
  static constexpr std::string_view kTypeName = "Slider";
  float minValue = 0;
  float maxValue = 1;
  // Stretched from the left by the share of the range the value has reached.
  Ref<GameObject> fillRect;
  float value() const { return value_; }
  // Held within minValue..maxValue; a value that is not a number is ignored.
  void SetValue(float value);
  float normalizedValue() const;
  void Fields(FieldVisitor& v) override;

 private:
  float value_ = 0;
};

class ScrollRect : public ComponentOf<ScrollRect> {
 public:
  static constexpr std::string_view kTypeName = "ScrollRect";
  bool horizontal = false;
  bool vertical = true;
  // Laid out inside its parent, the viewport.
  Ref<GameObject> content;
  // The share of its speed that coasting content keeps after one second.
  float decelerationRate = 0.135f;
  // Speed of the content while it coasts after a drag, logical pixels a second (y up).
  Vector2 velocity;
  bool dragging = false;

  // 0 is the left (bottom) end of the content, 1 the right (top) end; held within 0..1.
  // A position that is not a number (0/0 from content no larger than the view) is ignored.
  float horizontalNormalizedPosition() const { return horizontal_; }
  float verticalNormalizedPosition() const { return vertical_; }
  void SetHorizontalNormalizedPosition(float position);
  void SetVerticalNormalizedPosition(float position);
  // Moves the content by `delta` logical pixels (y up), stopping at its ends; coasting
  // stops at an end too.
  void ScrollBy(Vector2 delta);

  void Update() override;
  void Fields(FieldVisitor& v) override;

 private:
  // How far the content can move each way: its size less the viewport's.
  Vector2 Overflow() const;
  void ContentMoved();
  float horizontal_ = 0;
  float vertical_ = 1;
};

// Animates the object's anchored position from `from` to `to` over `duration` seconds.
class Tween : public ComponentOf<Tween> {
 public:
  static constexpr std::string_view kTypeName = "Tween";
  Vector2 from;
  Vector2 to;
  float duration = 0.25f;

  // From the beginning, forwards.
  void Restart();
  // From where it is, back towards the beginning.
  void PlayBackwards();
  // From where it is, forwards.
  void Play();

  float progress() const { return static_cast<float>(progress_); }
  bool playing() const { return direction_ != 0; }
  void Update() override;
  void Fields(FieldVisitor& v) override;

 private:
  void Apply();
  // Double, so that summed frame steps end on the frame `duration` asks for.
  double progress_ = 0;
  int direction_ = 0;
};

}  // namespace kestrel::platform
