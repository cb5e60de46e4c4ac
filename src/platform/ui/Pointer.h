// Turns pointer events (mouse or touch, logical pixels from the top-left, y down) into
// taps on buttons and drags, flings and wheel turns of scroll views. Call from the input
// phase: a tap runs its button's listeners at once.
#pragma once

#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel::platform {

class Engine;
class ScrollRect;

class PointerInput {
 public:
  explicit PointerInput(Engine& engine) : engine_(engine) {}

  void Down(Vector2 point);
  void Move(Vector2 point);
  void Up(Vector2 point);
  // `lines` > 0 turns the wheel away from the user (towards the top of the content).
  void Wheel(Vector2 point, float lines);

  // A press that moves further than this is a drag, not a tap.
  static constexpr float kDragThreshold = 24;
  static constexpr float kWheelLine = 120;

 private:
  Engine& engine_;
  bool down_ = false;
  bool dragging_ = false;
  Vector2 start_;
  Vector2 last_;
  double lastTime_ = 0;
  Vector2 velocity_;
  Ref<ScrollRect> scroll_;
};

// The topmost scroll view under `point` (y down), or null.
ScrollRect* ScrollViewAt(const Engine& engine, Vector2 point);

}  // namespace kestrel::platform
