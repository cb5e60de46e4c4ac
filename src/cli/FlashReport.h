// The flash check of the FX collection: each FX played headless at several speeds for ten
// seconds, every frame drawn as a user would see it and fed to the flash counter, and the
// worst second of each run put in a table (`kestrel --flash-report`).
#pragma once

#include <string>
#include <vector>

#include "fx/FlashCheck.h"
#include "host/FxStage.h"
#include "platform/core/Result.h"

namespace kestrel::cli {

struct FlashRun {
  std::string fx;
  int speed = 0;
  // The flashes counted, or why the run could not be made (it then does not pass).
  platform::Result<FlashReport> report = platform::Problem{"not run"};
  bool Passes() const { return report && report->Passes(); }
};

struct FlashCheckSetup {
  std::vector<int> speeds = {1, 5, 10};
  double seconds = 10;
  host::StageSetup stage;
};

// One FX at one speed.
FlashRun CheckFlashes(const FxEntry& subject, int speed, const FlashCheckSetup& setup);

// One line per FX, one column per speed: "general/red" flashes in the worst second, then
// whether the FX passes at every speed; a last line counts the failures.
std::string FlashTable(const std::vector<FlashRun>& runs);

}  // namespace kestrel::cli
