// How long the promotion panel takes to come up: a feed's text read into records and the
// buttons built, one per record in each of the three containers (the ribbon's strip, the
// end panel's row, the gallery's strip), and laid out, all in one frame. The app is the
// real one, launched headless with its scene set-up, so the button template and the
// containers are exactly those a user sees; only the feed is made here, in code.
// Goal: 1,000 records in at most 8 ms. The figure for 10,000 is printed too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_summary.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Layout.h"
#include "promo/CrossPromoPopulate.h"
#include "promo/Crosspromotion.h"
#include "promo/JsonHelper.h"
#include "running_app.h"

namespace kestrel::bench {
namespace {

using platform::GameObject;

constexpr double kGoalMs = 8;
constexpr int kSmall = 1000;
constexpr int kLarge = 10000;

std::string FeedText(int records) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    items.push_back({{"name", "Promoted app " + n},
                     {"icon", "https://kestrel.invalid/icons/app-" + n + ".png"},
                     {"link", "https://play.example/store/app-" + n}});
  }
  return nlohmann::json{{"Items", items}}.dump();
}

// The containers the panel fills, each emptied at the end of the frame.
std::vector<GameObject*> Containers(const CrossPromoPopulate& panel, platform::Engine& engine) {
  std::vector<GameObject*> containers = {panel.panelCrossPromo.get(), panel.panelCrossButton.get()};
  const auto tagged = engine.FindGameObjectsWithTag(CrossPromoPopulate::kPanelTag);
  containers.push_back(tagged.empty() ? nullptr : tagged.front());
  return containers;
}

void PromoPanelBuild(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  RunningApp app;
  platform::Engine& engine = app.engine();
  Crosspromotion* feed = Crosspromotion::instance;
  const auto panels = engine.FindObjectsNamed("CrossPromoPopulate");
  CrossPromoPopulate* panel =
      panels.empty() ? nullptr : panels.front()->GetComponent<CrossPromoPopulate>();
  if (!feed || !panel) {
    state.SkipWithError("the app has no promotion feed or panel");
    return;
  }
  const std::vector<GameObject*> containers = Containers(*panel, engine);
  for (GameObject* container : containers) {
    if (!container) {
      state.SkipWithError("one of the three containers is missing (is the gallery shown?)");
      return;
    }
  }
  const std::string text = FeedText(records);
  const platform::SpriteRef icon = engine.assets().GetSprite("kestrel_icon");

  for (auto _ : state) {
    state.PauseTiming();
    for (GameObject* container : containers) {
      for (size_t i = 0; i < container->childCount(); ++i) engine.Destroy(*container->GetChild(i));
    }
    feed->data.clear();
    feed->links.clear();
    feed->names.clear();
    feed->sprites.clear();
    engine.Step();
    state.ResumeTiming();

    platform::Result<std::vector<AppData>> read = JsonHelper::FromJson<AppData>(text);
    if (!read) {
      state.SkipWithError(read.problem().c_str());
      return;
    }
    feed->data = std::move(*read);
    for (const AppData& record : feed->data) {
      feed->links.push_back(record.link);
      feed->names.push_back(record.name);
      feed->sprites.push_back(icon);  // every icon already here
    }
    panel->BuildButtons();
    platform::LayoutPass::Run(engine);
  }

  // A build that made nothing would be fast and wrong.
  for (GameObject* container : containers) {
    size_t kept = 0;
    for (size_t i = 0; i < container->childCount(); ++i) {
      if (!container->GetChild(i)->markedForDestroy()) ++kept;
    }
    if (kept != static_cast<size_t>(records)) {
      state.SkipWithError((container->name + " holds " + std::to_string(kept) +
                           " buttons instead of " + std::to_string(records))
                              .c_str());
      return;
    }
  }
  state.counters["records"] = records;
  state.counters["buttons"] = 3.0 * records;
}
BENCHMARK(PromoPanelBuild)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintPromoSummary(const Timings& timings) {
  const auto small = timings.Seconds("PromoPanelBuild/" + std::to_string(kSmall));
  const auto large = timings.Seconds("PromoPanelBuild/" + std::to_string(kLarge));
  if (!small) {
    std::printf("Promotion panel: not measured (PromoPanelBuild/%d must run)\n", kSmall);
    return;
  }
  std::printf(
      "Promotion panel (feed read, buttons built in three containers and laid out, one frame): "
      "%s records %.2f ms (goal: at most %.0f ms: %s)",
      Thousands(kSmall).c_str(), *small * 1e3, kGoalMs, Verdict(*small * 1e3 <= kGoalMs));
  if (large) std::printf("; %s records %.2f ms", Thousands(kLarge).c_str(), *large * 1e3);
  std::printf("\n");
}
const bool kPromoSummary = AddSummary("9 promotion panel", PrintPromoSummary);

}  // namespace
}  // namespace kestrel::bench
