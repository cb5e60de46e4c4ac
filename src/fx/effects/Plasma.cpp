#include "fx/effects/Plasma.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fx/APPManager.h"
#include "platform/Engine.h"
#include "platform/Ui.h"

namespace kestrel {

namespace {
// Speed 1 drifts, 10 flows briskly; even at 10 the colours change far slower than a flash.
double FlowRate(int speed) { return 0.08 + 0.05 * std::clamp(speed, 1, 10); }

uint8_t Byte(float x) { return static_cast<uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); }
}  // namespace

void PlasmaFX::Awake() {
  texture_ = std::make_shared<platform::Texture>();
  texture_->name = "fx/plasma (live)";
  texture_->width = width;
  texture_->height = height;
  texture_->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
  texture_->opaque = true;
  // The texture may outlive this component in a renderer's cache: it asks through a
  // handle that reads empty once the component is gone.
  texture_->redraw = [self = platform::Ref<PlasmaFX>(this)] {
    if (PlasmaFX* fx = self.get()) fx->Draw();
  };
  if (auto* raw = GetComponent<platform::RawImage>()) raw->SetTexture(texture_);
}

void PlasmaFX::Update() {
  // The speed is read every frame; drawing waits until a frame is shown.
  const int speed = APPManager::Instance ? APPManager::Instance->speed : 5;
  flow_ += engine().deltaTime() * FlowRate(speed) * 10;
}

void PlasmaFX::Draw() {
  if (flow_ == drawnFlow_) return;
  drawnFlow_ = flow_;
  const auto t = static_cast<float>(flow_);
  // The terms that depend on one coordinate only are worked out once a column or row.
  std::vector<float> columnTerm(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    columnTerm[static_cast<size_t>(col)] = std::sin(static_cast<float>(col) / static_cast<float>(width) * 6.0f + t * 1.3f);
  }
  uint32_t* out = texture_->pixels.data();
  for (int row = 0; row < height; ++row) {
    const float v = static_cast<float>(row) / static_cast<float>(height);
    const float y = v * 10.0f;
    const float rowTerm = std::sin(y * 0.7f - t * 0.9f);
    for (int col = 0; col < width; ++col) {
      const float x = static_cast<float>(col) / static_cast<float>(width) * 6.0f;
      const float a = columnTerm[static_cast<size_t>(col)] + rowTerm +
                      std::sin((x + y) * 0.5f + t * 0.7f) +
                      std::sin(std::sqrt((x - 3) * (x - 3) + (y - 5) * (y - 5)) * 0.9f - t);
      const float p = a * 0.25f;
      const float r = 0.55f + 0.45f * std::sin(3.1416f * p + 0.2f);
      const float g = 0.35f + 0.35f * std::sin(3.1416f * p + 2.2f);
      const float b = 0.55f + 0.40f * std::sin(3.1416f * p + 4.0f);
      *out++ = 0xFF000000u | static_cast<uint32_t>(Byte(b)) << 16 |
               static_cast<uint32_t>(Byte(g)) << 8 | Byte(r);
    }
  }
  ++texture_->version;
}

}  // namespace kestrel
