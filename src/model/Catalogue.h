// The catalogue model: what the gallery shows, as authored data. Read-only at run time;
// catalogues and entries are shared by reference and never changed once loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/Assets.h"

namespace kestrel {

// The kind of a catalogue entry. Stored as a plain 32-bit integer: any value other than
// Level, Pack and Divider is an item entry (0 to 4 are the authored item values).
enum class ButtonStates : int32_t {
  Open = 1,
  Level = 5,
  Pack = 6,
  Divider = 7,
};

// "Open", "Level", "Pack", "Divider", or the number for values without a name.
std::string ButtonStatesName(ButtonStates state);
std::optional<ButtonStates> ButtonStatesFromName(std::string_view name);

struct ItemSO {
  std::string name;  // the entry's asset name
  int32_t id = 0;    // read only for items inside a pack
  platform::SpriteRef buttonBG;
  platform::SpriteRef icon;
  platform::TextureRef texture;  // carried, never read
  platform::ClipRef audio;       // carried, never read
  ButtonStates state = ButtonStates::Open;
  std::string packTitle;
  std::vector<std::shared_ptr<const ItemSO>> packItems;
};
using ItemRef = std::shared_ptr<const ItemSO>;

struct GalleryShop {
  std::string name;
  std::vector<ItemRef> shopInventory;
};
using ShopRef = std::shared_ptr<const GalleryShop>;

}  // namespace kestrel
