// What the rest of the app asks of the theme switcher. Callers go through the shared
// instance and skip their request while none exists.
#pragma once

namespace kestrel {

class ThemeRequests {
 public:
  // The shared theme switcher, or null while there is none.
  static inline ThemeRequests* instance = nullptr;

  virtual ~ThemeRequests() = default;
  // Re-colours the themed objects after new ones were built.
  virtual void SetLastMode() = 0;
};

}  // namespace kestrel
