/*
 * Runs one FX session at a time and the options that shape it. SetButton picks the FX and shows
 * the tutorial, StartFX shows the FX and starts the countdown, and the end of the countdown hides
 * it and leads through ShowButtons to the choice between the menu and the rating panel. Speed,
 * time and music are stepped by their own buttons and read when needed. The gallery, the audio and
 * the application manager are reached through shared instances that may be null, so each use tests
 * them.
 */
#include "fx/APPManager.h"

#include "platform/core/Fields.h"

#include "app/GalleryRequests.h"
#include "app/KestrelManager.h"
#include "audio/AudioRequests.h"
#include "fx/FxPlayback.h"
#include "fx/FxSlotContent.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Device.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::GameObject;
using platform::Log;

namespace {
void SetActive(const platform::ObjectRef& ref, bool active) {
  if (GameObject* o = ref.get()) o->SetActive(active);
}

void SetLabel(const platform::Ref<platform::Text>& label, std::string text) {
  if (platform::Text* t = label.get()) t->SetText(std::move(text));
}

AudioRequests* Audio() {
  return AudioRequests::instance;
}
}  // namespace

std::string MusicTrackName(int32_t track) {
  return "music" + std::to_string(track);
}

// A duplicate stops at the failed claim and so cannot take over the player requests either.
void APPManager::Awake() {
  if (!platform::ClaimInstance(Instance, this)) return;
  if (!PlayerRequests::instance) PlayerRequests::instance = this;
}

void APPManager::OnDestroy() {
  platform::ReleaseInstance(Instance, this);
  // Cleared only by its owner, so destroying a duplicate leaves the first manager registered.
  if (PlayerRequests::instance == this) PlayerRequests::instance = nullptr;
}

void APPManager::Start() {
  engine().device().KeepScreenAwake(true);
  if (GameObject* group = optionButtons.get()) {
    if (auto* opacity = group->GetComponent<platform::CanvasGroup>()) opacity->alpha = 1;
  }
  // Gives the playback this manager's speed before any button has changed it.
  PassSpeedOn();
}

void APPManager::PassSpeedOn() {
  if (FxPlayback* fxPlayback = playback.get()) fxPlayback->speed = speed;
}

void APPManager::Update() {
  // Option 3 is the setting without a time limit, where a countdown would mean nothing and the
  // label offers the way out.
  SetLabel(number, option > 2 ? std::string("exit") : std::to_string(timer));
}

// Null for an index outside the list as well as for an object that is gone. A result that is not
// null therefore proves currentFX a valid index, which Timer relies on.
GameObject* APPManager::CurrentFXObject() const {
  if (currentFX < 0 || static_cast<size_t>(currentFX) >= fx.size()) return nullptr;
  return fx[static_cast<size_t>(currentFX)].get();
}

// Button IDs start at 1 and the list at 0, so ID 3 selects fx[2]. A bad ID is logged and leaves
// the current choice alone.
void APPManager::SetButton(int32_t id) {
  if (id < 1 || static_cast<size_t>(id) > fx.size()) {
    Log::Error("No FX has the button ID " + std::to_string(id) + " (there are " +
               std::to_string(fx.size()) + ")");
    return;
  }
  currentFX = id - 1;
  if (GalleryRequests* gallery = GalleryRequests::instance) gallery->DisableGallery();
  SetActive(tutorial, true);
  if (GalleryRequests* gallery = GalleryRequests::instance) gallery->ShowSettingsButton(false);
}

void APPManager::StartFX() {
  // Values 1 to 7 name tracks and 8 means off. The track is left alone if ChooseMusic has already
  // started it.
  if (!musicPlaying && music <= 7) {
    if (auto* audio = Audio()) audio->PlayMusic(MusicTrackName(music));
  }
  SetActive(tutorial, false);
  SetActive(reddot, true);
  StartCoroutine(Timer());
  if (GameObject* current = CurrentFXObject()) current->SetActive(true);
}

// Copies `time` at the start, so changing the option during a run affects only the next one. With
// 30 it wakes thirty times, a second apart.
platform::Routine APPManager::Timer() {
  timer = time;
  while (timer > 0) {
    co_await platform::WaitForSeconds{1};
    // ExitFX may have set the timer to 0 during the wait. It then becomes -1 here, which still
    // ends the loop, so an exit takes effect within about a second.
    timer -= 1;
  }
  if (GameObject* current = CurrentFXObject()) {
    current->SetActive(false);
    // What the FX built is let go while it is not shown; the slot's stand-in builds it again.
    if (auto* content = current->GetComponent<FxSlotContent>())
      fx[static_cast<size_t>(currentFX)] = platform::ObjectRef(&content->Release());
  }
  SetActive(reddot, false);
  SetActive(lookaround, true);
  if (music <= 7) {
    if (auto* audio = Audio()) audio->FadeOut(MusicTrackName(music), 1.5f);
  }
  StartCoroutine(ShowButtons());
}

