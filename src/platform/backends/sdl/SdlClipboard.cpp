/*
 * Passes text between SDL and std::string; a failure in Get becomes an empty string, one in Set a
 * warning.
 */
#include "platform/backends/sdl/SdlClipboard.h"

#include <SDL.h>

#include "platform/core/Log.h"

namespace kestrel::platform {

std::string SdlClipboard::Get() const {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string copy(text);
  SDL_free(text);
  return copy;
}

void SdlClipboard::Set(std::string_view text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    Log::Warning("The clipboard cannot be reached without a window");
    return;
  }
  // A string_view need not end in a null, which SDL's C string needs, so a copy is passed.
  if (SDL_SetClipboardText(std::string(text).c_str()) != 0) {
    Log::Warning(std::string("The clipboard refused the text: ") + SDL_GetError());
  }
}

}  // namespace kestrel::platform
