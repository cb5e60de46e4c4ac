// Frame clocks: real time for a window, a fixed step for headless runs and tests, so
// that "six seconds after launch" is an exact, repeatable frame.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

namespace kestrel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unscaled seconds that the frame about to run stands for.
  virtual double NextFrameDelta() = 0;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(double step = 1.0 / 60.0) : step_(step) {}
  double NextFrameDelta() override {
    if (next_) return *std::exchange(next_, std::nullopt);
    return step_;
  }
  double step() const { return step_; }
  // Makes the next frame last `seconds` (a stall, an app coming back from suspension).
  void StallNextFrame(double seconds) { next_ = seconds; }

 private:
  double step_;
  std::optional<double> next_;
};

class RealClock : public Clock {
 public:
  double NextFrameDelta() override {
    const auto now = std::chrono::steady_clock::now();
    const double delta = last_ ? std::chrono::duration<double>(now - *last_).count() : 0.0;
    last_ = now;
    return delta;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace kestrel::platform
