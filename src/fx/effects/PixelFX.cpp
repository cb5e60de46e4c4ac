#include "fx/effects/PixelFX.h"

#include "platform/core/Engine.h"
#include "platform/ui/Ui.h"

namespace kestrel {

double PixelFX::Pace(int speed) const {
  return FxPace(speed);
}

void PixelFX::Awake() {
  playback_ = gameObject().GetComponentInParent<FxPlayback>();
  texture_ = std::make_shared<platform::Texture>();
  texture_->name = TextureName();
  texture_->width = width;
  texture_->height = height;
  texture_->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
  texture_->opaque = true;
  // The texture may outlive this component in a renderer's cache: it asks through a
  // handle that reads empty once the component is gone.
  texture_->redraw = [self = platform::Ref<PixelFX>(this)] {
    if (PixelFX* fx = self.get()) fx->PaintIfMoved();
  };
  if (auto* raw = GetComponent<platform::RawImage>()) raw->SetTexture(texture_);
}

void PixelFX::Update() {
  const double dt = engine().deltaTime() * Pace(speed());
  fxTime_ += dt;
  Advance(dt);
}

void PixelFX::PaintIfMoved() {
  if (fxTime_ == paintedTime_) return;
  const double since = paintedTime_ < 0 ? 0 : fxTime_ - paintedTime_;
  paintedTime_ = fxTime_;
  Paint(texture_->pixels.data(), fxTime_, since);
  ++texture_->version;
}

}  // namespace kestrel
