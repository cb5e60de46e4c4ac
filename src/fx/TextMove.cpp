#include "fx/TextMove.h"

#include "platform/core/Fields.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace kestrel {

void TextMove::Awake() {
  playback_ = gameObject().GetComponentInParent<FxPlayback>();
}

void TextMove::Start() {
  rend = gameObject().GetComponent<platform::MaterialRenderer>();
}

void TextMove::Update() {
  platform::MaterialRenderer* renderer = rend.get();
  const FxPlayback* playback = playback_.get();
  if (!renderer || !playback) return;
  // From the clock, not added up frame by frame: a new speed applies to the whole time.
  const float t = static_cast<float>(engine().time());
  renderer->material().SetTextureOffset(platform::kMainTexture,
                                        {t * static_cast<float>(playback->speed), 0});
}

void TextMove::Fields(platform::FieldVisitor& v) {
  v.Field("rend", rend);
}

}  // namespace kestrel
