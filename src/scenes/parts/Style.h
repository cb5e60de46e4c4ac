// The look of every screen, written down once: the palette of both themes, the theme role
// that decides how a graphic follows the theme, the type scale and the spacing scale.
// Screens take their colours and sizes from here and never spell out a colour of their own;
// nothing here builds objects.
#pragma once

#include "platform/core/Math.h"
#include "platform/ui/Layout.h"

namespace kestrel::scenes {

using platform::Color;

// --- Palette ---------------------------------------------------------------------------

inline constexpr Color kBlack = Color::Black();
inline constexpr Color kWhite = Color::White();
// Cards and buttons in the dark theme (the theme switcher's `darkGrey`), and the circle of
// the theme button while the light theme is on (`darkColor`).
inline constexpr Color kDarkGrey = Color::FromBytes(0x24, 0x26, 0x2D);
// The kestrel orange: the accent of both themes and the light theme's top bar (`kestrelBG`).
inline constexpr Color kKestrelOrange = Color::FromBytes(0xF0, 0x7A, 0x32);
// The light theme's second background (`BG2`), and the circle of the theme button while the
// dark theme is on (`lightColor`).
inline constexpr Color kPaleGrey = Color::FromBytes(0xF2, 0xF3, 0xF5);
inline constexpr Color kInkOnDark = Color::FromBytes(0xF5, 0xF6, 0xF8);
inline constexpr Color kQuietInkOnDark = Color::FromBytes(0xA3, 0xA7, 0xB1);
inline constexpr Color kInkOnLight = Color::FromBytes(0x16, 0x18, 0x1D);
inline constexpr Color kQuietInkOnLight = Color::FromBytes(0x5B, 0x60, 0x6C);
inline constexpr Color kRedDot = Color::FromBytes(0xFF, 0x3B, 0x30);
// Labels on the accent, in both themes: light ink on the orange reads at 2.6:1 only, this
// dark one at 6.4:1.
inline constexpr Color kInkOnAccent = kInkOnLight;
// The orange deepened for a title that must read on white as on black (3.6:1 and 5.9:1):
// the loading screen's name, on the background the loading screen chose.
inline constexpr Color kDeepOrange = Color::FromBytes(0xD9, 0x66, 0x1F);

// The tile that stands for a promoted app's icon until it arrives, and for a promotion
// button until the panel builds them: a grey that shows on the cards of both themes.
inline constexpr Color kPlaceholderTile = {0.55f, 0.57f, 0.62f, 0.3f};

// Layers that dim what lies beneath them, the same in both themes.
inline constexpr Color kScrim = {0, 0, 0, 0.7f};
inline constexpr Color kDim = {0, 0, 0, 0.55f};
// The countdown's pill over a playing FX: its large numerals read at 3:1 even over white.
inline constexpr Color kPillOverFx = {0, 0, 0, 0.45f};
// Under the option captions over a playing FX: light body text reads at 5:1 even over white.
inline constexpr Color kBackingOverFx = {0, 0, 0, 0.6f};
inline constexpr Color kCaptionShadow = Color::FromBytes(0x00, 0x00, 0x00, 0xB0);
inline constexpr Color kClear = {0, 0, 0, 0};

// --- Theme roles -----------------------------------------------------------------------

// How a graphic follows the theme. Each role has one colour in the dark theme and one in
// the light theme; a graphic without a role keeps its colour in both (on a scrim, on the
// accent, over an FX).
enum class ThemeRole {
  // Text and icons.
  Primary,
  Secondary,
  // Cards and buttons: what the theme switcher paints its tagged buttons.
  Card,
  // Second backgrounds (the gallery's "BG2", the settings sheet).
  SecondBackground,
  // The gallery's top bar ("TopBGkestrel").
  TopBar,
  // The ink of the theme button, which offers the other theme: dark on its light circle
  // while the dark theme is on, light on its dark circle while the light theme is on.
  OtherThemeInk,
  // Text that warns (an input field at its character limit): a red that reads at 4.5:1 on
  // the cards of each theme.
  Warning,
};

struct ThemeColours {
  Color dark;
  Color light;
};

constexpr ThemeColours ColoursOf(ThemeRole role) {
  switch (role) {
    case ThemeRole::Primary:
      return {kInkOnDark, kInkOnLight};
    case ThemeRole::Secondary:
      return {kQuietInkOnDark, kQuietInkOnLight};
    case ThemeRole::Card:
      return {kDarkGrey, kWhite};
    case ThemeRole::SecondBackground:
      return {kBlack, kPaleGrey};
    case ThemeRole::TopBar:
      return {kBlack, kKestrelOrange};
    case ThemeRole::OtherThemeInk:
      return {kDarkGrey, kInkOnDark};
    case ThemeRole::Warning:
      return {Color::FromBytes(0xFF, 0x6B, 0x61), Color::FromBytes(0xC4, 0x27, 0x1D)};
  }
  return {kInkOnDark, kInkOnLight};
}

// A graphic's colour: fixed, or following the theme by its role (built in the dark theme's
// colour, which the app opens in).
class Paint {
 public:
  constexpr Paint(Color fixed) : colour_(fixed) {}  // NOLINT: a colour reads as a paint
  constexpr Paint(ThemeRole role)                   // NOLINT: so does a role
      : colour_(ColoursOf(role).dark), role_(role), themed_(true) {}

