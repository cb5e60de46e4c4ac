#include "platform/backends/sdl/WindowInput.h"

#include <SDL.h>

#include <string_view>

#include "platform/core/Engine.h"

namespace kestrel::platform {

void WindowInput::Poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          exposed_ = true;
        }
        break;
      // With a logical size set, SDL reports mouse positions in logical pixels; touches
      // arrive as mouse events too.
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          pointer_.Down({static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
        }
        break;
      case SDL_MOUSEMOTION:
        pointer_.Move({static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
          pointer_.Up({static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
        }
        break;
      case SDL_MOUSEWHEEL: {
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        float logicalX = 0;
        float logicalY = 0;
        SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(event.wheel.windowID));
        if (renderer) {
          SDL_RenderWindowToLogical(renderer, x, y, &logicalX, &logicalY);
        }
        pointer_.Wheel({logicalX, logicalY}, event.wheel.preciseY);
        break;
      }
      case SDL_KEYDOWN:
        if (event.key.repeat) break;
        if (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK) {
          engine_.input().PressKey(Key::Escape);
        } else if (event.key.keysym.sym == SDLK_a) {
          engine_.input().PressKey(Key::A);
        }
        break;
      default:
        break;
    }
  }
}

bool WindowInput::TakeExposed() {
  const bool exposed = exposed_;
  exposed_ = false;
  return exposed;
}

bool CanOpenWindow() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Without a display SDL falls back to drivers that draw nowhere a person can see.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const bool visible = driver != "offscreen" && driver != "dummy" && driver != "evdev" &&
                       SDL_GetNumVideoDisplays() > 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return visible;
}

}  // namespace kestrel::platform
