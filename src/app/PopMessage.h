// Toasts: short messages shown over any screen for two seconds. Each call gets its own
// copy of the toast template, shown by its own routine, which removes it again; toasts
// that are up together stack upwards, the earliest at the bottom.
#pragma once

#include <string>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

class PopMessage : public platform::ComponentOf<PopMessage> {
 public:
  static constexpr std::string_view kTypeName = "PopMessage";
  static inline PopMessage* Instance = nullptr;

  // The toast's look: an object holding at least one text label; its appearance
  // animation comes with it.
  platform::ObjectRef popupTemplate;

  void Awake() override;
  void OnDestroy() override;

  // Shows `message`, exactly as given, for two seconds. Returns at once.
  void Show(const std::string& message);
  platform::Routine Display(std::string message);

  void Fields(platform::FieldVisitor& v) override;
};

// Fades its object's group in at the start of a toast's two seconds and out at the end.
class ToastFade : public platform::ComponentOf<ToastFade> {
 public:
  static constexpr std::string_view kTypeName = "ToastFade";
  float fadeIn = 0.2f;
  float fadeOut = 0.3f;
  float lifetime = 2.0f;
  void Awake() override;
  void Update() override;

 private:
  double shownAt_ = 0;
};

// Keeps a toast `step` px above the toast shown before it, as long as that one is up: a
// toast starts in its place in the stack and glides down when one below it goes.
class ToastStack : public platform::ComponentOf<ToastStack> {
 public:
  static constexpr std::string_view kTypeName = "ToastStack";
  float step = 0;
  // Seconds in which a gliding toast covers most of the way to its place.
  float glide = 0.08f;
  void Awake() override;
  void Update() override;

 private:
  // Its place: the template's position, raised a step for every toast below it.
  float PlaceInStack() const;
  float baseY_ = 0;
};

}  // namespace kestrel
