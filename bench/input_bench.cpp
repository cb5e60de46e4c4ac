// Typing into the feedback form: one character inserted into the focused input field (its
// text, caret and counter updated), then the frame stepped and drawn on the headless
// software renderer at 1080 x 1920, as a user typing sees it. The form already holds a few
// hundred characters over several lines, so the text is wrapped anew each frame.
// Goal: at most 1 ms a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "engagement/RateUs.h"
#include "platform/ui/InputField.h"
#include "running_app.h"

namespace kestrel::bench {
namespace {

constexpr double kGoalMs = 1.0;

void TypeIntoFeedback(benchmark::State& state) {
  RunningApp app;
  app.RunUntil(kGalleryIdleAt);
  RateUs* rate = nullptr;
  for (platform::GameObject* o : app.engine().FindObjectsNamed("RateUs")) {
    if (auto* found = o->GetComponent<RateUs>()) rate = found;
  }
  if (!rate || !rate->userMessage) {
    state.SkipWithError("the app has no feedback form with an input field");
    return;
  }
  rate->RateButton();
  rate->StarsButton(2);
  rate->RateSubmit();
  app.engine().RunFor(0.5);
  platform::InputField& field = *rate->userMessage;
  field.Focus();
  field.SetText(
      "The gallery is lovely, and I watch it most evenings.\nThe music is a little loud at "
      "night, and a quieter track would be welcome. The Aurora is my favourite: could there "
      "be more like it? Thanks for making it, and for keeping it free of noise.\n");
  auto renderer = app.MakeHeadlessRenderer();
  if (!renderer) {
    state.SkipWithError("no headless renderer");
    return;
  }
  platform::Engine& engine = app.engine();
  renderer->Render(engine, engine.overlay());
  const std::string letters = "the quick brown fox jumps over the lazy dog ";
  size_t next = 0;
  std::vector<double> frameMs;
  for (auto _ : state) {
    if (field.editing().atLimit()) field.SetText("");
    const auto start = std::chrono::steady_clock::now();
    field.Insert(letters.substr(next++ % letters.size(), 1));
    engine.Step();
    renderer->Render(engine, engine.overlay());
    frameMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (!renderer->lastFrameDrawn()) state.SkipWithError("the typed frame was not drawn");
  state.counters["median_ms"] = Median(frameMs);
}
BENCHMARK(TypeIntoFeedback)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintInputSummary(const Timings& timings) {
  const auto median = timings.Counter("TypeIntoFeedback", "median_ms");
  if (!median) {
    std::printf("Typing into the feedback form: not measured (TypeIntoFeedback did not run)\n");
    return;
  }
  std::printf(
      "Typing into the feedback form (a character, the frame stepped and drawn, 1080x1920 "
      "headless): median %.2f ms (goal: at most %.0f ms: %s)\n",
      *median, kGoalMs, Verdict(*median <= kGoalMs));
}
const bool kInputSummary = AddSummary("7 input", PrintInputSummary);

}  // namespace
}  // namespace kestrel::bench
