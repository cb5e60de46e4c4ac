#include "scenes/screens/Toasts.h"

#include "app/PopMessage.h"

namespace kestrel::scenes {

Toasts BuildToasts(Builder& b) {
  GameObject& canvas = b.Node({.name = "ToastCanvas", .layout = Filling{}});
  canvas.AddComponent<platform::Canvas>().sortingOrder = 20;
  GameObject& toast = b.Template(
      {.name = "Toast",
       .layout = Placed{.anchor = kBottom, .size = {720, 112}, .offset = {0, kSpace64}}});
  toast.AddComponent<platform::CanvasGroup>().alpha = 0;
  toast.AddComponent<ToastFade>();
  auto& pill = toast.AddComponent<Image>();
  pill.SetSprite(b.Sprite("pill"));
  pill.SetColor(kDarkGrey);
  pill.raycastTarget = false;
  b.Label({.name = "Text", .parent = &toast, .layout = Filling{}});
  canvas.AddComponent<PopMessage>().popupTemplate = &toast;
  return {.canvas = canvas, .toastTemplate = toast};
}

}  // namespace kestrel::scenes
