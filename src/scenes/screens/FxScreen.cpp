#include "scenes/screens/FxScreen.h"

#include <string>

#include "fx/APPManager.h"
#include "fx/FxPlayback.h"
#include "fx/effects/Collection.h"
#include "platform/ui/Layout.h"
#include "scenes/parts/ScreenParts.h"

namespace kestrel::scenes {

namespace {

// The FX, one inactive slot each, built when first shown, under the holder whose playback
// settings they read.
GameObject& BuildFxSlots(Builder& b, GameObject& screen, APPManager& player) {
  GameObject& holder = b.Node({.name = "FX", .parent = &screen, .layout = Filling{}});
  player.playback = &holder.AddComponent<FxPlayback>();
  for (const FxEntry& entry : FxCollection()) {
    GameObject& slot =
        b.Node({.name = std::string(entry.name), .parent = &holder, .layout = Filling{}});
    slot.AddComponent<FxContent>().build = entry.build;
    slot.SetActive(false);
    player.fx.emplace_back(&slot);
  }
  return holder;
}

// What was chosen and how to start it, over a scrim.
GameObject& BuildTutorial(Builder& b, GameObject& screen, APPManager& player) {
  GameObject& tutorial =
      b.Picture({.name = "Tutorial", .parent = &screen, .layout = Filling{}, .paint = kScrim})
          .gameObject();
  Image& picture = b.Picture({.name = "Picture",
                              .parent = &tutorial,
                              .layout = Placed{.size = {360, 360}, .offset = {0, 380}}});
  Text& title = b.Label({.name = "Title",
                         .parent = &tutorial,
                         .layout = Placed{.size = {1000, 96}, .offset = {0, 120}},
                         .size = kTitle,
                         .weight = Weight::Bold,
                         .paint = kInkOnDark});
  b.Label({.name = "Hint",
           .parent = &tutorial,
           .layout = Placed{.size = {1000, 56}, .offset = {0, 32}},
           .text = "Tap Start, then sit back and watch.",
           .paint = kQuietInkOnDark});
  Button& start = b.PillButton({.name = "StartButton",
                                .parent = &tutorial,
                                .at = {.size = {520, 144}, .offset = {0, -120}},
                                .text = "Start"});
  start.onClick.Bind(player, &APPManager::StartFX);
  // On the FX screen, which is active from the start, so that it takes the request slot
  // before the first choice; the tutorial wakes only when first shown.
  auto& chosen = screen.AddComponent<ChosenFX>();
  chosen.player = &player;
  chosen.title = &title;
  chosen.picture = &picture;
  tutorial.SetActive(false);
  return tutorial;
}

struct Playing {
  GameObject& playing;
  Text& number;
};

// While an FX plays: a red dot top-left and the countdown top-right, shown and hidden
// together as the controller's red dot.
Playing BuildPlaying(Builder& b, GameObject& screen, APPManager& player) {
  GameObject& playing = b.Node({.name = "RedDot", .parent = &screen, .layout = Filling{}});
  Image& dot = b.Picture(
      {.name = "Dot",
       .parent = &playing,
       .layout =
           Placed{.anchor = kTopLeft, .size = {36, 36}, .offset = {kMargin + 12, -(kMargin + 42)}},
       .sprite = "circle",
       .paint = kRedDot,
       .taps = Taps::PassThrough});
  dot.gameObject().AddComponent<Pulse>();
  Button& countdown = b.Control(
      {.name = "Countdown",
       .parent = &playing,
       .layout = Placed{.anchor = kTopRight, .size = {240, 120}, .offset = {-kMargin, -kMargin}},
       .sprite = "pill",
       .paint = kPillOverFx});
  countdown.onClick.Bind(player, &APPManager::ExitFX);
  Text& number = b.Label({.name = "Number",
                          .parent = &countdown.gameObject(),
                          .layout = Filling{},
                          .text = "30",
                          .size = kTitle,
                          .weight = Weight::Bold,
                          .paint = kInkOnDark});
  playing.SetActive(false);
  return {.playing = playing, .number = number};
}

struct OptionDef {
  const char* name;
  const char* icon;
  const char* value;
  const char* caption;
  void (APPManager::*action)();
};

// A round option control showing its value, with its caption below.
Text& OptionButton(Builder& b, GameObject& row, APPManager& player, const OptionDef& def) {
  GameObject& cell =
      b.Node({.name = std::string(def.name) + "Cell", .parent = &row, .layout = Sized{{180, 220}}});
  Button& button = b.Control({.name = def.name,
                              .parent = &cell,
                              .layout = Placed{.anchor = kTop, .size = {140, 140}},
                              .sprite = "circle",
                              .paint = ThemeRole::Card,
                              .tag = ThemeTag::Dark});
  button.onClick.Bind(player, def.action);
  b.Picture({.name = "Icon",
             .parent = &button.gameObject(),
             .layout = Placed{.anchor = kTop, .size = {40, 40}, .offset = {0, -kSpace16}},
             .sprite = def.icon,
             .paint = ThemeRole::Secondary,
             .taps = Taps::PassThrough});
  Text& value = b.Label({.name = "Value",
                         .parent = &button.gameObject(),
                         .layout = Placed{.size = {140, 56}, .offset = {0, -14}},
                         .text = def.value,
                         .weight = Weight::Bold});
  // The caption lies over the FX while it plays: light text on a dark pill reads over the
  // brightest FX as well as over the tutorial's scrim; the soft shadow sets it off.
  b.Picture({.name = "CaptionBacking",
             .parent = &cell,
             .layout = Placed{.anchor = kBottom, .size = {164, 48}},
             .sprite = "pill",
             .paint = kBackingOverFx,
             .taps = Taps::PassThrough});
  b.Label({.name = "CaptionShadow",
           .parent = &cell,
           .layout = Placed{.anchor = kBottom, .size = {180, 48}, .offset = {2, -2}},
           .text = def.caption,
           .size = kCaption,
           .paint = kCaptionShadow});
  b.Label({.name = "Caption",
           .parent = &cell,
           .layout = Placed{.anchor = kBottom, .size = {180, 48}},
           .text = def.caption,
           .size = kCaption,
           .paint = kInkOnDark});
  return value;
}

// The options, over the tutorial and the FX alike: a change applies at once.
GameObject& BuildOptions(Builder& b, GameObject& screen, APPManager& player) {
  GameObject& options = b.Node({.name = "OptionButtons",
                                .parent = &screen,
                                .layout = Placed{.anchor = kBottom,
                                                 .size = {kScreenWidth, kOptionRowHeight},
                                                 .offset = {0, kOptionRowBottom}}});
  options.AddComponent<platform::CanvasGroup>();
  options.AddComponent<platform::HorizontalLayoutGroup>().spacing = kSpace64;
  player.speedNum = &OptionButton(b, options, player,
                                  {.name = "SpeedButton",
                                   .icon = "icon_speed",
                                   .value = "5",
                                   .caption = "Speed",
                                   .action = &APPManager::SetSpeed});
  player.timeNum = &OptionButton(b, options, player,
                                 {.name = "TimeButton",
                                  .icon = "icon_timer",
                                  .value = "30",
                                  .caption = "Seconds",
                                  .action = &APPManager::SetTime});
  player.musicNum = &OptionButton(b, options, player,
                                  {.name = "MusicButton",
                                   .icon = "icon_music",
                                   .value = "1",
                                   .caption = "Music",
                                   .action = &APPManager::ChooseMusic});
  return options;
}

// The end panel (returned by its Rate us, the panel its parent). Children 0 and 1 are the
// controls revealed four seconds after the end.
// From the bottom up, clear of the option row: the more-games card (a launch-scene screen)
// 40 px above the row, Rate us 40 px above the card, Back 24 px above that and the card
// "Finished" 64 px above Back.
Button& BuildEndPanel(Builder& b, GameObject& screen, APPManager& player) {
  // Heights of the controls and the card, and where their middles sit above the screen's.
  constexpr float kRateHeight = 128, kBackHeight = 144, kCardHeight = 360;
  constexpr float kScreenMiddle = platform::kLogicalScreen.y / 2;
  constexpr float kRateMiddle = kMoreGamesCardTop + kSpace40 + kRateHeight / 2 - kScreenMiddle;
  constexpr float kBackMiddle = kRateMiddle + kRateHeight / 2 + kSpace24 + kBackHeight / 2;
  constexpr float kCardMiddle = kBackMiddle + kBackHeight / 2 + kSpace64 + kCardHeight / 2;
  GameObject& lookaround =
      b.Picture({.name = "Lookaround", .parent = &screen, .layout = Filling{}, .paint = kScrim})
          .gameObject();
  Button& back = b.PillButton({.name = "BackButton",
                               .parent = &lookaround,
                               .at = {.size = {640, kBackHeight}, .offset = {0, kBackMiddle}},
                               .text = "Back to gallery"});
  Button& rateUs = b.PillButton({.name = "RateButton",
                                 .parent = &lookaround,
                                 .at = {.size = {640, kRateHeight}, .offset = {0, kRateMiddle}},
                                 .text = "Rate us",
                                 .fill = ThemeRole::Card,
                                 .ink = ThemeRole::Primary,
                                 .tag = ThemeTag::Dark});
  GameObject& card = b.Card({.name = "Card",
                             .parent = &lookaround,
                             .layout = Placed{.size = {kScreenWidth - 2 * kMargin, kCardHeight},
                                              .offset = {0, kCardMiddle}}})
                         .gameObject();
  b.Label({.name = "Title",
           .parent = &card,
           .layout = Placed{.size = {900, 96}, .offset = {0, 40}},
           .text = "Finished",
           .size = kTitle,
           .weight = Weight::Bold});
  b.Label({.name = "Hint",
           .parent = &card,
           .layout = Placed{.size = {900, 56}, .offset = {0, -56}},
           .text = "Pick another one, or watch this again.",
           .paint = ThemeRole::Secondary});
  back.onClick.Bind(player, &APPManager::GoMenu);
  rateUs.onClick.Bind(player, &APPManager::RateUs);
  // The controller leaves the end panel up; its controls put it away for the next FX.
  for (Button* control : {&back, &rateUs}) {
    control->gameObject().SetActive(false);
    control->onClick.BindSetActive(back.gameObject(), false);
    control->onClick.BindSetActive(rateUs.gameObject(), false);
    control->onClick.BindSetActive(lookaround, false);
  }
  lookaround.SetActive(false);
  return rateUs;
}

}  // namespace

FxScreen BuildFxScreen(Builder& b, GameObject& canvas) {
  GameObject& screen =
      b.Picture({.name = "FXScreen", .parent = &canvas, .layout = Filling{}, .paint = kBlack})
          .gameObject();
  auto& player = screen.AddComponent<APPManager>();
  GameObject& fx = BuildFxSlots(b, screen, player);
  GameObject& tutorial = BuildTutorial(b, screen, player);
  const Playing playing = BuildPlaying(b, screen, player);
  GameObject& options = BuildOptions(b, screen, player);
  Button& rateUs = BuildEndPanel(b, screen, player);
  GameObject& lookaround = *rateUs.gameObject().parent();

  player.tutorial = &tutorial;
  player.reddot = &playing.playing;
  player.lookaround = &lookaround;
  player.optionButtons = &options;
  player.number = &playing.number;
  return {.screen = screen,
          .player = player,
          .fx = fx,
          .tutorial = tutorial,
          .lookaround = lookaround,
          .rateUs = rateUs};
}

}  // namespace kestrel::scenes
