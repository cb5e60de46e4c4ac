/*
 * Clamps the stored speed for its readers and maps a speed to a pace.
 */
#include "fx/FxPlayback.h"

#include <algorithm>

#include "platform/core/Fields.h"

namespace kestrel {

int PlaybackSpeed(const FxPlayback* playback) {
  return playback ? std::clamp(playback->speed, 1, 10) : FxPlayback::kDefaultSpeed;
}

double FxPace(int speed) {
  static constexpr double kPace[] = {0.3, 0.45, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0};
  // Clamping keeps the index within 0 to 9; speed 5 reads index 4, 1.0.
  return kPace[std::clamp(speed, 1, 10) - 1];
}

void FxPlayback::Fields(platform::FieldVisitor& v) {
  v.Field("speed", speed);
}

}  // namespace kestrel
