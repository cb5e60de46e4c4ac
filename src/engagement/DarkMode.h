// The theme switcher: dark or light. Recolours the active objects tagged "dark" (and the
// rating page's, which it opens for the purpose), tells every ThemeColour the theme it
// painted, sets the theme button to offer the other theme, and stores the choice under
// "DARK". Reports nothing.
#pragma once

#include <vector>

#include "engagement/ThemeRequests.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/services/Assets.h"

namespace kestrel {

namespace platform {
class Graphic;
class Image;
class Text;
}  // namespace platform

enum class Theme { Dark, Light };

class DarkMode : public platform::ComponentOf<DarkMode>, public ThemeRequests {
 public:
  static constexpr std::string_view kTypeName = "DarkMode";
  static inline DarkMode* Instance = nullptr;

  std::vector<platform::ObjectRef> objects;
  platform::Color darkGrey;
  platform::Color kestrelBG;
  platform::Color BG2;
  bool dark = true;
  platform::ObjectRef gameSettings;
  platform::ObjectRef rateUs;
  platform::Ref<platform::Image> buttonCircle;
  platform::Ref<platform::Image> buttonIcon;
  platform::SpriteRef lightIcon;
  platform::SpriteRef darkIcon;
  platform::Color darkColor;
  platform::Color lightColor;
  platform::Ref<platform::Text> ButtonText;

  void Awake() override;
  void OnDestroy() override;

  void DarkModeButton();
  void SetLastMode() override;
  void ChangeToDark();
  void ChangeToLight();
  void ActivatePages();
  void DeactivatePages();
  void ChangeIcon();

  // The theme most recently painted; dark until the first application.
  Theme applied() const { return applied_; }

  void Fields(platform::FieldVisitor& v) override;

 private:
  // Finds the tagged objects and gives each its colour.
  template <class Colour>
  void Recolour(Colour colourOf);
  // Remembers the theme just painted and gives it to every ThemeColour.
  void Painted(Theme theme);
  Theme applied_ = Theme::Dark;
};

// Gives its object's graphic one colour in the dark theme and another in the light one,
// wherever the object is: from the moment it is first active, it takes the theme the
// switcher painted last, and it takes every theme the switcher paints after that, shown or
// hidden. The "dark" tag reaches only the objects that are active while the switcher paints.
class ThemeColour : public platform::ComponentOf<ThemeColour> {
 public:
  static constexpr std::string_view kTypeName = "ThemeColour";
  platform::Color onDark;
  platform::Color onLight;
  void Awake() override;
  // Gives the graphic its colour in `theme`.
  void Show(Theme theme);
  void Fields(platform::FieldVisitor& v) override;

 private:
  platform::Ref<platform::Graphic> graphic_;
};

}  // namespace kestrel
