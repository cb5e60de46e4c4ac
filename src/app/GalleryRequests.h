// What the FX screen asks of the gallery manager: show or hide the gallery and the settings
// button over it. Callers go through the shared instance and skip their request while none
// exists.
#pragma once

#include <cstdint>

namespace kestrel {

class GalleryRequests {
 public:
  // The shared gallery manager, or null while there is none.
  static inline GalleryRequests* instance = nullptr;

  virtual ~GalleryRequests() = default;
  virtual void EnableGallery(int32_t g) = 0;
  virtual void DisableGallery() = 0;
  virtual void ShowSettingsButton(bool shown) = 0;
};

}  // namespace kestrel