  constexpr Color colour() const { return colour_; }
  constexpr bool themed() const { return themed_; }
  constexpr ThemeRole role() const { return role_; }

 private:
  Color colour_;
  ThemeRole role_ = ThemeRole::Primary;
  bool themed_ = false;
};

// --- Type scale (DejaVu Sans, px) --------------------------------------------------------

inline constexpr int kTitle = 64;
inline constexpr int kHeading = 44;
inline constexpr int kBody = 36;
inline constexpr int kCaption = 28;

// --- Spacing and sizes (logical px of the 1080 x 1920 portrait screen) --------------------

inline constexpr float kSpace8 = 8;
inline constexpr float kSpace16 = 16;
inline constexpr float kSpace24 = 24;
inline constexpr float kSpace40 = 40;
inline constexpr float kSpace64 = 64;
inline constexpr float kMargin = kSpace40;
inline constexpr float kScreenWidth = platform::kLogicalScreen.x;
inline constexpr float kTopBar = 176;
// The corner radius of the "card" sprite, which pictures filling a card take too.
inline constexpr float kCardCorner = 36;
// The side of the FX picture across the top of a gallery card.
inline constexpr float kGalleryPictureSide = 300;
// A promotion button: the app's icon with rounded corners, its name below in at most two
// caption lines (one line of DejaVu Sans at 28 px is 33 px), the whole card the target.
inline constexpr float kPromoIconSide = 160;
inline constexpr float kPromoIconCorner = 36;
inline constexpr float kCaptionLine = 33;
inline constexpr platform::Vector2 kPromoButtonSize{220, 272};
// The smallest touch target, each way.
inline constexpr float kTouch = 120;
// The FX screen's row of option buttons, along the bottom edge: the end panel's
// more-games card (a screen of the launch scene) sits above it.
inline constexpr float kOptionRowBottom = 96;
inline constexpr float kOptionRowHeight = 240;
inline constexpr float kOptionRowTop = kOptionRowBottom + kOptionRowHeight;
// The end panel's more-games card, 40 px above the option row: a header row with "See
// all", and a row of promotion buttons.
inline constexpr float kMoreGamesCardBottom = kOptionRowTop + kSpace40;
inline constexpr float kMoreGamesCardHeight = 32 + 100 + kSpace16 + kPromoButtonSize.y + 24;
inline constexpr float kMoreGamesCardTop = kMoreGamesCardBottom + kMoreGamesCardHeight;

}  // namespace kestrel::scenes
