// Counts flashes in a stream of frames so that an FX can be shown to stay within the
// photosensitivity limits (WCAG 2.3.1 "three flashes or below threshold"): no more than
// three general flashes and no more than three red flashes in any one-second period.
// It only reads the frames it is given; it never renders, never keeps the frames, and
// depends on nothing but the standard library.
//
// Definitions used:
// - Relative luminance L of an sRGB pixel: each channel c in 0..1 is linearised as
//   c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055)^2.4, and
//   L = 0.2126 R + 0.7152 G + 0.0722 B (linear R, G, B).
// - General transition: L has moved by 0.1 or more in one direction since its last
//   extreme, and the darker of the two states is below 0.8.
// - Red transition: the red value Q = (R - G - B) * 320, set to 0 when negative or when
//   the colour is not a saturated red, has changed by more than 20 since its last extreme.
//   A saturated red has R / (R + G + B) >= 0.8. R, G, B are the linearised 0..1 values in
//   both formulas, as in the luminance definition (this is the published WCAG red-flash
//   formula; 320 scales the 0..1 linear range to the 0..320 scale of the original).
// - Area: the frame is checked in square cells of `CellSize()` pixels (chosen so that a
//   frame has at most about 8192 cells; 4x4 for 270x480). A cell takes the mean of its
//   pixels' linear R, G and B, so patterns finer than a cell average out as the eye
//   averages them, and a cell counts with the share of the frame's pixels it covers.
//   A frame is a rising (or falling) edge of the screen when the cells making a rising
//   (falling) transition in that frame cover 25% or more of the whole frame, contiguous
//   or not. The whole-frame share is used instead of the 341x256 window scaled to the
//   frame: FX play full-screen on a phone, whose whole display spans about the central
//   ten degrees of vision that window stands for, and the share does not depend on the
//   resolution an FX renders at.
// - Flash: a pair of opposing screen edges. An edge counts as a transition only when it
//   opposes the previous one (a second rise in a row continues the first); a frame that is
//   both a rising and a falling edge (two areas swapping) always counts as one transition.
//   The flashes in a one-second window (round(frameRate) frames) are its transitions / 2,
//   rounded down.
// Known limit: transitions are aggregated per frame, so a flash whose pixels cross the
// threshold over several frames may be split below the 25% share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel {

// The worst one-second window for one kind of flash.
struct FlashWindow {
  int flashes = 0;     // flashes in the worst window
  int startFrame = 0;  // first frame of that window (0 when there were no flashes)
  double startSeconds = 0.0;
};

struct FlashReport {
  FlashWindow general;
  FlashWindow red;
  int frames = 0;  // frames checked
  static constexpr int kMaxFlashesPerSecond = 3;
  bool Passes() const {
    return general.flashes <= kMaxFlashesPerSecond && red.flashes <= kMaxFlashesPerSecond;
  }
};

enum class FrameStatus {
  kAdded,
  kWrongSize,     // the frame does not hold width * height pixels; it was ignored
  kInvalidSetup,  // the counter was made with a non-positive size or frame rate
};

class FlashCounter {
 public:
  explicit FlashCounter(int width, int height, double frameRate);

  // One frame, row by row, each pixel the bytes R, G, B, A in memory order (alpha ignored:
  // the FX are opaque).
  [[nodiscard]] FrameStatus AddFrame(std::span<const uint32_t> rgba);
  FlashReport Report() const;

  int CellSize() const { return cellSize_; }

 private:
  // A signal's zig-zag state: the extremes since the last transition and its direction.
  struct Swing {
    float low = 0.0f;
    float high = 0.0f;
    int8_t direction = 0;  // +1 last transition rose, -1 fell, 0 none yet
  };
  enum class Edge : uint8_t { kNone, kRising, kFalling, kBoth };
  struct EdgeTrack {
    Edge last = Edge::kNone;
    std::vector<int> transitionFrames;
  };

  void CountEdges(EdgeTrack& track, double risingShare, double fallingShare) const;
  FlashWindow Worst(const EdgeTrack& track) const;

  int width_ = 0;
  int height_ = 0;
  double frameRate_ = 0.0;
  bool valid_ = false;
  int cellSize_ = 1;
  int columns_ = 0;
  int rows_ = 0;
  int frames_ = 0;
  std::vector<int> cellOfColumn_;    // pixel column -> cell column
  std::vector<float> cellWeight_;    // share of the frame's pixels in each cell
  std::vector<float> cellInvCount_;  // 1 / pixels in each cell
  std::vector<float> sums_;          // per-frame scratch: linear R, G, B per cell
  std::vector<Swing> luminance_;
  std::vector<Swing> redness_;
  EdgeTrack general_;
  EdgeTrack red_;
};

}  // namespace kestrel
