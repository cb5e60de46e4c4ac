#include "scenes/screens/LoadingScreen.h"

#include "app/Loading.h"

namespace kestrel::scenes {

LoadingScreen BuildLoadingScreen(Builder& b, GameObject& shell) {
  // The loading screen chooses its background once, when it starts: black when the dark
  // theme is stored, else white (as on a first launch, before any theme is stored). It is
  // not tagged, so that the theme switcher, which comes up meanwhile, leaves it as it is;
  // its name reads on both.
  Image& background =
      b.Picture({.name = "LoadingCanvas", .parent = &shell, .layout = Filling{}, .paint = kWhite});
  GameObject& canvas = background.gameObject();
  Image& icon = b.Picture({.name = "Icon",
                           .parent = &canvas,
                           .layout = Placed{.size = {240, 240}, .offset = {0, 160}}});
  Text& title = b.Label({.name = "Title",
                         .parent = &canvas,
                         .layout = Placed{.size = {900, 96}, .offset = {0, -kSpace24}},
                         .size = kTitle,
                         .weight = Weight::Bold,
                         .paint = kDeepOrange});
  Image& track = b.Picture({.name = "Slider",
                            .parent = &canvas,
                            .layout = Placed{.size = {600, 8}, .offset = {0, -140}},
                            .sprite = "slider_track",
                            .paint = kDarkGrey,
                            .taps = Taps::PassThrough});
  Image& fill = b.Picture({.name = "Fill",
                           .parent = &track.gameObject(),
                           .sprite = "slider_track",
                           .paint = kKestrelOrange});
  auto& progress = track.gameObject().AddComponent<platform::Slider>();
  progress.fillRect = &fill.gameObject();
  progress.maxValue = 6;
  progress.SetValue(0);

  auto& screen = canvas.AddComponent<Loading>();
  screen.slide = &progress;
  screen.title = &title;
  screen.icon = &icon.gameObject();
  screen.bgColor = kWhite;
  screen.bg = &background;
  canvas.SetActive(false);
  return {.canvas = canvas};
}

}  // namespace kestrel::scenes
