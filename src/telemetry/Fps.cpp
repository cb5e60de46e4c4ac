#include "telemetry/Fps.h"

#include <cmath>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"

namespace kestrel {

void Fps::Start() {
  StartCoroutine(Measure());
}

platform::Routine Fps::Measure() {
  // Overlays of lower depth are drawn above this one.
  depth_ = 2;
  for (;;) {
    if (engine().timeScale == 1.0f) {
      co_await platform::WaitForSeconds{0.1};
      // One frame's rate, the frame in which the wait ended: no averaging.
      const double frame = engine().deltaTime();
      if (frame > 0) count = static_cast<float>(1.0 / frame);
      // nearbyint rounds halves to the even neighbour (the default rounding mode).
      label = "FPS: " + std::to_string(static_cast<long long>(std::nearbyint(count)));
    } else {
      label = "Pause";
    }
    co_await platform::WaitForSeconds{0.5};
  }
}

void Fps::OnGUI(platform::Overlay& overlay) {
  overlay.depth = depth_;
  overlay.Label(kLabelRect, label, {.fontSize = kFontSize, .color = platform::Color::White()});
}

void Fps::Fields(platform::FieldVisitor& v) {
  v.Field("label", label);
  v.Field("count", count);
}

}  // namespace kestrel
