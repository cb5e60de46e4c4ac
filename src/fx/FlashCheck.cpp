/*
 * Reduces each frame to the mean linear colour of its cells, runs a luminance and a red swing
 * through every cell, and adds up the weights of the cells that turned in that frame. CountEdges
 * turns those sums into edges and notes the frame number of each transition; Report then searches
 * these lists for the worst window. Frames must arrive in playing order, because the swings, the
 * last edges and the frame count carry over between calls. Report changes nothing, so it can be
 * called between frames.
 */
#include "fx/FlashCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kestrel {
namespace {

constexpr double kTargetCells = 8192.0;
constexpr float kLuminanceStep = 0.1f;
constexpr float kDarkLimit = 0.8f;
constexpr float kRedStep = 20.0f;
constexpr float kSaturatedRed = 0.8f;
constexpr double kEdgeShare = 0.25;

// Built on the first call and kept, so that AddFrame looks up each channel instead of calling pow.
const std::array<float, 256>& LinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<size_t>(i)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// Moves a swing on by one sample; returns +1 for a rising transition, -1 for a falling one.
// `darkLimit` bounds the darker state of a transition (above any value: no bound).
// `strict` makes the step an exclusive threshold (the red rule says "more than").
template <bool strict>
int Advance(float value, float step, float darkLimit, float& low, float& high, int8_t& direction) {
  const auto moved = [step](float delta) { return strict ? delta > step : delta >= step; };
  // After a rise only the high is followed, after a fall only the low, and before the first
  // transition both. With a step of 0.1, samples 0.50, 0.55, 0.62, 0.58, 0.51 give a rise at 0.62
  // (0.12 above the low) and a fall at 0.51 (0.11 below the high).
  if (direction != -1) high = std::max(high, value);
  if (direction != +1) low = std::min(low, value);
  if (direction != +1 && moved(value - low) && low < darkLimit) {
    direction = +1;
    high = value;
    return +1;
  }
  // A fall that ends too bright keeps its high, so it can still count later: 0.95 to 0.84 gives
  // nothing, then 0.79 does.
  if (direction != -1 && moved(high - value) && value < darkLimit) {
    direction = -1;
    low = value;
    return -1;
  }
  return 0;
}

float Luminance(float r, float g, float b) {
  return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

float Redness(float r, float g, float b) {
  const float sum = r + g + b;
  // Black returns here too. Linear (0.5, 0.05, 0.05) passes, as 0.5 is at least 0.8 * 0.6, and
  // gives 0.4 * 320 = 128.
  if (sum <= 0.0f || r < kSaturatedRed * sum) return 0.0f;
  return std::max(0.0f, (r - g - b) * 320.0f);
}

}  // namespace

FlashCounter::FlashCounter(int width, int height, double frameRate)
    : width_(width), height_(height), frameRate_(frameRate) {
  valid_ = width > 0 && height > 0 && std::isfinite(frameRate) && frameRate > 0.0;
  if (!valid_) return;
  const double pixels = static_cast<double>(width) * height;
  // For 270x480, sqrt(129600 / 8192) is about 3.98, so cells are 4 pixels wide, in 68 columns and
  // 120 rows; the last column is only 2 pixels wide.
  cellSize_ = std::max(1, static_cast<int>(std::ceil(std::sqrt(pixels / kTargetCells))));
  columns_ = (width + cellSize_ - 1) / cellSize_;
  rows_ = (height + cellSize_ - 1) / cellSize_;
  cellOfColumn_.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) cellOfColumn_[static_cast<size_t>(x)] = x / cellSize_;
  const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
  cellWeight_.resize(cells);
  cellInvCount_.resize(cells);
  for (int cy = 0; cy < rows_; ++cy) {
    const int h = std::min(cellSize_, height - cy * cellSize_);
    for (int cx = 0; cx < columns_; ++cx) {
      const int w = std::min(cellSize_, width - cx * cellSize_);
      const size_t i =
          static_cast<size_t>(cy) * static_cast<size_t>(columns_) + static_cast<size_t>(cx);
      // Cut-off cells at the right and bottom weigh less, so the weights add up to 1, apart from
      // rounding.
      cellWeight_[i] = static_cast<float>(w * h / pixels);
      cellInvCount_[i] = 1.0f / static_cast<float>(w * h);
    }
  }
  sums_.resize(cells * 3);
  luminance_.resize(cells);
  redness_.resize(cells);
}

