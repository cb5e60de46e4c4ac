// The window's frame loop holds its target rate whether or not presenting waits for the
// display, and an unchanged screen sleeps instead of spinning.
#include "platform/core/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;

// Time passes only when the loop works, presents or sleeps.
class FakePacerClock final : public PacerClock {
 public:
  TimePoint Now() override { return now; }
  void SleepUntil(TimePoint when) override {
    if (when > now) now = when;
  }
  void Spend(std::chrono::steady_clock::duration d) { now += d; }
  TimePoint now{};
};

struct LoopCase {
  const char* what;
  std::chrono::microseconds work;     // drawing the frame
  std::chrono::microseconds present;  // how long Present blocks
  int targetFps;
  int expectedFrames;  // in one second of the fake clock
};

// Counts the frames that end within one second, as a window loop would run them.
int FramesInOneSecond(const LoopCase& c, FakePacerClock& clock, FramePacer& pacer) {
  pacer.EndFrame(c.targetFps);
  const auto end = clock.now + 1s;
  int frames = 0;
  while (true) {
    clock.Spend(c.work);
    clock.Spend(c.present);
    pacer.EndFrame(c.targetFps);
    if (clock.now > end + 1ms) break;
    ++frames;
  }
  return frames;
}

TEST(FramePacerTest, HoldsTheTargetRateWhateverThePresentDoes) {
  const LoopCase cases[] = {
      {"a present that returns at once is paced by sleeping", 2000us, 0us, 60, 60},
      {"an unchanged screen (nothing drawn or presented) sleeps too", 0us, 0us, 60, 60},
      {"a present that waits for a 60 Hz display needs no sleep", 2000us, 14667us, 60, 60},
      {"a lower target rate is held on a display-paced present", 1000us, 15666us, 30, 30},
      {"frames slower than a period run as fast as they can, no faster", 25000us, 0us, 60, 40},
  };
  for (const LoopCase& c : cases) {
    FakePacerClock clock;
    FramePacer pacer(clock);
    EXPECT_NEAR(FramesInOneSecond(c, clock, pacer), c.expectedFrames, 1) << c.what;
  }
}

TEST(FramePacerTest, ADisplayPacedPresentIsNotDelayedFurther) {
  FakePacerClock clock;
  FramePacer pacer(clock);
  pacer.EndFrame(60);
  for (int i = 0; i < 10; ++i) {
    clock.Spend(3ms);
    clock.Spend(13667us);  // waits for the refresh, jittering a little around 1/60 s
    pacer.EndFrame(60);
    EXPECT_EQ(pacer.lastSleep(), std::chrono::steady_clock::duration::zero()) << "frame " << i;
  }
}

TEST(FramePacerTest, AStallIsNotFollowedByABurstOfFastFrames) {
  FakePacerClock clock;
  FramePacer pacer(clock);
  pacer.EndFrame(60);
  clock.Spend(500ms);  // the window was dragged, the machine was busy
  pacer.EndFrame(60);
  for (int i = 0; i < 5; ++i) {
    const auto before = clock.now;
    clock.Spend(1ms);
    pacer.EndFrame(60);
    EXPECT_GE(clock.now - before, 16ms) << "frame " << i << " after the stall";
  }
}

}  // namespace
}  // namespace kestrel::platform
