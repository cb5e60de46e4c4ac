// Scrolls the main texture of its object's material sideways at the FX speed: each frame
// the offset is the time since launch times the playback controller's speed, so a speed
// change moves the texture at once to where the new speed puts it. It writes only the
// object's own material copy, never the shared one, and does nothing without a renderer
// on its object or without a playback controller.
#pragma once

#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/ui/Material.h"

namespace kestrel {

class TextMove : public platform::ComponentOf<TextMove> {
 public:
  static constexpr std::string_view kTypeName = "TextMove";

  // The renderer on the same object, looked up once at Start.
  platform::Ref<platform::MaterialRenderer> rend;

  void Start() override;
  void Update() override;
  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
