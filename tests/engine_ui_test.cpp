// User-interface components as the app relies on them: sliders and scroll positions held
// in range, click listeners that skip a destroyed target, and the panel tween that slides
// from `from` to `to` in `duration` and back.
#include "platform/ui/Ui.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace kestrel::platform::engine_test {
namespace {

// Stands for the result of an undefined division. Each comparison with it is false, so a clamp
// built from plain less-than and greater-than tests would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// `set` is applied after the slider has been put in the middle of its range, and `expected` is in
// the units of that range, not a share of it.
struct SliderCase {
  const char* sentence;
  float minValue, maxValue;
  float set;
  float expected;
};

const SliderCase kSliders[] = {
    {"a value inside the range is kept", 0, 1, 0.25f, 0.25f},
    {"a value below the minimum becomes the minimum", 0, 1, -3, 0},
    {"a value above the maximum becomes the maximum", 0, 1, 7, 1},
    {"the ends themselves are kept", 10, 20, 20, 20},
    {"a custom range clamps at its top", 10, 20, 25, 20},
    {"a custom range clamps at its bottom", 10, 20, 5, 10},
    {"a value that is not a number leaves the value as it was", 0, 1, kNaN, 0.5f},
};

TEST(EngineUiSlider, ValueIsHeldWithinItsRange) {
  for (const SliderCase& c : kSliders) {
    SCOPED_TRACE(c.sentence);
    Slider slider;
    slider.minValue = c.minValue;
    slider.maxValue = c.maxValue;
    // The midpoint goes in first so that a refused value can be told from a clamped one. For 0..1
    // it is 0.5, which the not-a-number row expects to find untouched.
    slider.SetValue((c.minValue + c.maxValue) / 2);
    slider.SetValue(c.set);
    EXPECT_FLOAT_EQ(slider.value(), c.expected);
    // These two bounds hold for each row, whatever was set. They would also catch a not-a-number
    // share, since both comparisons fail on one.
    EXPECT_GE(slider.normalizedValue(), 0.0f);
    EXPECT_LE(slider.normalizedValue(), 1.0f);
  }
}

TEST(EngineUiSlider, NormalizedValueIsTheShareOfTheRange) {
  Slider slider;
  slider.minValue = 10;
  slider.maxValue = 20;
  slider.SetValue(15);
  EXPECT_FLOAT_EQ(slider.normalizedValue(), 0.5f);
  // The value 15 is left over from the range 10..20, so a plain (15 - 10) / (10 - 10) would divide
  // by zero. The share has to come out as 0 instead.
  slider.maxValue = 10;  // an empty range
  EXPECT_FLOAT_EQ(slider.normalizedValue(), 0.0f);
}

struct ScrollCase {
  const char* sentence;
  float set;
  float expected;
};

const ScrollCase kScrolls[] = {
    {"a position inside 0..1 is kept", 0.3f, 0.3f},
    {"below 0 becomes 0", -0.5f, 0},
    {"above 1 becomes 1", 1.7f, 1},
    {"not a number (empty content) leaves the position as it was", kNaN, 0.6f},
};

TEST(EngineUiScrollRect, NormalizedPositionsAreHeldWithinZeroToOne) {
  for (const ScrollCase& c : kScrolls) {
    SCOPED_TRACE(c.sentence);
    ScrollRect scroll;
    // 0.6 differs from both starting positions (0 across, 1 down), so the not-a-number row can
    // only find 0.6 if this call stored it and the next one left it alone.
    scroll.SetHorizontalNormalizedPosition(0.6f);
    scroll.SetVerticalNormalizedPosition(0.6f);
    scroll.SetHorizontalNormalizedPosition(c.set);
    scroll.SetVerticalNormalizedPosition(c.set);
    EXPECT_FLOAT_EQ(scroll.horizontalNormalizedPosition(), c.expected);
    EXPECT_FLOAT_EQ(scroll.verticalNormalizedPosition(), c.expected);
  }
}

TEST(EngineUiScrollRect, StartsAtTheTop) {
  ScrollRect scroll;
  // The vertical position counts upwards, with 1 at the top, while the horizontal one starts from
  // 0.
  EXPECT_FLOAT_EQ(scroll.verticalNormalizedPosition(), 1);
  EXPECT_FLOAT_EQ(scroll.horizontalNormalizedPosition(), 0);
}

// A listener target that sums the amounts it is called with, so a count shows both that a call
// arrived and which bound argument it carried.
class Counter : public ComponentOf<Counter> {
 public:
  static constexpr std::string_view kTypeName = "Counter";
  int count = 0;
  void Add(int amount) { count += amount; }
};

using EngineUiButton = EngineFixture;

TEST_F(EngineUiButton, ClickSkipsATargetThatIsGoneAndRunsTheRest) {
  GameObject& score = Object("Score");
  Counter& kept = Object("Kept").AddComponent<Counter>();
  // Sits on `score`, so destroying that object takes this listener's target with it, while `kept`
  // lives on an object of its own.
  Counter& gone = score.AddComponent<Counter>();
  GameObject& badge = Object("Badge");
  // Starts inactive so that the bound SetActive(true) has an effect to see.
  badge.SetActive(false);
  Button& button = Object("Button").AddComponent<Button>();
  button.onClick.Bind(gone, &Counter::Add, 5);
  button.onClick.Bind(kept, &Counter::Add, 2);
  button.onClick.BindSetActive(badge, true);
  int added = 0;
  button.onClick.AddListener([&] { ++added; });

  button.Click();
  EXPECT_EQ(gone.count, 5);
  EXPECT_EQ(kept.count, 2);
  EXPECT_TRUE(badge.activeSelf());
  EXPECT_EQ(added, 1);

  // Two kinds of bound listener lose their target here, a method call and a SetActive. From here
  // on the checks read just `kept` and `added`, because `gone` belongs to the destroyed object.
  engine->Destroy(score);
  engine->Destroy(badge);
  StepFrames(1);
  // The dead target comes first in the list, so `kept` reaching 2 + 2 = 4 shows that the click
  // goes on past it.
  button.Click();
  EXPECT_EQ(kept.count, 4);
  EXPECT_EQ(added, 2);
  button.onClick.RemoveAllListeners();
  button.Click();
  EXPECT_EQ(added, 2) << "RemoveAllListeners drops the run-time listeners";
  EXPECT_EQ(kept.count, 6) << "and keeps the bound ones";
}

// The tween moves a panel's anchored position between two points.
class EngineUiTween : public EngineFixture {
 protected:
  EngineUiTween() : panel(Object("Panel")), tween(panel.AddComponent<Tween>()) {
    // `from` lies below `to`, so a forward run is a rising y, which the frame-by-frame checks rely
    // on.
    tween.from = {0, -400};
    tween.to = {0, 0};
    tween.duration = 0.25f;  // 15 frames on the fixed clock
    panel.EditRect().anchoredPosition = tween.from;
    StepFrames(1);  // Start
  }
  Vector2 at() const { return panel.rect().anchoredPosition; }

