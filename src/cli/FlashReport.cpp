/*
 * Plays an FX frame by frame on an off-screen stage, counts its flashes and lays the results of
 * many such runs out as a text table. CheckFlashes makes one run and returns either the counter's
 * report or the problem that stopped it. FlashTable takes a list of those runs, groups them by FX
 * and speed, and fails an FX as soon as one of its runs does not pass.
 */
#include "cli/FlashReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/core/Engine.h"

namespace kestrel::cli {

namespace {
constexpr double kFrameRate = 60;
}  // namespace

using platform::Problem;

FlashRun CheckFlashes(const FxEntry& subject, int speed, const FlashCheckSetup& setup) {
  FlashRun run{.fx = std::string(subject.name), .speed = speed};
  // The caller's setup is copied so that the speed of this run can be set without changing the
  // stage setup shared by the other runs.
  host::StageSetup stageSetup = setup.stage;
  stageSetup.speed = speed;
  platform::Result<std::unique_ptr<host::FxStage>> opened =
      host::FxStage::Open(subject, stageSetup);
  if (!opened) {
    run.report = Problem{opened.problem()};
    return run;
  }
  host::FxStage* stage = opened->get();
  FlashCounter counter(stage->width(), stage->height(), kFrameRate);
  std::vector<uint32_t> frame;
  // Rounded rather than cut off, so 10 s at 60 frames per second gives 600 frames even if the
  // product falls just short.
  const auto frames = static_cast<int>(std::lround(setup.seconds * kFrameRate));
  for (int i = 0; i < frames; ++i) {
    stage->Step();
    stage->ReadFrame(frame);
    if (counter.AddFrame(frame) != FrameStatus::kAdded) {
      run.report = Problem{"frame " + std::to_string(i) + " could not be checked"};
      return run;
    }
  }
  run.report = counter.Report();
  return run;
}

std::string FlashTable(const std::vector<FlashRun>& runs) {
  // Rows in the order the FX first appear, columns in the order the speeds first appear.
  std::vector<std::string> names;
  std::vector<int> speeds;
  // Points into `runs`, which therefore has to outlive the table. A later run of the same FX and
  // speed replaces the earlier one.
  std::map<std::pair<std::string, int>, const FlashRun*> cell;
  size_t nameWidth = 2;
  for (const FlashRun& run : runs) {
    if (std::ranges::find(names, run.fx) == names.end()) names.push_back(run.fx);
    if (std::ranges::find(speeds, run.speed) == speeds.end()) speeds.push_back(run.speed);
    cell[{run.fx, run.speed}] = &run;
    nameWidth = std::max(nameWidth, run.fx.size());
  }
  auto pad = [](std::string text, size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  std::string out = "Flashes in the worst second of 10 s, general/red (at most 3 each):\n";
  out += pad("FX", nameWidth + 2);
  for (int speed : speeds) out += pad("speed " + std::to_string(speed), 11);
  out += "result\n";
  int failing = 0;
  for (const std::string& name : names) {
    out += pad(name, nameWidth + 2);
    bool passes = true;
    std::string errors;
    for (int speed : speeds) {
      const auto it = cell.find({name, speed});
      // A pair that was never run keeps this dash and does not count as a failure.
      std::string text = "-";
      if (it != cell.end()) {
        const FlashRun& run = *it->second;
        passes = passes && run.Passes();
        if (run.report) {
          text = std::to_string(run.report->general.flashes) + "/" +
                 std::to_string(run.report->red.flashes);
        } else {
          text = "error";
          errors += " (speed " + std::to_string(speed) + ": " + run.report.problem() + ")";
        }
      }
      out += pad(text, 11);
    }
    if (!passes) ++failing;
    out += (passes ? "pass" : "FAIL") + errors + "\n";
  }
  out += failing == 0 ? "Every FX passes.\n" : std::to_string(failing) + " FX fail.\n";
  return out;
}

}  // namespace kestrel::cli
