#include "platform/ui/Pointer.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

namespace {
bool Contains(const Rect& r, Vector2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}
}  // namespace

ScrollRect* ScrollViewAt(const Engine& engine, Vector2 point) {
  const Vector2 p{point.x, kLogicalScreen.y - point.y};
  ScrollRect* found = nullptr;
  VisitInDrawOrder(engine, [&](const GameObject& o, const DrawState& state) {
    auto* scroll = o.GetComponent<ScrollRect>();
    if (!scroll || !scroll->enabled || !state.blocksRaycasts || !state.interactable) return;
    if (state.clipped && !Contains(state.clip, p)) return;
    if (Contains(o.worldRect(), p)) found = scroll;
  });
  return found;
}

void PointerInput::Down(Vector2 point) {
  down_ = true;
  dragging_ = false;
  start_ = last_ = point;
  lastTime_ = engine_.realtimeSinceStartup();
  velocity_ = {0, 0};
  scroll_ = ScrollViewAt(engine_, point);
  if (ScrollRect* s = scroll_.get()) s->velocity = {0, 0};  // a touch stops coasting
}

void PointerInput::Move(Vector2 point) {
  if (!down_) return;
  if (!dragging_ && std::hypot(point.x - start_.x, point.y - start_.y) > kDragThreshold) {
    dragging_ = true;
    if (ScrollRect* s = scroll_.get()) s->dragging = true;
  }
  if (dragging_) {
    // y down on screen, y up in layout: a finger moving up moves the content up.
    const Vector2 delta{point.x - last_.x, last_.y - point.y};
    if (ScrollRect* s = scroll_.get()) s->ScrollBy(delta);
    const double now = engine_.realtimeSinceStartup();
    const double dt = now - lastTime_;
    if (dt > 1e-4) {
      // Smoothed, so that the fling speed follows the last moments of the drag.
      const Vector2 instant{static_cast<float>(delta.x / dt), static_cast<float>(delta.y / dt)};
      velocity_ = {velocity_.x * 0.5f + instant.x * 0.5f, velocity_.y * 0.5f + instant.y * 0.5f};
      lastTime_ = now;
    }
  }
  last_ = point;
}

void PointerInput::Up(Vector2 point) {
  if (!down_) return;
  Move(point);
  down_ = false;
  if (dragging_) {
    if (ScrollRect* s = scroll_.get()) {
      s->dragging = false;
      s->velocity = velocity_;
    }
    return;
  }
  // A tap: the button under the press must still be under the release.
  Button* pressed = HitTest(engine_, start_);
  if (pressed && pressed == HitTest(engine_, point)) {
    pressed->Click();
  } else {
    InputField::TapLanded(nullptr);
  }
}

void PointerInput::Wheel(Vector2 point, float lines) {
  if (ScrollRect* s = ScrollViewAt(engine_, point)) s->ScrollBy({0, -lines * kWheelLine});
}

}  // namespace kestrel::platform
