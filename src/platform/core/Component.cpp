/*
 * Reaches the engine through the object the component hangs on, and hands routines to its
 * scheduler with the component as owner, so that they can be ended together.
 */
#include "platform/core/Component.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace kestrel::platform {

Engine& Component::engine() const {
  return object_->engine();
}

bool Component::isActiveAndEnabled() const {
  // object_ stays null until the component is attached, so a fresh copy counts as inactive.
  return enabled && object_ && object_->activeInHierarchy();
}

RoutineHandle Component::StartCoroutine(Routine routine) {
  if (!object_ || !object_->activeInHierarchy() || destroyed_) {
    Log::Error("A routine cannot start on \"" + (object_ ? object_->name : std::string("?")) +
               "\": the object is inactive");
    return {};
  }
  return engine().scheduler().Start(this, std::move(routine));
}

void Component::StopCoroutine(const RoutineHandle& routine) {
  engine().scheduler().Stop(routine);
}

void Component::StopAllCoroutines() {
  engine().scheduler().StopAllOwnedBy(this);
}

}  // namespace kestrel::platform
