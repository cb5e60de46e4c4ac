// Small view components of Kestrel's screens: they only present what other components
// decide (a gentle pulse, the chosen FX's name and picture, a button's caption).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/PlayerRequests.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

class APPManager;

namespace platform {
class Image;
class Text;
}  // namespace platform

// Fades its image's alpha slowly between `low` and full: one breath every `period`
// seconds (at least a second, so nothing on screen blinks fast).
class Pulse : public platform::ComponentOf<Pulse> {
 public:
  static constexpr std::string_view kTypeName = "Pulse";
  float period = 2.0f;
  float low = 0.45f;
  void Update() override;
};

// Shows the name and picture of the FX that the playback controller chooses. It stands in
// front of the controller in the request slot: the gallery's choice reaches it, it passes
// the choice on and then shows what the controller chose, in the same call.
class ChosenFX : public platform::ComponentOf<ChosenFX>, public PlayerRequests {
 public:
  static constexpr std::string_view kTypeName = "ChosenFX";
  platform::Ref<APPManager> player;
  platform::Ref<platform::Text> title;
  platform::Ref<platform::Image> picture;
  void Awake() override;
  void OnDestroy() override;
  void SetButton(int32_t id) override;
  void Fields(platform::FieldVisitor& v) override;
};

// Writes its parent object's name into its text: the caption of a gallery button, whose
// object the gallery names after the catalogue entry.
class ParentNameLabel : public platform::ComponentOf<ParentNameLabel> {
 public:
  static constexpr std::string_view kTypeName = "ParentNameLabel";
  void Start() override;
};

// The sprite name of an FX's picture: "fx/" and the name in lower case, spaces as "_".
std::string FxPictureName(std::string_view fxName);

}  // namespace kestrel
