// The FX collection: for each FX of the FX screen, the function that builds what it shows
// under its slot object (a stretched, inactive child of the FX screen named after the FX).
// A builder only adds components and children to the slot; the playback controller shows
// and hides the slot. It must never touch anything outside the slot.
#pragma once

#include <span>
#include <string_view>

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

using FxBuilder = void (*)(platform::Engine& engine, platform::GameObject& slot);

struct FxEntry {
  std::string_view name;  // as in kFxNames
  FxBuilder build;
};

std::span<const FxEntry> FxCollection();
// The entry of that name, or null.
const FxEntry* FindFX(std::string_view name);

}  // namespace kestrel
