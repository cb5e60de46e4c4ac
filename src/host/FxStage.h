// One FX playing in a fresh headless app, a frame at a time: the app launched on the fixed
// clock with in-memory preferences and a recording device, run past its loading screen, the
// FX chosen and started with the asked speed and the countdown off. Every frame is drawn by
// a headless renderer, so what is read back is what a user would see (the FX with the
// red dot and the countdown over it). Used by the flash report, the thumbnail writer and
// the FX benchmark; it never writes preferences or opens addresses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fx/effects/Collection.h"
#include "platform/core/Result.h"

namespace kestrel {

namespace platform {
class Engine;
class SdlRenderer;
}  // namespace platform

namespace host {

struct StageSetup {
  std::filesystem::path assetsDir = KESTREL_SOURCE_ASSETS;
  int surfaceWidth = 270;  // of the headless surface (1080 draws every logical pixel)
  int speed = 5;
};

class FxStage {
 public:
  // Plays the FX of that name. A subject that the FX screen does not hold (a test's
  // fixture) is built into a stretched child of the first FX's slot, over what it shows.
  // A problem when the app or the renderer cannot start.
  static platform::Result<std::unique_ptr<FxStage>> Open(const FxEntry& subject,
                                                         const StageSetup& setup);
  ~FxStage();
  FxStage(const FxStage&) = delete;
  FxStage& operator=(const FxStage&) = delete;

  // One frame of the app, then drawn.
  void Step();
  // The last drawn frame, row by row from the top, each pixel the bytes R, G, B, A.
  void ReadFrame(std::vector<uint32_t>& rgba) const;
  int width() const;
  int height() const;
  // The square in the middle of the last frame, as wide as the surface and clear of the
  // controls at the top and the bottom, row by row from the top (bytes R, G, B, A).
  std::vector<uint32_t> CentreSquare() const;
  // That square as a PNG.
  platform::Result<void> WriteCentreSquare(const std::filesystem::path& file) const;
  platform::Engine& engine();

 private:
  struct Parts;
  explicit FxStage(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace host
}  // namespace kestrel
