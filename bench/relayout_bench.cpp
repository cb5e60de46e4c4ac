// What laying the gallery out again costs after one text changes, in the real app's
// gallery rebuilt with 1,000 item buttons (four levels, so four headings and sections).
// Each iteration changes one text (two captions in turn, so that every SetText is a real
// change) and runs LayoutPass::Run; both are timed together.
//   caption_text     Text::SetText alone on the caption of button 500. SetText marks only
//                    the graphic dirty (for the renderer), not the layout: the pass finds
//                    nothing to do. laid_out is the share of passes that laid anything out.
//   caption_branch   SetText, and the caption's object marked for layout, as a text whose
//                    size fed the layout would do: only that branch is laid out again.
//   heading_branch   the same for the heading of level 2.
//   whole_gallery    the content panel marked: every object under it is laid out again,
//                    which is what any change to the stack's arrangement costs. For scale.
// Goal: relayout after one text change in at most 0.5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_summary.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "running_app.h"

namespace kestrel::bench {
namespace {

using platform::GameObject;

constexpr int kItems = 1000;
constexpr int kItemsPerLevel = 250;
constexpr double kRelayoutGoalMs = 0.5;

enum class Change { CaptionText, CaptionBranch, HeadingBranch, WholeGallery };

size_t CountSubtree(const GameObject& o) {
  size_t n = 1;
  for (size_t i = 0; i < o.childCount(); ++i) n += CountSubtree(*o.GetChild(i));
  return n;
}

void Relayout(benchmark::State& state, Change change) {
  RunningApp app;
  if (!app.RebuildGallery(kItems, kItemsPerLevel)) {
    state.SkipWithError("the gallery did not rebuild with 1,000 item buttons");
    return;
  }
  app.RunUntil(kGalleryIdleAt);
  platform::Engine& engine = app.engine();
  Gallery& gallery = *app.gallery();
  GameObject* content = gallery.contentPanel.get();
  GameObject* button = gallery.bts[kItems / 2 - 1].get();
  GameObject* caption = button ? button->Find("Name") : nullptr;
  GameObject* heading = content ? content->Find("Level 2") : nullptr;
  GameObject* target = change == Change::HeadingBranch ? heading : caption;
  platform::Text* text = target ? target->GetComponent<platform::Text>() : nullptr;
  if (!content || !text) {
    state.SkipWithError(
        "the gallery has no caption \"Name\" on its 500th button, or no "
        "heading \"Level 2\"");
    return;
  }
  platform::LayoutPass::Run(engine);  // whatever the last frame left marked
  if (platform::LayoutPass::Run(engine)) {
    state.SkipWithError("the layout was still marked after a pass");
    return;
  }

  const std::string texts[2] = {text->text() + " (renamed)", text->text()};
  int64_t laidOut = 0;
  int64_t i = 0;
  for (auto _ : state) {
    text->SetText(texts[i++ & 1]);
    switch (change) {
      case Change::CaptionText:
        break;
      case Change::CaptionBranch:
      case Change::HeadingBranch:
        target->MarkLayoutDirty();
        break;
      case Change::WholeGallery:
        content->MarkLayoutDirty();
        break;
    }
    laidOut += platform::LayoutPass::Run(engine) ? 1 : 0;
  }
  if (change != Change::CaptionText && laidOut != state.iterations()) {
    state.SkipWithError("a marked branch was not laid out");
    return;
  }
  state.counters["laid_out"] =
      static_cast<double>(laidOut) / static_cast<double>(std::max<int64_t>(1, i));
  state.counters["objects_in_branch"] =
      static_cast<double>(CountSubtree(change == Change::WholeGallery ? *content : *target));
  state.counters["buttons"] = static_cast<double>(gallery.bts.size());
}
BENCHMARK_CAPTURE(Relayout, caption_text, Change::CaptionText)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Relayout, caption_branch, Change::CaptionBranch)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Relayout, heading_branch, Change::HeadingBranch)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Relayout, whole_gallery, Change::WholeGallery)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void PrintRelayoutSummary(const Timings& timings) {
  std::printf(
      "Relayout after one text change, gallery of %s item buttons "
      "(SetText + LayoutPass::Run):\n",
      Thousands(kItems).c_str());
  const auto line = [&](const char* name, const char* what) {
    const std::string key = std::string("Relayout/") + name;
    const auto seconds = timings.Seconds(key);
    if (!seconds) {
      std::printf("  %s: not measured (%s must run)\n", what, key.c_str());
      return;
    }
    const double ms = *seconds * 1e3;
    const auto laidOut = timings.Counter(key, "laid_out");
    std::printf("  %s: %.4f ms%s (goal: at most %.1f ms: %s)\n", what, ms,
                laidOut && *laidOut == 0 ? ", nothing laid out" : "", kRelayoutGoalMs,
                Verdict(ms <= kRelayoutGoalMs));
  };
  line("caption_text", "caption text, SetText alone (marks no layout)");
  line("caption_branch", "caption text with its branch marked");
  line("heading_branch", "heading text with its branch marked");
  if (const auto whole = timings.Seconds("Relayout/whole_gallery")) {
    std::printf("  for scale, the whole gallery laid out again: %.3f ms\n", *whole * 1e3);
  }
}
const bool kRelayoutSummary = AddSummary("4 relayout", PrintRelayoutSummary);

}  // namespace
}  // namespace kestrel::bench
