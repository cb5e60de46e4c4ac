// What one frame of the gallery costs on the headless software renderer at 1080 x 1920.
// The app is the real one (scene set-up, templates, generated art); its gallery is rebuilt
// from a 100-entry catalogue made in code and left idle at the top of its scroll, the
// loading screen gone. Three frames are timed:
//   full_redraw  nothing changed, but the renderer is told to draw anyway (as when the
//                window is exposed): lay out, build the draw list, clear and draw it all;
//   scrolling    the content moves 13.7 px a frame, bouncing between its ends, so that
//                every frame is really different (layout of the content, new positions,
//                captions and pictures coming into view);
//   unchanged    nothing changed: the frame is recognised as the same and not drawn.
// Goal: a full redraw in at most 8 ms (the 120 Hz budget); its share of a 60 Hz frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "gallery/Item.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "running_app.h"

namespace kestrel::bench {
namespace {

using platform::GameObject;

constexpr int kItems = 100;
constexpr int kItemsPerLevel = 30;  // a few headings among the cards
constexpr double kFrameGoalMs = 8;
constexpr double kScreenshotGoalMs = 40;
constexpr double kSixtyHertzMs = 1000.0 / 60.0;
constexpr float kScrollStep = 13.7f;

enum class FrameKind { FullRedraw, Scrolling, Unchanged };

const char* KindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::FullRedraw:
      return "full_redraw";
    case FrameKind::Scrolling:
      return "scrolling";
    case FrameKind::Unchanged:
      return "unchanged";
  }
  return "?";
}

ArtSource g_art = ArtSource::Missing;

size_t CountVisibleCards(const platform::Engine& engine) {
  size_t n = 0;
  platform::VisitInDrawOrder(engine, [&](const GameObject& o, const platform::DrawState& s) {
    if (!o.GetComponent<Item>()) return;
    const platform::Rect& r = o.worldRect();
    const bool onScreen = r.y < platform::kLogicalScreen.y && r.y + r.height > 0;
    const bool inView = !s.clipped || (r.y < s.clip.y + s.clip.height && r.y + r.height > s.clip.y);
    if (onScreen && inView) ++n;
  });
  return n;
}

