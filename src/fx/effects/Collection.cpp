#include "fx/effects/Collection.h"

#include <algorithm>
#include <array>

// One include per FX, in the order of the table below.
#include "fx/effects/Plasma.h"
// (more FX includes)

namespace kestrel {

namespace {

constexpr FxEntry kCollection[] = {
    {"Plasma", BuildPlasma},
    // (more FX entries)
};

}  // namespace

std::span<const FxEntry> FxCollection() { return kCollection; }

const FxEntry* FindFX(std::string_view name) {
  const auto it = std::ranges::find(kCollection, name, &FxEntry::name);
  return it == std::end(kCollection) ? nullptr : &*it;
}

}  // namespace kestrel
