// The theme switcher: dark or light. Recolours the active objects tagged "dark" (and the
// rating page's, which it opens for the purpose), sets the theme button to offer the other
// theme, and stores the choice under "DARK". Reports nothing.
#pragma once

#include <vector>

#include "engagement/ThemeRequests.h"
#include "platform/services/Assets.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel {

namespace platform {
class Graphic;
class Image;
class Text;
}  // namespace platform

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

  void Fields(platform::FieldVisitor& v) override;

 private:
  // Finds the tagged objects and gives each its colour.
  template <class Colour>
  void Recolour(Colour colourOf);
};

// Gives its object's graphic (a text or an icon) one colour in the dark theme and another
// in the light one. Texts and icons are not tagged "dark": the theme switcher paints only
// backgrounds and cards.
class ThemeColour : public platform::ComponentOf<ThemeColour> {
 public:
  static constexpr std::string_view kTypeName = "ThemeColour";
  platform::Color onDark;
  platform::Color onLight;
  void Start() override;
  void Update() override;
  void Fields(platform::FieldVisitor& v) override;

 private:
  // Looked up once: Update runs every frame for every themed text and icon.
  platform::Ref<platform::Graphic> graphic_;
};

}  // namespace kestrel
