// The loading screen: shows the product name, the icon and a filling slider from launch,
// moves the navigation state to "MENU" after a second and hides itself six seconds after
// launch. It runs for a fixed time and does not watch the scene load.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel {

namespace platform {
class Image;
class Slider;
class Text;
}  // namespace platform

class Loading : public platform::ComponentOf<Loading> {
 public:
  static constexpr std::string_view kTypeName = "Loading";

  platform::Ref<platform::Slider> slide;
  platform::Ref<platform::Text> title;
  // Carries the image that shows the app icon.
  platform::ObjectRef icon;
  // The background of the light theme.
  platform::Color bgColor = platform::Color::White();
  platform::Ref<platform::Image> bg;
  // Seconds counted by the timer routine, from the value set here.
  int timer = 0;
  float currentTime = 0;

  void Start() override;
  void Update() override;
  platform::Routine Timer();

  void Fields(platform::FieldVisitor& v) override;
};

// The header of the settings sheet: the product name and the app icon.
class PanelSettings : public platform::ComponentOf<PanelSettings> {
 public:
  static constexpr std::string_view kTypeName = "PanelSettings";
  platform::Ref<platform::Text> title;
  platform::Ref<platform::Image> icon;

  void Start() override;
  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
