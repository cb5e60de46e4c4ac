// The FX playback controller: plays one FX at a time with its countdown, speed, duration
// and music options, and leads back to the gallery. It hands the speed to the FX through
// the FxPlayback on their holder (`playback`), which they read every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/PlayerRequests.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

class FxPlayback;

namespace platform {
class Text;
}

class APPManager : public platform::ComponentOf<APPManager>, public PlayerRequests {
 public:
  static constexpr std::string_view kTypeName = "APPManager";
  static inline APPManager* Instance = nullptr;

  // The length of the countdown when the duration is "off".
  static constexpr int32_t kOffTime = 1000000;

  platform::ObjectRef tutorial;
  platform::ObjectRef reddot;
  // Children 0 and 1 are revealed four seconds after the countdown ends.
  platform::ObjectRef lookaround;
  // Carries the group opacity of the three option controls.
  platform::ObjectRef optionButtons;
  // One object per FX; the button with ID n plays fx[n - 1].
  std::vector<platform::ObjectRef> fx;
  platform::Ref<platform::Text> number;
  platform::Ref<platform::Text> speedNum;
  platform::Ref<platform::Text> timeNum;
  platform::Ref<platform::Text> musicNum;
  // On the FX holder: where the FX read the speed. Written at Start and by SetSpeed.
  platform::Ref<FxPlayback> playback;

  int32_t currentFX = 0;
  int32_t timer = 0;
  int32_t time = 30;
  int32_t speed = 5;
  bool musicPlaying = false;
  int32_t option = 0;
  int32_t music = 1;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void SetButton(int32_t id) override;
  void StartFX();
  platform::Routine Timer();
  platform::Routine ShowButtons();
  void SetSpeed();
  void SetTime();
  void ChooseMusic();
  void ExitFX();
  void GoMenu();
  void RateUs();

  void Fields(platform::FieldVisitor& v) override;

 private:
  platform::GameObject* CurrentFXObject() const;
  void PassSpeedOn();
};

// "music" followed by the track number.
std::string MusicTrackName(int32_t track);

}  // namespace kestrel
