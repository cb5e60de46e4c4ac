// The frame-rate overlay on the fixed clock: one frame's rate about every 0.6 s, rounded
// halves to even; "Pause" at any time scale but 1, refreshed every 0.5 s of game time; an
// empty label until the first reading; white 24 px text at (600, 1, 100, 25) in screen
// pixels; and the scene set-up adds it only when asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_harness.h"
#include "platform/core/Clock.h"
#include "platform/core/Engine.h"
#include "platform/services/Assets.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "telemetry/Fps.h"

namespace kestrel {
namespace {

using platform::Engine;

// An engine on a fixed clock of `step` seconds a frame with one Fps on it.
struct FpsBench {
  explicit FpsBench(double step) {
    engine = std::make_unique<Engine>(platform::Services{&prefs, &device, &assets},
                                      std::make_unique<platform::FixedClock>(step));
    fps = &engine->CreateObject("Fps").AddComponent<Fps>();
  }
  // The labels the overlay holds after the last frame.
  const std::vector<platform::OverlayLabel>& Labels() const { return engine->overlay().labels(); }

  platform::MemoryPreferences prefs;
  platform::RecordingDevice device;
  platform::AssetStore assets;
  std::unique_ptr<Engine> engine;
  Fps* fps = nullptr;
};

TEST(FpsTest, ReadsOneFrameRoundedHalvesToEven) {
  struct Case {
    double framesPerSecond;
    const char* label;
  };
  const Case cases[] = {
      {60, "FPS: 60"}, {59.5, "FPS: 60"}, {60.5, "FPS: 60"}, {61.5, "FPS: 62"},
      {30, "FPS: 30"}, {29.4, "FPS: 29"}, {144, "FPS: 144"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framesPerSecond);
    FpsBench bench(1.0 / c.framesPerSecond);
    bench.engine->RunFor(0.7);
    EXPECT_FLOAT_EQ(bench.fps->count, static_cast<float>(c.framesPerSecond));
    EXPECT_EQ(bench.fps->label, c.label);
  }
}

TEST(FpsTest, TheLabelIsEmptyUntilTheFirstReadingThenRefreshedEverySixTenths) {
  // At 60 frames a second, frame n begins at n / 60 s: the readings come in frames 6
  // (0.1 s), 42 (0.7 s), 78 (1.3 s), ...
  FpsBench bench(1.0 / 60);
  Engine& engine = *bench.engine;
  auto runUpToFrame = [&](uint64_t frame) {
    while (engine.frameCount() < frame) engine.Step();
  };
  runUpToFrame(6);
  EXPECT_EQ(bench.fps->label, "");
  EXPECT_EQ(bench.fps->count, 0);
  EXPECT_TRUE(bench.Labels().empty() || bench.Labels().front().text.empty());
  engine.Step();
  EXPECT_EQ(bench.fps->label, "FPS: 60") << "the first wait of 0.1 s has ended";
  for (uint64_t frame : {42u, 78u, 114u, 150u}) {
    SCOPED_TRACE(frame);
    bench.fps->label = "stale";
    runUpToFrame(frame);
    EXPECT_EQ(bench.fps->label, "stale");
    engine.Step();
    EXPECT_EQ(bench.fps->label, "FPS: 60");
  }
}

TEST(FpsTest, EachReadingIsTheFrameInWhichTheWaitEnded) {
  // Readings at 0.1 s and 0.7 s; the third one's wait of 0.1 s runs from 1.2 s to 1.3 s. A
  // frame of 0.2 s begun at 1.25 s ends it, and only that frame is read: no averaging.
  auto clock = std::make_unique<platform::FixedClock>(1.0 / 60);
  platform::FixedClock* fixed = clock.get();
  platform::MemoryPreferences prefs;
  platform::RecordingDevice device;
  platform::AssetStore assets;
  Engine engine(platform::Services{&prefs, &device, &assets}, std::move(clock));
  auto& fps = engine.CreateObject("Fps").AddComponent<Fps>();
  while (engine.frameCount() < 76) engine.Step();  // frame 75 began at 1.25 s
  ASSERT_EQ(fps.label, "FPS: 60");
  fixed->StallNextFrame(0.2);
  engine.Step();
  EXPECT_FLOAT_EQ(fps.count, 5);
  EXPECT_EQ(fps.label, "FPS: 5");
  engine.RunFor(0.7);
  EXPECT_EQ(fps.label, "FPS: 60");
}

TEST(FpsTest, AnyTimeScaleButOneShowsPauseRefreshedEveryHalfSecondOfGameTime) {
  FpsBench bench(1.0 / 60);
  Engine& engine = *bench.engine;
  // Frames until the routine next writes the label (at most `limit`).
  auto framesToNextLabel = [&](int limit) {
    bench.fps->label = "stale";
    int frames = 0;
    while (bench.fps->label == "stale" && frames < limit) {
      engine.Step();
      ++frames;
    }
    return frames;
  };
  engine.RunFor(0.7);
  ASSERT_EQ(bench.fps->label, "FPS: 60");
  engine.timeScale = 0.5f;
  framesToNextLabel(200);
  EXPECT_EQ(bench.fps->label, "Pause");
  // 0.5 s of game time at half speed: 60 frames of 1/60 s.
  for (int refresh = 0; refresh < 3; ++refresh) {
    EXPECT_NEAR(framesToNextLabel(200), 60, 1);
    EXPECT_EQ(bench.fps->label, "Pause");
  }
  // Faster or a hair slower: still "Pause", every 0.5 s of game time.
  struct Scaled {
    float scale;
    int frames;  // of 1/60 s, to 0.5 s of game time
  };
  for (const Scaled c : {Scaled{2.0f, 15}, Scaled{0.999f, 31}}) {
    SCOPED_TRACE(c.scale);
    engine.timeScale = c.scale;
    framesToNextLabel(200);
    EXPECT_EQ(framesToNextLabel(200), c.frames);
    EXPECT_EQ(bench.fps->label, "Pause");
  }
  engine.timeScale = 1;
  engine.RunFor(0.7);
  EXPECT_EQ(bench.fps->label, "FPS: 60");
}

TEST(FpsTest, DrawsWhiteTwentyFourPixelTextAtAFixedRectangleInScreenPixels) {
  FpsBench bench(1.0 / 60);
  bench.engine->RunFor(0.2);
  ASSERT_EQ(bench.Labels().size(), 1u);
  const platform::OverlayLabel& label = bench.Labels().front();
  EXPECT_EQ(label.text, "FPS: 60");
  EXPECT_EQ(label.rect.x, 600);
  EXPECT_EQ(label.rect.y, 1);
  EXPECT_EQ(label.rect.width, 100);
  EXPECT_EQ(label.rect.height, 25);
  EXPECT_EQ(label.style.fontSize, 24);
  EXPECT_EQ(label.style.color, platform::Color::White());
  EXPECT_EQ(label.depth, 2) << "overlays of lower depth are drawn above it";
}

TEST(FpsTest, TheSceneSetUpAddsItOnlyWhenAsked) {
  for (const FrameRateOverlay overlay : {FrameRateOverlay::Hidden, FrameRateOverlay::Shown}) {
    const bool shown = overlay == FrameRateOverlay::Shown;
    SCOPED_TRACE(shown ? "shown" : "hidden");
    HostSetup setup;
    setup.assetsDir = KESTREL_SOURCE_ASSETS;
    setup.frameRate = overlay;
    AppHost host(setup);
    host.Launch();
    host.engine().RunFor(7);  // past the main scene's load: it survives it
    const auto found = host.engine().FindObjectsNamed("Fps");
    ASSERT_EQ(found.size(), shown ? 1u : 0u);
    if (!shown) continue;
    const auto* fps = found.front()->GetComponent<Fps>();
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->label, "FPS: 60");
  }
}

}  // namespace
}  // namespace kestrel
