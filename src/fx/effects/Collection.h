// The FX collection: one entry per FX of the FX screen, in its order, each with the
// function that builds what the FX shows under its slot object (a stretched, inactive child
// of the FX holder named after the FX) and the function that draws its picture for the
// gallery. A builder only adds components and children to the slot; the playback
// controller shows and hides the slot. It must never touch anything outside the slot.
//
// Every FX is one file in this folder that ends by defining its entry, and one row of the
// table in Collection.cpp. Adding one: write <Name>.cpp (its components, its builder, its
// picture drawn with the kit's Picture, and `FxEntry <Name>Entry()`), add FX(<Name>) to the
// table, and give the catalogue (assets/catalogue.json) an entry for it.
#pragma once

#include <span>
#include <string_view>

#include "fx/FxSlotContent.h"
#include "platform/core/Component.h"
#include "platform/core/GameObject.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
struct Sprite;
}  // namespace platform

using FxBuilder = void (*)(platform::Engine& engine, platform::GameObject& slot);
// Draws the FX's picture for the gallery, shown when the build has no thumbnail of it: a
// 256 x 256 sprite, opaque inside corners rounded by kFxPictureCorner (the kit's Picture.h).
using FxPictureDrawer = platform::Sprite (*)();

struct FxEntry {
  std::string_view name;  // the slot's name and the catalogue entry's
  FxBuilder build = nullptr;
  FxPictureDrawer picture = nullptr;  // none for a test's fixture
};

// Every FX of the FX screen, in its order: the button with ID n plays the n-th.
std::span<const FxEntry> FxCollection();
// The entry of that name, or null.
const FxEntry* FindFX(std::string_view name);
// The ID of the button that plays the FX of that name (its place in the table, from 1), or 0
// for a name the table does not hold.
int FxButtonId(std::string_view name);

// Builds an FX under its slot when the slot is shown, so that starting the app does not pay
// for the textures, tables and sprites of FX that may never play, and lets all of it go
// once the slot has been hidden: the slot is replaced by a new, unbuilt one (builders add
// components to the slot itself, and a component lives as long as its object). Nothing is
// kept for the next play: building an FX takes a fraction of a frame's budget, while what
// one holds (a full-screen sky, pixel buffers) would pile up as FX are played in turn.
class FxContent : public platform::ComponentOf<FxContent, FxSlotContent> {
 public:
  static constexpr std::string_view kTypeName = "FxContent";
  FxBuilder build = nullptr;
  bool built() const { return built_; }
  void Awake() override;
  // A built slot is destroyed at the end of the frame and a new one takes its place; an
  // unbuilt slot stays as it is.
  platform::GameObject& Release() override;

 private:
  bool built_ = false;  // copied, so that a copy of a built slot is not built twice
  // The slot's layout before it was built, for the slot that replaces it.
  platform::RectTransform layout_;
};

}  // namespace kestrel
