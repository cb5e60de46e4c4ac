// The base of the FX drawn pixel by pixel: each owns a live texture at a reduced resolution
// that the RawImage on its object shows scaled up, opaque, over the whole FX screen.
// FX time runs at the pace of the speed on the FxPlayback above it, read every frame; a
// derived FX moves its simulation in `Advance` every frame and paints in `Paint`, which runs
// only when a frame is about to be shown and FX time has moved (headless runs paint almost
// never). It never paints a pixel that is not opaque.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fx/FxPlayback.h"
#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Handle.h"
#include "platform/services/Assets.h"
#include "platform/ui/Ui.h"

namespace kestrel {

// A number that an FX keeps, for tests and reports: how many of something it holds now (or
// has made so far) and, for a pool that never grows, the most it can hold.
struct FxCount {
  std::string_view what;
  size_t count = 0;
  size_t capacity = 0;  // 0: not a pool
};

class PixelFX : public platform::Component {
 public:
  // The resolution it paints at; the renderer scales it to its rectangle.
  int width = 270;
  int height = 480;

  void Awake() override;
  void Update() override;

  // FX seconds since it was made.
  double fxTime() const { return fxTime_; }
  // Paints now if FX time moved since the last paint (the renderer calls it through the
  // texture; tests and the thumbnail writer may too).
  void PaintIfMoved();
  const platform::Texture& texture() const { return *texture_; }
  // What it keeps count of (the particles in its pools, the drops fallen); most FX keep
  // nothing.
  virtual std::vector<FxCount> Counts() const { return {}; }

 protected:
  PixelFX() = default;
  // A copy paints into a texture of its own, made at its Awake.
  PixelFX(const PixelFX& other) : Component(other), width(other.width), height(other.height) {}

  // FX seconds per real second at a speed from 1 to 10; by default `FxPace`.
  virtual double Pace(int speed) const;
  // The speed it plays at now, 1 to 10 (5 when no FxPlayback is above it).
  int speed() const { return PlaybackSpeed(playback_.get()); }
  // Moves a simulation on by `dt` FX seconds; called every frame while the FX is active.
  virtual void Advance(double dt) { (void)dt; }
  // Paints the whole texture (width x height pixels, row by row from the top) for FX time
  // `time`; `sinceLastPaint` is the FX time since the previous paint, for trails that fade.
  virtual void Paint(uint32_t* pixels, double time, double sinceLastPaint) = 0;
  // The name its texture is known by in logs and dumps.
  virtual std::string TextureName() const { return std::string(TypeName()) + " (live)"; }

 private:
  platform::Ref<FxPlayback> playback_;  // found at Awake
  std::shared_ptr<platform::Texture> texture_;
  double fxTime_ = 0;
  double paintedTime_ = -1;
};

// Makes `slot` show a pixel FX: a full-screen RawImage (not a tap target) fed by the FX.
template <class FX>
FX& AddPixelFX(platform::GameObject& slot) {
  slot.AddComponent<platform::RawImage>().raycastTarget = false;
  return slot.AddComponent<FX>();
}

}  // namespace kestrel
