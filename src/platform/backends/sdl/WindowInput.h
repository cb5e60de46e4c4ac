// Reads the window's events in the input phase: mouse and touch become pointer presses,
// drags and wheel turns; typed text, an input method's composition, the editing keys and
// Ctrl+V (the clipboard) go to the focused input field; Escape, A (while no field has
// focus) and the Android back key become the back keys; closing
// the window asks the app to quit. The only other file besides the renderer's that talks
// to SDL.
#pragma once

#include "platform/ui/Pointer.h"

struct SDL_KeyboardEvent;

namespace kestrel::platform {

class Engine;

class WindowInput {
 public:
  WindowInput(Engine& engine, PointerInput& pointer);
  ~WindowInput();
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;
  // Handles every waiting event. Call it as an input source of the engine.
  void Poll();
  bool quitRequested() const { return quit_; }
  // True when the window was uncovered or resized and must be drawn again.
  bool TakeExposed();

 private:
  // A key for the focused field (an editing key, Ctrl+V, or a letter): true when taken.
  bool Edit(const SDL_KeyboardEvent& key);
  Engine& engine_;
  PointerInput& pointer_;
  bool quit_ = false;
  bool exposed_ = false;
};

// Whether a window can be opened here (a display is reachable).
bool CanOpenWindow();

}  // namespace kestrel::platform
