// Scrolls the main texture of its object's material sideways at the FX speed: each frame
// the offset is the time since launch times the speed on the FxPlayback above it, so a speed
// change moves the texture at once to where the new speed puts it. It writes only the
// object's own material copy, never the shared one, and does nothing without a renderer
// on its object or without an FxPlayback above it.
#pragma once

#include <string_view>

#include "fx/FxPlayback.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/ui/Material.h"

namespace kestrel {

class TextMove : public platform::ComponentOf<TextMove> {
 public:
  static constexpr std::string_view kTypeName = "TextMove";

  // The renderer on the same object, looked up once at Start.
  platform::Ref<platform::MaterialRenderer> rend;

  void Awake() override;
  void Start() override;
  void Update() override;
  void Fields(platform::FieldVisitor& v) override;

 private:
  platform::Ref<FxPlayback> playback_;  // found at Awake
};

}  // namespace kestrel
