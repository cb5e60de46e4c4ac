#include "scenes/screens/Toasts.h"

#include "app/PopMessage.h"

namespace kestrel::scenes {

namespace {
constexpr Vector2 kToastSize{720, 112};
}  // namespace

Toasts BuildToasts(Builder& b) {
  GameObject& canvas = b.Node({.name = "ToastCanvas", .layout = Filling{}});
  canvas.AddComponent<platform::Canvas>().sortingOrder = 20;
  GameObject& toast = b.Template(
      {.name = "Toast",
       .layout = Placed{.anchor = kBottom, .size = kToastSize, .offset = {0, kSpace64}}});
  toast.AddComponent<platform::CanvasGroup>().alpha = 0;
  toast.AddComponent<ToastFade>();
  toast.AddComponent<ToastStack>().step = kToastSize.y + kSpace16;
  // The pill and its text follow the theme together: a card-coloured pill with the
  // primary ink of the same theme.
  auto& pill = toast.AddComponent<Image>();
  pill.SetSprite(b.Sprite("pill"));
  pill.raycastTarget = false;
  b.Colour(toast, pill, ThemeRole::Card);
  b.Label({.name = "Text", .parent = &toast, .layout = Filling{}});
  canvas.AddComponent<PopMessage>().popupTemplate = &toast;
  return {.canvas = canvas, .toastTemplate = toast};
}

}  // namespace kestrel::scenes