void GalleryFrame(benchmark::State& state, FrameKind kind) {
  RunningApp app;
  g_art = app.art();
  if (!app.RebuildGallery(kItems, kItemsPerLevel)) {
    state.SkipWithError("the gallery did not rebuild with 100 item buttons");
    return;
  }
  app.RunUntil(kGalleryIdleAt);
  GameObject* scrollObject = app.gallery()->gameObject().Find("Scroll");
  auto* scroll = scrollObject ? scrollObject->GetComponent<platform::ScrollRect>() : nullptr;
  if (!scroll) {
    state.SkipWithError("the gallery has no Scroll with a ScrollRect");
    return;
  }
  if (!scroll->content) {
    state.SkipWithError("the gallery's ScrollRect has no content");
    return;
  }
  auto renderer = app.MakeHeadlessRenderer();
  if (!renderer) {
    state.SkipWithError("no headless renderer");
    return;
  }
  platform::Engine& engine = app.engine();
  // The first frames make the textures: sprites at their shown size, the captions.
  renderer->Render(engine, engine.overlay());
  renderer->Render(engine, engine.overlay());
  if (const char* dir = std::getenv("KESTREL_BENCH_SHOTS")) {
    renderer->Screenshot(std::string(dir) + "/gallery_" + KindName(kind) + ".png");
  }

  const float overflow = scroll->content->worldRect().height - scrollObject->worldRect().height;
  if (!(overflow > kScrollStep)) {
    state.SkipWithError("the gallery's content does not overflow its view");
    return;
  }
  float direction = -1;  // down the content first
  std::vector<double> frameMs;
  frameMs.reserve(4096);
  uint64_t drawn = 0;
  const auto before = renderer->stats();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    switch (kind) {
      case FrameKind::FullRedraw:
        renderer->Invalidate();
        break;
      case FrameKind::Scrolling: {
        float to = scroll->verticalNormalizedPosition() + direction * kScrollStep / overflow;
        if (to <= 0 || to >= 1) {
          direction = -direction;
          to = std::clamp(to, 0.0f, 1.0f);
        }
        scroll->SetVerticalNormalizedPosition(to);
        break;
      }
      case FrameKind::Unchanged:
        break;
    }
    renderer->Render(engine, engine.overlay());
    const auto end = std::chrono::steady_clock::now();
    frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    if (renderer->lastFrameDrawn()) ++drawn;
  }

  const auto iterations = static_cast<uint64_t>(state.iterations());
  const bool wantDrawn = kind != FrameKind::Unchanged;
  if (drawn != (wantDrawn ? iterations : 0)) {
    state.SkipWithError((std::to_string(drawn) + " of " + std::to_string(iterations) +
                         " frames were drawn; expected " + (wantDrawn ? "all" : "none"))
                            .c_str());
    return;
  }
  const auto& after = renderer->stats();
  state.counters["median_ms"] = Median(frameMs);
  state.counters["buttons"] = static_cast<double>(app.gallery()->bts.size());
  state.counters["cards_in_view"] = static_cast<double>(CountVisibleCards(engine));
  state.counters["uploads"] = static_cast<double>(after.textureUploads - before.textureUploads);
  state.counters["texts"] =
      static_cast<double>(after.textRasterizations - before.textRasterizations);
}
BENCHMARK_CAPTURE(GalleryFrame, full_redraw, FrameKind::FullRedraw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(GalleryFrame, scrolling, FrameKind::Scrolling)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(GalleryFrame, unchanged, FrameKind::Unchanged)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A 1080 x 1920 screenshot of the idle gallery: the frame drawn, then written as a PNG.
void Screenshot(benchmark::State& state) {
  RunningApp app;
  if (!app.RebuildGallery(kItems, kItemsPerLevel)) {
    state.SkipWithError("the gallery did not rebuild with 100 item buttons");
    return;
  }
  app.RunUntil(kGalleryIdleAt);
  auto renderer = app.MakeHeadlessRenderer();
  if (!renderer) {
    state.SkipWithError("no headless renderer");
    return;
  }
  platform::Engine& engine = app.engine();
  renderer->Render(engine, engine.overlay());
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("kestrel-bench-shot-" + std::to_string(getpid()) + ".png"))
                               .string();
  std::vector<double> shotMs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!renderer->Screenshot(file)) {
      state.SkipWithError("the screenshot could not be written");
      return;
    }
    shotMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::filesystem::remove(file);
  state.counters["median_ms"] = Median(shotMs);
}
BENCHMARK(Screenshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRenderSummary(const Timings& timings) {
  const auto full = timings.Counter("GalleryFrame/full_redraw", "median_ms");
  if (!full) {
    std::printf("Gallery frame: not measured (GalleryFrame/full_redraw must run)\n");
    return;
  }
  std::printf("Gallery frame, %d item buttons, 1080x1920, headless software renderer; %s\n", kItems,
              ArtSourceText(g_art));
  std::printf(
      "  full redraw: median %.2f ms = %.2f of a 16.67 ms frame (goal: at most %.0f ms: %s)\n",
      *full, *full / kSixtyHertzMs, kFrameGoalMs, Verdict(*full <= kFrameGoalMs));
  if (const auto scrolling = timings.Counter("GalleryFrame/scrolling", "median_ms")) {
    std::printf(
        "  scrolling (every frame different): median %.2f ms = %.2f of a 16.67 ms "
        "frame (%s against the same %.0f ms)\n",
        *scrolling, *scrolling / kSixtyHertzMs, Verdict(*scrolling <= kFrameGoalMs), kFrameGoalMs);
  }
  if (const auto unchanged = timings.Counter("GalleryFrame/unchanged", "median_ms")) {
    std::printf(
        "  unchanged frame (skipped, not drawn): median %.3f ms = %.3f of a 16.67 ms "
        "frame\n",
        *unchanged, *unchanged / kSixtyHertzMs);
  }
  if (const auto shot = timings.Counter("Screenshot", "median_ms")) {
    std::printf(
        "  screenshot of the gallery, 1080x1920 PNG: median %.1f ms (goal: at most %.0f ms: %s)\n",
        *shot, kScreenshotGoalMs, Verdict(*shot <= kScreenshotGoalMs));
  }
}
const bool kRenderSummary = AddSummary("3 render", PrintRenderSummary);

}  // namespace
}  // namespace kestrel::bench
