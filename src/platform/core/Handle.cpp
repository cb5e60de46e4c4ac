/*
 * Hands out numbered slots for live things and reuses freed ones, raising a slot's generation on
 * removal so that old ids stop matching.
 */
#include "platform/core/Handle.h"

namespace kestrel::platform {

HandleId HandleTable::Add(void* thing) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[index].thing = thing;
  return {index, slots_[index].generation};
}

void HandleTable::Remove(HandleId id) {
  if (Lookup(id) == nullptr) return;
  Slot& s = slots_[id.index];
  s.thing = nullptr;
  // After {3, 1} is removed, slot 3 has generation 2, so {3, 1} finds nothing even once the slot
  // is reused.
  ++s.generation;
  if (s.generation == 0) s.generation = 1;  // generation 0 never names a live slot
  free_.push_back(id.index);
}

HandleTable& ObjectHandles() {
  static HandleTable table;
  return table;
}

HandleTable& ComponentHandles() {
  static HandleTable table;
  return table;
}

}  // namespace kestrel::platform