platform::Routine APPManager::ShowButtons() {
  co_await platform::WaitForSeconds{4};
  if (GameObject* panel = lookaround.get()) {
    if (GameObject* first = panel->GetChild(0)) first->SetActive(true);
    if (GameObject* second = panel->GetChild(1)) second->SetActive(true);
  }
  if (KestrelManager::Instance) SetActive(KestrelManager::Instance->CP_MoreGames, true);
}

// Cycles through 1 to 10: a press at 10 makes 11, which wraps to 1 before it is passed on.
void APPManager::SetSpeed() {
  if (auto* audio = Audio()) audio->Play("tick");
  speed += 1;
  if (speed > 10) speed = 1;
  PassSpeedOn();
  SetLabel(speedNum, std::to_string(speed));
}

void APPManager::SetTime() {
  option += 1;
  if (auto* audio = Audio()) audio->Play("clockset");
  // Wrapping before the lookup keeps the index within the four entries: from option 3 the next
  // press gives 0 and 30 seconds.
  if (option >= 4) option = 0;
  static constexpr int32_t kTimes[] = {30, 60, 120, kOffTime};
  time = kTimes[option];
  SetLabel(timeNum, option == 3 ? std::string("off") : std::to_string(time));
}

// Steps through tracks 1 to 7, then off, then back to 1. At 3 it stops music3 and plays music4; at
// 7 it stops music7 and stores 8, which StartFX and Timer take as silence; at 8 the last branch
// starts over.
void APPManager::ChooseMusic() {
  const int32_t n = music;
  music = n + 1;
  auto* audio = Audio();
  if (n >= 1 && n <= 6) {
    SetLabel(musicNum, std::to_string(n + 1));
    if (audio) {
      audio->StopMusic(MusicTrackName(n));
      audio->PlayMusic(MusicTrackName(n + 1));
    }
    // Tells StartFX that the track is already running, so it does not start it a second time.
    musicPlaying = true;
  } else if (n == 7) {
    SetLabel(musicNum, "off");
    if (audio) audio->StopMusic(MusicTrackName(7));
  } else {
    music = 1;
    SetLabel(musicNum, "1");
    if (audio) audio->PlayMusic(MusicTrackName(1));
    musicPlaying = true;
  }
}

void APPManager::ExitFX() {
  // Only a run without a time limit can be cut short; the others end by their countdown.
  if (option == 3) timer = 0;
}

void APPManager::GoMenu() {
  // Lets the next StartFX start the chosen track again.
  musicPlaying = false;
  if (GalleryRequests* gallery = GalleryRequests::instance) {
    gallery->ShowSettingsButton(true);
    gallery->EnableGallery(0);
  }
  if (KestrelManager::Instance) SetActive(KestrelManager::Instance->CP_MoreGames, false);
}

// Returns to the gallery as GoMenu does, with the rating panel opened as well.
void APPManager::RateUs() {
  GalleryRequests* gallery = GalleryRequests::instance;
  if (gallery) gallery->ShowSettingsButton(true);
  if (KestrelManager::Instance) SetActive(KestrelManager::Instance->RateUsPanel, true);
  if (gallery) gallery->EnableGallery(0);
  if (KestrelManager::Instance) SetActive(KestrelManager::Instance->CP_MoreGames, false);
}

void APPManager::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("tutorial", tutorial, FieldFlags::NotDumped);
  v.Field("reddot", reddot, FieldFlags::NotDumped);
  v.Field("lookaround", lookaround, FieldFlags::NotDumped);
  v.Field("optionButtons", optionButtons, FieldFlags::NotDumped);
  v.Field("fx", fx, FieldFlags::NotDumped);
  v.Field("number", number, FieldFlags::NotDumped);
  v.Field("speedNum", speedNum, FieldFlags::NotDumped);
  v.Field("timeNum", timeNum, FieldFlags::NotDumped);
  v.Field("musicNum", musicNum, FieldFlags::NotDumped);
  v.Field("playback", playback, FieldFlags::NotDumped);
  v.Field("currentFX", currentFX);
  v.Field("timer", timer);
  v.Field("time", time);
  v.Field("speed", speed);
  v.Field("musicPlaying", musicPlaying);
  v.Field("option", option);
  v.Field("music", music);
}

}  // namespace kestrel
