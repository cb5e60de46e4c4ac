// What the gallery asks of the FX playback controller: the FX of a tapped button. Callers
// go through the shared instance and skip their request while none exists.
#pragma once

#include <cstdint>

namespace kestrel {

class PlayerRequests {
 public:
  // The shared playback controller, or null while there is none.
  static inline PlayerRequests* instance = nullptr;

  virtual ~PlayerRequests() = default;
  // Chooses the FX of the button with that ID and shows its tutorial.
  virtual void SetButton(int32_t id) = 0;
};

}  // namespace kestrel
