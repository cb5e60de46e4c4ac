#include "scenes/screens/LoadingScreen.h"

#include "app/Loading.h"

namespace kestrel::scenes {

LoadingScreen BuildLoadingScreen(Builder& b, GameObject& shell) {
  // Its background follows the stored theme, white until a theme has been stored; the
  // accent-coloured name reads on both.
  Image& background = b.Picture({.name = "LoadingCanvas",
                                 .parent = &shell,
                                 .layout = Filling{},
                                 .paint = kBlack,
                                 .tag = ThemeTag::Dark});
  GameObject& canvas = background.gameObject();
  Image& icon = b.Picture({.name = "Icon",
                           .parent = &canvas,
                           .layout = Placed{.size = {240, 240}, .offset = {0, 160}}});
  Text& title = b.Label({.name = "Title",
                         .parent = &canvas,
                         .layout = Placed{.size = {900, 96}, .offset = {0, -kSpace24}},
                         .size = kTitle,
                         .weight = Weight::Bold,
                         .paint = kKestrelOrange});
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
