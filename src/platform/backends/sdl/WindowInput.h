// Reads the window's events in the input phase: mouse and touch become pointer presses,
// drags and wheel turns; Escape, A and the Android back key become the back keys; closing
// the window asks the app to quit. The only other file besides the renderer's that talks
// to SDL.
#pragma once

#include "platform/ui/Pointer.h"

namespace kestrel::platform {

class Engine;

class WindowInput {
 public:
  WindowInput(Engine& engine, PointerInput& pointer) : engine_(engine), pointer_(pointer) {}
  // Handles every waiting event. Call it as an input source of the engine.
  void Poll();
  bool quitRequested() const { return quit_; }
  // True when the window was uncovered or resized and must be drawn again.
  bool TakeExposed();

 private:
  Engine& engine_;
  PointerInput& pointer_;
  bool quit_ = false;
  bool exposed_ = false;
};

// Whether a window can be opened here (a display is reachable).
bool CanOpenWindow();

}  // namespace kestrel::platform
