/*
 * Keeps the state of the interface components and turns it into rectangles, dirty flags and
 * listener calls. The setters of graphics compare before they store, so that setting the same
 * value again costs the renderer nothing. Slider and Tween write straight to a RectTransform,
 * while ScrollRect stores a position from 0 to 1 and asks for its content to be laid out again.
 * ScrollRect and Tween advance in their own Update and return early while at rest.
 */
#include "platform/ui/Ui.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/ui/InputField.h"

namespace kestrel::platform {

namespace {
// Frame steps summed in floating point land a hair away from a tween's end; a remainder
// this much shorter than a frame is the end (routine wake times allow the same).
constexpr double kTweenEndSlackSeconds = 1e-6;
}  // namespace

void Canvas::Fields(FieldVisitor& v) {
  v.Field("sortingOrder", sortingOrder);
}

void CanvasGroup::Fields(FieldVisitor& v) {
  v.Field("alpha", alpha);
  v.Field("interactable", interactable);
  v.Field("blocksRaycasts", blocksRaycasts);
}

void Graphic::SetColor(const Color& color) {
  if (color_ == color) return;
  color_ = color;
  dirty = true;
}

void Graphic::Fields(FieldVisitor& v) {
  v.Field("color", color_);
}

void Image::SetSprite(SpriteRef sprite) {
  // Pointers are compared, not pictures: an equal picture held in another object still counts as a
  // change.
  if (sprite_ == sprite) return;
  sprite_ = std::move(sprite);
  dirty = true;
}

void Image::Fields(FieldVisitor& v) {
  v.Field("sprite", sprite_);
  Graphic::Fields(v);
}

void RawImage::SetTexture(TextureRef texture) {
  if (texture_ == texture) return;
  texture_ = std::move(texture);
  dirty = true;
}

void RawImage::Fields(FieldVisitor& v) {
  v.Field("texture", texture_);
  Graphic::Fields(v);
}

void Text::SetText(std::string text) {
  if (text_ == text) return;
  text_ = std::move(text);
  dirty = true;
}

void Text::SetCaret(TextCaret caret) {
  // A blink changes only `shown`, which is enough to differ here and have the text redrawn.
  if (caret_ == caret) return;
  caret_ = caret;
  dirty = true;
}

void Text::Fields(FieldVisitor& v) {
  v.Field("text", text_);
  v.Field("fontSize", fontSize);
  Graphic::Fields(v);
}

void Button::Click() const {
  InputField::TapLanded(&gameObject());
  onClick.Invoke();
}

void ClickEvent::BindSetActive(GameObject& target, bool active) {
  // The target goes into the entry's reference rather than into the lambda, so that Fields can
  // show it to a clone's remapping.
  bound_.push_back(
      {nullptr, &target, [active](Component*, GameObject* o) { o->SetActive(active); }});
}

// Bound listeners run first, then the added ones, each group in the order it was filled. With both
// lists copied up front, a listener added during a click waits for the next click, and one removed
// during it still runs this time.
void ClickEvent::Invoke() const {
  // A listener may change the lists (a click that rebuilds the screen it is on).
  const auto bound = bound_;
  const auto added = added_;
  for (const Bound& b : bound) {
    if (b.component) {
      if (Component* c = b.component.get()) b.call(c, nullptr);
    } else if (GameObject* o = b.object.get()) {
      b.call(nullptr, o);
    }
  }
  for (const auto& listener : added) listener();
}

void ClickEvent::Fields(FieldVisitor& v) {
  for (Bound& b : bound_) {
    v.Field("onClick", b.component, FieldFlags::NotDumped);
    v.Field("onClick", b.object, FieldFlags::NotDumped);
  }
}

void Button::Fields(FieldVisitor& v) {
  v.Field("interactable", interactable);
  onClick.Fields(v);
  v.Field("listeners", onClick.boundCount() + onClick.addedCount());
}

void Slider::SetValue(float value) {
  if (std::isnan(value)) return;
  // std::clamp needs ordered bounds, hence the inner max: with minValue 5 and maxValue 2 the value
  // becomes 5.
  value_ = std::clamp(value, minValue, std::max(minValue, maxValue));
  if (GameObject* fill = fillRect.get()) {
    RectTransform& t = fill->EditRect();
    t.anchorMin = {0, 0};
    // In a range of 0 to 10 a value of 4 puts the right anchor at 0.4. The zero size and offset
    // below make the fill span exactly the area between its anchors.
    t.anchorMax = {normalizedValue(), 1};
    t.sizeDelta = {0, 0};
    t.anchoredPosition = {0, 0};
  }
}

float Slider::normalizedValue() const {
  // An empty or reversed range reads as 0, which also avoids dividing by zero.
  return maxValue > minValue ? (value_ - minValue) / (maxValue - minValue) : 0.0f;
}

void Slider::Fields(FieldVisitor& v) {
  v.Field("minValue", minValue);
  v.Field("maxValue", maxValue);
  v.Field("value", value_);
  v.Field("fillRect", fillRect, FieldFlags::NotDumped);
}

void ScrollRect::SetHorizontalNormalizedPosition(float position) {
  // NaN fails every comparison, so the clamp would let it through and the position would stay NaN.
  if (std::isnan(position)) return;
  horizontal_ = std::clamp(position, 0.0f, 1.0f);
  ContentMoved();
}

void ScrollRect::SetVerticalNormalizedPosition(float position) {
  if (std::isnan(position)) return;
  vertical_ = std::clamp(position, 0.0f, 1.0f);
  ContentMoved();
}

void ScrollRect::ContentMoved() {
  if (GameObject* c = content.get()) c->MarkLayoutDirty();
}

Vector2 ScrollRect::Overflow() const {
  const GameObject* c = content.get();
  if (!c || !c->parent()) return {0, 0};
  const Rect& inner = c->worldRect();
  const Rect& view = c->parent()->worldRect();
  return {std::max(0.0f, inner.width - view.width), std::max(0.0f, inner.height - view.height)};
}

// Pixels become a share of the overflow, so an axis whose content fits is skipped before the
// division. Moving the content up shows what lies lower, so the share falls: with 400 pixels of
// overflow, a delta.y of 100 takes the position from 1 to 0.75.
void ScrollRect::ScrollBy(Vector2 delta) {
  const Vector2 overflow = Overflow();
  if (vertical && overflow.y > 0 && delta.y != 0) {
    const float to = vertical_ - delta.y / overflow.y;
    if (to <= 0 || to >= 1) velocity.y = 0;
    SetVerticalNormalizedPosition(to);
  }
  if (horizontal && overflow.x > 0 && delta.x != 0) {
    const float to = horizontal_ - delta.x / overflow.x;
    if (to <= 0 || to >= 1) velocity.x = 0;
    SetHorizontalNormalizedPosition(to);
  }
}

void ScrollRect::Update() {
  if (dragging || (velocity.x == 0 && velocity.y == 0)) return;
  const auto dt = static_cast<float>(engine().unscaledDeltaTime());
  ScrollBy({velocity.x * dt, velocity.y * dt});
  // Raising the rate to the power of dt makes the slowdown independent of the frame rate: two
  // half-second steps at 0.135 keep about 0.367 each, together 0.135.
  const float keep = std::pow(decelerationRate, dt);
  velocity = {velocity.x * keep, velocity.y * keep};
  // Below a pixel a second the content has come to rest.
  if (std::abs(velocity.x) < 1) velocity.x = 0;
  if (std::abs(velocity.y) < 1) velocity.y = 0;
}

void ScrollRect::Fields(FieldVisitor& v) {
  v.Field("content", content, FieldFlags::NotDumped);
  v.Field("horizontalNormalizedPosition", horizontal_);
  v.Field("verticalNormalizedPosition", vertical_);
}

void Tween::Restart() {
  progress_ = 0;
  direction_ = 1;
  // Applied at once, so the object stands at `from` without waiting for the next Update.
  Apply();
}

void Tween::PlayBackwards() {
  direction_ = -1;
}

void Tween::Play() {
  direction_ = 1;
}

void Tween::Update() {
  if (direction_ == 0) return;
  // Progress runs from 0 to 1 whatever the duration: a 0.05 s frame of a 0.25 s tween adds 0.2. A
  // duration of zero or less covers the whole way in one step.
  const double step = duration > 0 ? engine().deltaTime() / duration : 1.0;
  progress_ = std::clamp(progress_ + direction_ * step, 0.0, 1.0);
  const double slack = duration > 0 ? kTweenEndSlackSeconds / duration : 0.0;
  if (progress_ < slack) progress_ = 0;
  if (progress_ > 1 - slack) progress_ = 1;
  // The snapping above makes these exact comparisons dependable. The end position is still applied
  // below, in the same frame that stops the tween.
  if (progress_ == 0 || progress_ == 1) direction_ = 0;
  Apply();
}

void Tween::Apply() {
  // Ease-out: fast start, gentle arrival.
  const float p = static_cast<float>(progress_);
  // Halfway through, p = 0.5 gives t = 0.75, so a move from 0 to 100 is already at 75.
  const float t = 1.0f - (1.0f - p) * (1.0f - p);
  gameObject().EditRect().anchoredPosition = {from.x + (to.x - from.x) * t,
                                              from.y + (to.y - from.y) * t};
}

void Tween::Fields(FieldVisitor& v) {
  v.Field("progress", progress());
  v.Field("playing", playing());
}

}  // namespace kestrel::platform
