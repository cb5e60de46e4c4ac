// The playback settings that the FX under one object follow: the speed, 1 to 10, which the
// playback controller writes whenever it changes (and when it starts), and the pace of FX
// time that a speed gives. It sits on the FX holder, the parent of the FX slots; every FX
// component finds the one above it once, when it is made, and reads it every frame. It
// holds values only: it never looks at the FX, the controller or the clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/Component.h"

namespace kestrel {

class FxPlayback : public platform::ComponentOf<FxPlayback> {
 public:
  static constexpr std::string_view kTypeName = "FxPlayback";
  static constexpr int32_t kDefaultSpeed = 5;

  // As the controller set it; the FX read it clamped to 1 to 10 (PlaybackSpeed).
  int32_t speed = kDefaultSpeed;

  void Fields(platform::FieldVisitor& v) override;
};

// The speed an FX under `playback` plays at: its speed clamped to 1 to 10, or 5 without one.
int PlaybackSpeed(const FxPlayback* playback);

// FX seconds per real second at a speed from 1 to 10: a slow drift at 1 (0.3) through real
// time at 5 to brisk at 10 (2.0). Every FX that moves on FX time keeps this pace.
double FxPace(int speed);

}  // namespace kestrel