  // Must stay declared above `tween`: members are initialised in declaration order, and `tween` is
  // created on this object.
  GameObject& panel;
  Tween& tween;
};

TEST_F(EngineUiTween, RestartGoesFromFromToToInDurationAndBackwardsReturnsInTheSame) {
  // Durations as the scenes write them; each is a whole number of 1/60 s frames.
  const struct {
    float duration;
    int frames;
  } kDurations[] = {{0.1f, 6},  {0.2f, 12},  {0.25f, 15}, {0.3f, 18},
                    {0.5f, 30}, {0.75f, 45}, {1.0f, 60},  {2.0f, 120}};
  for (const auto& d : kDurations) {
    SCOPED_TRACE("a " + std::to_string(d.duration) + " s tween takes " + std::to_string(d.frames) +
                 " frames");
    tween.duration = d.duration;
    // Moves the panel away from `from`, so the next check passes only if Restart itself writes the
    // starting position, before a frame has run.
    panel.EditRect().anchoredPosition = {0, -100};
    tween.Restart();
    EXPECT_EQ(at(), tween.from) << "Restart begins at the beginning";
    float last = at().y;
    // Covers all frames but the last. For 0.1 s, five steps must each rise and stay short of `to`,
    // and the sixth, below, must land on it.
    for (int frame = 1; frame < d.frames; ++frame) {
      StepFrames(1);
      ASSERT_GT(at().y, last) << "frame " << frame;
      ASSERT_LT(at().y, tween.to.y) << "frame " << frame;
      ASSERT_TRUE(tween.playing()) << "frame " << frame;
      last = at().y;
    }
    StepFrames(1);
    EXPECT_EQ(at(), tween.to) << "there after `duration`";
    EXPECT_FALSE(tween.playing());

    tween.PlayBackwards();
    // Stopping one frame early pins the length from both sides: a 0.25 s tween still plays after
    // 14 frames and is done after 15.
    StepFrames(d.frames - 1);
    EXPECT_TRUE(tween.playing());
    StepFrames(1);
    EXPECT_EQ(at(), tween.from) << "back after `duration`";
    EXPECT_FALSE(tween.playing());
  }
}

TEST_F(EngineUiTween, PlayBackwardsMidWayReturnsFromWhereItIs) {
  tween.Restart();
  StepFrames(6);
  tween.PlayBackwards();
  // The way back takes as long as the way out did, six frames, not the full 15 of the duration.
  StepFrames(5);
  EXPECT_TRUE(tween.playing());
  StepFrames(1);
  EXPECT_EQ(at(), tween.from) << "six frames out, six frames back";
}

TEST_F(EngineUiTween, BackwardsAtTheStartStaysAtFrom) {
  tween.PlayBackwards();
  StepFrames(3);
  EXPECT_EQ(at(), tween.from);
  EXPECT_FLOAT_EQ(tween.progress(), 0);
  EXPECT_FALSE(tween.playing());
}

TEST_F(EngineUiTween, RestartMidWayBeginsAgain) {
  tween.Restart();
  StepFrames(8);
  tween.Restart();
  EXPECT_EQ(at(), tween.from);
  // 8 + 14 = 22 frames is more than the 15 a run takes, so still playing here shows that the
  // second Restart dropped the earlier progress.
  StepFrames(14);
  EXPECT_TRUE(tween.playing());
  StepFrames(1);
  EXPECT_EQ(at(), tween.to);
}

}  // namespace
}  // namespace kestrel::platform::engine_test
