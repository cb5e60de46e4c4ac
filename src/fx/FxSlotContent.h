// The part of an FX slot that the playback controller tells when it has hidden the slot at
// the end of its FX, so that what the FX built (textures, tables, sprites, its physics) is
// let go while it is not shown, without the controller knowing how an FX is built. It
// never shows or hides the slot itself.
#pragma once

#include "platform/core/Component.h"

namespace kestrel {

namespace platform {
class GameObject;
}

class FxSlotContent : public platform::Component {
 public:
  // The slot has been hidden. Returns the slot that stands in its place from now on, hidden,
  // at the same place among its siblings once this frame ends; it builds the FX again when
  // it is next shown.
  virtual platform::GameObject& Release() = 0;
};

}  // namespace kestrel
