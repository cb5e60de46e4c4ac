/*
 * Converts between the named kinds of catalogue entry and their text; any other value becomes its
 * decimal number, which the reverse lookup refuses: 3 gives "3", but "3" gives nullopt.
 */
#include "model/Catalogue.h"

namespace kestrel {

std::string ButtonStatesName(ButtonStates state) {
  switch (state) {
    case ButtonStates::Open:
      return "Open";
    case ButtonStates::Level:
      return "Level";
    case ButtonStates::Pack:
      return "Pack";
    case ButtonStates::Divider:
      return "Divider";
  }
  return std::to_string(static_cast<int32_t>(state));
}

std::optional<ButtonStates> ButtonStatesFromName(std::string_view name) {
  if (name == "Open") return ButtonStates::Open;
  if (name == "Level") return ButtonStates::Level;
  if (name == "Pack") return ButtonStates::Pack;
  if (name == "Divider") return ButtonStates::Divider;
  return std::nullopt;
}

}  // namespace kestrel
