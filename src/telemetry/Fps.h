// The frame-rate overlay, for diagnosis: a small white text in the upper part of the screen
// reading "FPS: " and the rate of one frame, taken about every 0.6 s of game time, or
// "Pause" while the game clock does not run at normal speed. It draws on the immediate-mode
// overlay at a fixed place in screen pixels (never scaled to the screen) and has no other
// effect.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Routine.h"

namespace kestrel {

class Fps : public platform::ComponentOf<Fps> {
 public:
  static constexpr std::string_view kTypeName = "Fps";
  // Where the text is drawn, in screen pixels from the top-left corner.
  static constexpr platform::Rect kLabelRect{600, 1, 100, 25};
  static constexpr int kFontSize = 24;

  // The text shown; empty until the first reading.
  std::string label;
  // The last frame rate measured, in frames per second.
  float count = 0;

  void Start() override;
  void OnGUI(platform::Overlay& overlay) override;
  // Endless: a reading (or "Pause") and then half a second's rest, on the game clock.
  platform::Routine Measure();

  void Fields(platform::FieldVisitor& v) override;

 private:
  int depth_ = 0;  // the overlay depth of its labels
};

}  // namespace kestrel