FrameStatus FlashCounter::AddFrame(std::span<const uint32_t> rgba) {
  if (!valid_) return FrameStatus::kInvalidSetup;
  if (rgba.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_)) {
    return FrameStatus::kWrongSize;
  }
  const auto& linear = LinearTable();
  const std::span<const std::byte> bytes = std::as_bytes(rgba);
  std::fill(sums_.begin(), sums_.end(), 0.0f);
  for (int y = 0; y < height_; ++y) {
    float* rowSums =
        sums_.data() + static_cast<size_t>(y / cellSize_) * static_cast<size_t>(columns_) * 3;
    const std::byte* px = bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) * 4;
    for (int x = 0; x < width_; ++x, px += 4) {
      float* cell = rowSums + static_cast<size_t>(cellOfColumn_[static_cast<size_t>(x)]) * 3;
      cell[0] += linear[static_cast<size_t>(px[0])];
      cell[1] += linear[static_cast<size_t>(px[1])];
      cell[2] += linear[static_cast<size_t>(px[2])];
    }
  }

  double generalUp = 0.0, generalDown = 0.0, redUp = 0.0, redDown = 0.0;
  for (size_t i = 0; i < luminance_.size(); ++i) {
    const float r = sums_[i * 3] * cellInvCount_[i];
    const float g = sums_[i * 3 + 1] * cellInvCount_[i];
    const float b = sums_[i * 3 + 2] * cellInvCount_[i];
    const float lum = Luminance(r, g, b);
    const float red = Redness(r, g, b);
    Swing& ls = luminance_[i];
    Swing& rs = redness_[i];
    // The first frame only seeds the extremes; starting from 0 would make a bright opening frame
    // look like a rise.
    if (frames_ == 0) {
      ls.low = ls.high = lum;
      rs.low = rs.high = red;
      continue;
    }
    const int l = Advance<false>(lum, kLuminanceStep, kDarkLimit, ls.low, ls.high, ls.direction);
    const int q = Advance<true>(red, kRedStep, 1e30f, rs.low, rs.high, rs.direction);
    if (l > 0) generalUp += cellWeight_[i];
    if (l < 0) generalDown += cellWeight_[i];
    if (q > 0) redUp += cellWeight_[i];
    if (q < 0) redDown += cellWeight_[i];
  }
  CountEdges(general_, generalUp, generalDown);
  CountEdges(red_, redUp, redDown);
  // Raised after CountEdges, so the recorded frame numbers start at 0.
  ++frames_;
  return FrameStatus::kAdded;
}

void FlashCounter::CountEdges(EdgeTrack& track, double risingShare, double fallingShare) const {
  const bool rising = risingShare >= kEdgeShare;
  const bool falling = fallingShare >= kEdgeShare;
  Edge edge = Edge::kNone;
  if (rising && falling) {
    edge = Edge::kBoth;
  } else if (rising) {
    edge = Edge::kRising;
  } else if (falling) {
    edge = Edge::kFalling;
  }
  // A quiet frame leaves the last edge alone, so a fall still opposes a rise many frames earlier.
  if (edge == Edge::kNone) return;
  // The first edge of all is a transition too: the frames before it are the other state.
  if (edge == Edge::kBoth || edge != track.last) track.transitionFrames.push_back(frames_);
  // After kBoth, a single edge of either direction differs from it and counts.
  track.last = edge;
}

FlashWindow FlashCounter::Worst(const EdgeTrack& track) const {
  FlashWindow worst;
  if (!valid_) return worst;
  const int window = std::max(1, static_cast<int>(std::lround(frameRate_)));
  const std::vector<int>& t = track.transitionFrames;
  // The frame numbers ascend, so `end` never has to move back and the search takes linear time.
  size_t end = 0;
  for (size_t begin = 0; begin < t.size(); ++begin) {
    while (end < t.size() && t[end] < t[begin] + window) ++end;
    // With a window of 60, transitions at 0, 10, 20, 30, 40, 50 and 60 give 6 / 2 = 3 from frame
    // 0, as frame 60 lies outside.
    const int flashes = static_cast<int>(end - begin) / 2;
    // On a tie the earliest window stays.
    if (flashes > worst.flashes) {
      worst.flashes = flashes;
      worst.startFrame = t[begin];
      worst.startSeconds = t[begin] / frameRate_;
    }
  }
  return worst;
}

FlashReport FlashCounter::Report() const {
  FlashReport report;
  report.general = Worst(general_);
  report.red = Worst(red_);
  report.frames = frames_;
  return report;
}

}  // namespace kestrel
