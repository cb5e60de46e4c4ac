// The flash counter on synthetic frames: strobes above and below three flashes a second,
// the 25% area rule on both sides, the 0.1 luminance step and the 0.8 dark limit, red
// flashes with and without a general flash, steady moving patterns and slow fades, where
// the worst second is reported, and frames it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "fx/FlashCheck.h"

namespace kestrel {
namespace {

// The sizes and rate keep the patterns on whole numbers: 20% of the width is 48 columns, 30% is
// 72, and a 10 Hz cycle is 6 frames.
constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr double kFps = 60.0;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBlackPx{0, 0, 0};
constexpr Rgb kWhitePx{255, 255, 255};

// Copies the bytes in memory order, so red is at the lowest address whatever the machine's byte
// order. Alpha is fixed at 255.
uint32_t Pack(Rgb c) {
  const std::array<uint8_t, 4> bytes{c.r, c.g, c.b, 255};
  uint32_t px = 0;
  std::memcpy(&px, bytes.data(), sizeof px);
  return px;
}

// Every pattern here is made of vertical bands, so a frame is one row repeated.
using Pattern = std::function<Rgb(int frame, int x)>;

// Feeds `seconds` of a pattern to a fresh counter and returns its report, so no state passes from
// one pattern to the next.
FlashReport Play(const Pattern& pattern, double seconds) {
  FlashCounter counter(kWidth, kHeight, kFps);
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
  const int frames = static_cast<int>(seconds * kFps);
  for (int f = 0; f < frames; ++f) {
    for (int x = 0; x < kWidth; ++x) frame[static_cast<size_t>(x)] = Pack(pattern(f, x));
    // Starts at row 1 because row 0 is the source of each copy; the ranges therefore never
    // overlap.
    for (int y = 1; y < kHeight; ++y) {
      std::copy_n(frame.begin(), kWidth, frame.begin() + static_cast<std::ptrdiff_t>(y) * kWidth);
    }
    // An EXPECT and not an ASSERT, because the fatal form can only be used in a function that
    // returns void.
    EXPECT_EQ(counter.AddFrame(frame), FrameStatus::kAdded);
  }
  return counter.Report();
}

// A square wave between two colours at `hz` over the columns [0, share * width).
Pattern Strobe(double hz, Rgb on, Rgb off, double share = 1.0) {
  // Captures by value, since the returned pattern is called after the arguments of Strobe are
  // gone.
  return [=](int frame, int x) {
    if (x >= share * kWidth) return off;
    // Each cycle begins with its `off` half: at 10 Hz, frames 0 to 2 are off, frame 3 has phase 30
    // / 60 = 0.5 and turns on, and frame 6 starts again.
    const double phase = std::fmod(frame * hz / kFps, 1.0);
    return phase < 0.5 ? off : on;
  };
}

Rgb Grey(uint8_t v) {
  return {v, v, v};
}

// Counts are given as ranges, because one second of a 10 Hz strobe can hold 9 or 10 whole flashes
// depending on where it begins.
struct Case {
  const char* name;
  Pattern pattern;
  int generalMin, generalMax;
  int redMin, redMax;
};

// Failures name the row by its sentence.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class FlashCounterCases : public testing::TestWithParam<Case> {};

TEST_P(FlashCounterCases, CountsTheWorstSecond) {
  const Case& c = GetParam();
  const FlashReport report = Play(c.pattern, 3.0);
  EXPECT_GE(report.general.flashes, c.generalMin);
  EXPECT_LE(report.general.flashes, c.generalMax);
  EXPECT_GE(report.red.flashes, c.redMin);
  EXPECT_LE(report.red.flashes, c.redMax);
  // The verdict is derived from the upper bounds, so a row's range must not straddle the limit of
  // 3: a range of 2 to 5 would demand a failure even for a count of 2.
  const bool shouldPass = c.generalMax <= 3 && c.redMax <= 3;
  EXPECT_EQ(report.Passes(), shouldPass);
}

// Most limits are tried from both sides, by a pair of rows that differ in one property. In the
// scrolling stripes each frame changes 4 columns at each of six edges, 24 of 240, although every
// column turns from black to white over time.
const Case kCases[] = {
    {"a full-screen black and white strobe at 10 Hz fails with about ten flashes",
     Strobe(10, kWhitePx, kBlackPx), 9, 10, 0, 0},
    {"a full-screen strobe at 3 Hz passes with three flashes", Strobe(3, kWhitePx, kBlackPx), 3, 3,
     0, 0},
    {"a full-screen strobe at 1 Hz passes with one flash", Strobe(1, kWhitePx, kBlackPx), 1, 1, 0,
     0},
    {"a 10 Hz strobe over 20% of the screen passes", Strobe(10, kWhitePx, kBlackPx, 0.2), 0, 0, 0,
     0},
    {"a 10 Hz strobe over 30% of the screen fails", Strobe(10, kWhitePx, kBlackPx, 0.3), 9, 10, 0,
     0},
    {"the two halves swapping black and white at 10 Hz fail",
     [](int frame, int x) {
       // Swaps the halves every three frames, which is 10 Hz. The average brightness of the screen
       // never changes, so the flashes show only if areas are followed separately.
       const bool flip = (frame / 3) % 2 == 1;
       return (x < kWidth / 2) != flip ? kWhitePx : kBlackPx;
     },
     9, 10, 0, 0},
    {"a slow sine fade at 0.5 Hz passes",
     [](int frame, int) {
       // Runs from mid-grey through 0..255 in cycles of 120 frames, so one second holds just half
       // a cycle.
       const double t = frame / kFps;
       return Grey(static_cast<uint8_t>(
           std::lround(127.5 + 127.5 * std::sin(2 * std::numbers::pi * 0.5 * t))));
     },
     0, 1, 0, 0},
    {"dark greys 20 and 80 strobing at 10 Hz (a luminance step under 0.1) pass",
     Strobe(10, Grey(80), Grey(20)), 0, 0, 0, 0},
    {"bright greys 237 and 255 strobing at 10 Hz (darker state above 0.8) pass",
     Strobe(10, Grey(255), Grey(237)), 0, 0, 0, 0},
    {"greys 200 and 255 strobing at 10 Hz (darker state below 0.8) fail",
     Strobe(10, Grey(255), Grey(200)), 9, 10, 0, 0},
    {"a full-screen red and black strobe at 10 Hz fails as both kinds",
     Strobe(10, Rgb{255, 0, 0}, kBlackPx), 9, 10, 9, 10},
    {"a dark red and black strobe at 10 Hz is a red flash without a general flash",
     Strobe(10, Rgb{100, 0, 0}, kBlackPx), 0, 0, 9, 10},
    {"an orange and black strobe at 10 Hz is not a saturated red",
     Strobe(10, Rgb{255, 160, 0}, kBlackPx), 9, 10, 0, 0},
    {"black and white stripes 40 px wide scrolling 4 px a frame pass",
     [](int frame, int x) { return ((x + 4 * frame) / 40) % 2 == 0 ? kWhitePx : kBlackPx; }, 0, 0,
     0, 0},
};

INSTANTIATE_TEST_SUITE_P(Patterns, FlashCounterCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           // Test names may hold only letters, digits and underscores, so the
                           // row's index is used and the sentence is left to PrintTo. Reordering
                           // the table renames the tests.
                           return "case" + std::to_string(param.index);
                         });

TEST(FlashCounter, ReportsWhenTheWorstSecondStarts) {
  // Quiet for two seconds, one second of 10 Hz strobe, then quiet again.
  const Pattern burst = [](int frame, int x) {
    const bool strobing = frame >= 120 && frame < 180;
    // The strobe gets the absolute frame number. 120 is a multiple of its 6-frame cycle, so the
    // burst opens with three black frames and the first white one is 123.
    return strobing ? Strobe(10, kWhitePx, kBlackPx)(frame, x) : kBlackPx;
  };
  const FlashReport report = Play(burst, 4.0);
  EXPECT_EQ(report.frames, 240);
  EXPECT_GE(report.general.flashes, 9);
  EXPECT_GE(report.general.startFrame, 120);
  // A few frames of room, since the worst second may be counted from the start of the burst or
  // from its first change.
  EXPECT_LE(report.general.startFrame, 126);
  EXPECT_NEAR(report.general.startSeconds, report.general.startFrame / kFps, 1e-9);
  EXPECT_FALSE(report.Passes());
}

TEST(FlashCounter, RefusesFramesOfTheWrongSizeAndKeepsCounting) {
  FlashCounter counter(4, 4, kFps);
  // One pixel short of 4 * 4 = 16.
  const std::vector<uint32_t> shortFrame(15, Pack(kWhitePx));
  EXPECT_EQ(counter.AddFrame(shortFrame), FrameStatus::kWrongSize);
  // A refused frame must not advance the count, or the times reported for later frames would
  // shift.
  EXPECT_EQ(counter.Report().frames, 0);
  const std::vector<uint32_t> good(16, Pack(kBlackPx));
  EXPECT_EQ(counter.AddFrame(good), FrameStatus::kAdded);
  EXPECT_EQ(counter.Report().frames, 1);

  for (const FlashCounter& bad :
       {FlashCounter(0, 4, kFps), FlashCounter(4, 4, 0.0), FlashCounter(4, 4, std::nan(""))}) {
    // The elements of a braced list are const, and AddFrame changes the counter, so each one is
    // copied first.
    FlashCounter copy = bad;
    // The frame has the right size for a 4 by 4 counter, so the refusal comes from the set-up: a
    // width of 0, a rate of 0, or a rate that is not a number.
    EXPECT_EQ(copy.AddFrame(good), FrameStatus::kInvalidSetup);
    // With no frames taken there are no flashes, so the report passes. Only the status from
    // AddFrame tells this apart from a pass that was measured.
    EXPECT_TRUE(copy.Report().Passes());
  }
}

}  // namespace
}  // namespace kestrel
