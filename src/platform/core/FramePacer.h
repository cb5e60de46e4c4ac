// Paces a windowed frame loop to its target rate, whatever the renderer. A present that is
// synchronised to the display waits for it; one that is not (a software renderer, a driver
// or compositor that ignores the request) returns at once, and a screen that did not change
// is not presented at all. So the pacer does not trust the renderer's word: it measures
// each frame, present included, and sleeps the rest of the period when the frame was
// shorter than one. It never sleeps on the headless fixed clock (it is not used there).
#pragma once

#include <chrono>

namespace kestrel::platform {

// The pacer's view of time, so that tests can drive it without sleeping.
class PacerClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PacerClock() = default;
  virtual TimePoint Now() = 0;
  virtual void SleepUntil(TimePoint when) = 0;
};

class SteadyPacerClock final : public PacerClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void SleepUntil(TimePoint when) override;
};

class FramePacer {
 public:
  using Duration = std::chrono::steady_clock::duration;

  explicit FramePacer(PacerClock& clock) : clock_(clock) {}

  // Called once a frame, after presenting (or deciding not to). `targetFrameRate` of 0 or
  // less means 60. Sleeps when the frame since the previous call lasted less than a period.
  void EndFrame(int targetFrameRate);

  // How long the last EndFrame slept (zero when the frame was paced already).
  Duration lastSleep() const { return lastSleep_; }

 private:
  PacerClock& clock_;
  bool started_ = false;
  PacerClock::TimePoint frameStart_{};
  Duration lastSleep_{};
};

}  // namespace kestrel::platform
