#include "platform/core/FramePacer.h"

#include <thread>

namespace kestrel::platform {

void SteadyPacerClock::SleepUntil(TimePoint when) {
  std::this_thread::sleep_until(when);
}

void FramePacer::EndFrame(int targetFrameRate) {
  const int fps = targetFrameRate > 0 ? targetFrameRate : 60;
  const auto period =
      std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / fps));
  const PacerClock::TimePoint now = clock_.Now();
  lastSleep_ = Duration::zero();
  if (!started_) {
    started_ = true;
    frameStart_ = now;
    return;
  }
  // A present that waited for the display ends a frame within a little of one period from
  // the last (display refreshes jitter, and run at 59.94 as well as 60 Hz); a frame that
  // lasted a period or more for its own work needs no sleep either. The next frame counts
  // from when this one ended, so a slow frame is not followed by a burst of fast ones.
  const PacerClock::TimePoint due = frameStart_ + period;
  if (now < due - period / 10) {
    clock_.SleepUntil(due);
    lastSleep_ = due - now;
    frameStart_ = due;
  } else {
    frameStart_ = now;
  }
}

}  // namespace kestrel::platform
