// One gallery screen: turns a catalogue into headings, sections of item buttons and a
// closing promotion panel under its scroll content, and hands a tapped button's ID to the
// FX playback controller. It never changes catalogue data.
#pragma once

#include <cstdint>
#include <vector>

#include "model/Catalogue.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

class Gallery : public platform::ComponentOf<Gallery> {
 public:
  static constexpr std::string_view kTypeName = "Gallery";

  // Button template layout: on the object an Image (background), a Button and an Item;
  // child 0 holds the icon on its own child 0; child 1 is the number label; children 2 to
  // 5 are overlays that an open item keeps hidden.
  platform::ObjectRef buttonTemplate;
  platform::ObjectRef sectionTemplate;
  // Carries a Text on its own object.
  platform::ObjectRef dividerTemplate;
  platform::ObjectRef contentPanel;
  platform::ObjectRef crossPromoPanelTemplate;
  ShopRef shop;
  platform::ObjectRef newSection;
  platform::ObjectRef newDivider;
  platform::ObjectRef newCrossPromoSpace;
  int32_t shopID = 0;
  // Buttons built from top-level item entries, in build order.
  std::vector<platform::ObjectRef> bts;

  void Awake() override;
  void Start() override;

  platform::Routine ClearGallery();
  void Clear();
  void PopulateGallery();
  void CheckButtonState(platform::GameObject& bt);
  void HandleClick(platform::GameObject& bt);
  platform::GameObject* GetButtonByID(int32_t id) const;
  void CloseGallery();
  void VibrationHelper();

  void Fields(platform::FieldVisitor& v) override;

 private:
  platform::GameObject* CloneUnder(const platform::ObjectRef& original,
                                   platform::GameObject& parent);
  platform::GameObject* NewItemButton(const ItemSO& entry, int32_t id);
};

}  // namespace kestrel
