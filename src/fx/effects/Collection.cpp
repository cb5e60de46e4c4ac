#include "fx/effects/Collection.h"

#include <algorithm>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace kestrel {

// The FX screen's FX, in order: the button with ID n plays the n-th. Each row names the
// entry that the FX's own file defines: FX(LavaLamp) is `FxEntry LavaLampEntry()` at the
// end of LavaLamp.cpp. A new FX is one more row, above the end of the table.
#define KESTREL_FX_TABLE(FX) \
  FX(Plasma)                 \
  FX(Starfield)              \
  FX(Tunnel)                 \
  FX(Kaleidoscope)           \
  FX(LavaLamp)               \
  FX(RainOnGlass)            \
  FX(Fireworks)              \
  FX(Aurora)                 \
  FX(Spiral)                 \
  FX(Ripples)                \
  FX(Bubbles)                \
  FX(WaveStrip)              \
  FX(Metaballs)              \
  FX(Vortex)                 \
  FX(Confetti)               \
  FX(Nebula)                 \
  /* the end of the table */

#define KESTREL_FX_DECLARATION(Name) FxEntry Name##Entry();
KESTREL_FX_TABLE(KESTREL_FX_DECLARATION)
#undef KESTREL_FX_DECLARATION

namespace {

const std::vector<FxEntry>& Table() {
#define KESTREL_FX_ROW(Name) Name##Entry(),
  static const std::vector<FxEntry> table{KESTREL_FX_TABLE(KESTREL_FX_ROW)};
#undef KESTREL_FX_ROW
  return table;
}

}  // namespace

std::span<const FxEntry> FxCollection() {
  return Table();
}

void FxContent::Awake() {
  if (built_ || !build) return;
  built_ = true;
  layout_ = gameObject().rect();
  build(engine(), gameObject());
}

platform::GameObject& FxContent::Release() {
  platform::GameObject& slot = gameObject();
  if (!built_) return slot;
  platform::Engine& e = engine();
  platform::GameObject* holder = slot.parent();
  platform::GameObject& fresh = e.CreateObject(slot.name, holder);
  fresh.SetActive(false);  // before its content, which would build at once on a shown slot
  fresh.tag = slot.tag;
  fresh.EditRect() = layout_;
  fresh.AddComponent<FxContent>().build = build;
  if (holder) {
    // The slots after this one move behind the new one: once the old slot has gone, every
    // FX is where it was among the holder's children.
    std::vector<platform::GameObject*> after;
    for (size_t i = slot.SiblingIndex() + 1; i < holder->childCount(); ++i) {
      if (holder->GetChild(i) != &fresh) after.push_back(holder->GetChild(i));
    }
    for (platform::GameObject* o : after) o->SetParent(holder);
  }
  e.Destroy(slot);
  return fresh;
}

const FxEntry* FindFX(std::string_view name) {
  const std::vector<FxEntry>& table = Table();
  const auto it = std::ranges::find(table, name, &FxEntry::name);
  return it == table.end() ? nullptr : &*it;
}

int FxButtonId(std::string_view name) {
  const FxEntry* entry = FindFX(name);
  return entry ? static_cast<int>(entry - Table().data()) + 1 : 0;
}

}  // namespace kestrel
