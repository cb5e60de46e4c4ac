// The window's clipboard through SDL: the system clipboard of the desktop session. It needs
// SDL's video subsystem, which the window's renderer starts; before that (or without a
// display) it reads as empty and setting it logs one warning.
#pragma once

#include "platform/services/Clipboard.h"

namespace kestrel::platform {

class SdlClipboard final : public Clipboard {
 public:
  std::string Get() const override;
  void Set(std::string_view text) override;
};

}  // namespace kestrel::platform
