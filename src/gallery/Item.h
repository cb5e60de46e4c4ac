// What an item button of the gallery needs at run time: its pictures, the ID of the FX it
// plays, its level and its state. Plain values, filled by the gallery while it builds.
#pragma once

#include <cstdint>

#include "model/Catalogue.h"
#include "platform/core/Component.h"

namespace kestrel {

class Item : public platform::ComponentOf<Item> {
 public:
  static constexpr std::string_view kTypeName = "Item";
  platform::SpriteRef buttonBG;
  platform::SpriteRef icon;
  int32_t ID = 0;
  int32_t level = 0;
  ButtonStates state = ButtonStates::Open;

  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
