// One record of the promotion feed: an app of the maker's that Kestrel promotes. Plain data,
// and how it is read from one element of the feed's "Items".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "promo/JsonHelper.h"

namespace kestrel {

struct AppData {
  // Absolute address of the app's icon image.
  std::string icon{};
  // What the device opens when the user picks the app (a store page or a web page).
  std::string link{};
  // The app's display name: on its buttons, and the analytics parameter "app".
  std::string name{};
  bool operator==(const AppData&) const = default;
};

// Members are matched by their exact names; others are ignored. A member that is missing
// reads as an empty text; one that is there but not a text reads as an empty text too, with
// a warning that names the record (its index, and its name when it has one) and the member.
template <>
struct JsonRecord<AppData> {
  static platform::Result<AppData> Read(std::vector<JsonMember>& members, size_t index);
};

}  // namespace kestrel
