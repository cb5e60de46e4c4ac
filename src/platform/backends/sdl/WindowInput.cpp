#include "platform/backends/sdl/WindowInput.h"

#include <SDL.h>

#include <optional>
#include <string_view>

#include "platform/core/Engine.h"
#include "platform/services/Clipboard.h"
#include "platform/ui/InputField.h"

namespace kestrel::platform {

namespace {

std::optional<EditKey> EditKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_BACKSPACE:
      return EditKey::Backspace;
    case SDLK_DELETE:
      return EditKey::Delete;
    case SDLK_LEFT:
      return EditKey::Left;
    case SDLK_RIGHT:
      return EditKey::Right;
    case SDLK_HOME:
      return EditKey::Home;
    case SDLK_END:
      return EditKey::End;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return EditKey::Enter;
    default:
      return std::nullopt;
  }
}

// Typing reaches the focused field only: SDL's text input (and an input method's window)
// is on while a field has focus and off otherwise.
void SwitchTextInput(bool on, const Rect& area) {
  if (on) {
    SDL_Rect where{static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.width),
                   static_cast<int>(area.height)};
    SDL_SetTextInputRect(&where);
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

}  // namespace

WindowInput::WindowInput(Engine& engine, PointerInput& pointer)
    : engine_(engine), pointer_(pointer) {
  // SDL starts with text input on; it stays off until a field takes focus.
  SDL_StopTextInput();
  InputField::SetTextInputSwitch(SwitchTextInput);
}

WindowInput::~WindowInput() {
  InputField::SetTextInputSwitch({});
}

bool WindowInput::Edit(const SDL_KeyboardEvent& key) {
  InputField* field = InputField::Focused();
  if (!field) return false;
  if (key.keysym.sym == SDLK_v && (key.keysym.mod & KMOD_CTRL) != 0) {
    field->Insert(engine_.clipboard().Get());
    return true;
  }
  if (const std::optional<EditKey> edit = EditKeyOf(key.keysym.sym)) {
    field->Press(*edit);
    return true;
  }
  // Letters are text while a field has focus: A is not the back key then.
  return key.keysym.sym != SDLK_ESCAPE && key.keysym.sym != SDLK_AC_BACK;
}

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
      case SDL_TEXTINPUT:
        if (InputField* field = InputField::Focused()) field->Insert(event.text.text);
        break;
      case SDL_TEXTEDITING:
        if (InputField* field = InputField::Focused()) field->SetComposition(event.edit.text);
        break;
      case SDL_KEYDOWN:
        // Editing keys repeat while held; the back keys do not.
        if (Edit(event.key)) break;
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
