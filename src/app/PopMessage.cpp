/*
 * Shows each toast as a clone of the template, which one routine creates, leaves up for a while
 * and destroys. Fading and stacking are separate components that keep no list: a toast finds its
 * place from the order of its siblings.
 */
#include "app/PopMessage.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/ui/Ui.h"

namespace kestrel {

void PopMessage::Awake() {
  platform::ClaimInstance(Instance, this);
}

void PopMessage::OnDestroy() {
  platform::ReleaseInstance(Instance, this);
}

void PopMessage::Fields(platform::FieldVisitor& v) {
  v.Field("popupTemplate", popupTemplate, platform::FieldFlags::NotDumped);
}

void PopMessage::Show(const std::string& message) {
  StartCoroutine(Display(message));
}

platform::Routine PopMessage::Display(std::string message) {
  const platform::GameObject* source = popupTemplate.get();
  if (!source) co_return;
  platform::GameObject& clone = engine().Instantiate(*source, &gameObject());
  if (auto* label = clone.GetComponentInChildren<platform::Text>()) label->SetText(message);
  // A handle, since the clone may be destroyed by something else during the wait.
  const platform::ObjectRef toast = &clone;
  co_await platform::WaitForSeconds{2};
  if (platform::GameObject* shown = toast.get()) engine().Destroy(*shown);
}

void ToastFade::Awake() {
  shownAt_ = engine().time();
}

void ToastFade::Update() {
  auto* group = GetComponent<platform::CanvasGroup>();
  if (!group) return;
  const auto t = static_cast<float>(engine().time() - shownAt_);
  // With the defaults, t = 0.1 gives 0.5, t = 1 is capped at 1, and t = 1.85 gives 0.5 again.
  group->alpha = std::clamp(std::min(t / fadeIn, (lifetime - t) / fadeOut), 0.0f, 1.0f);
}

void ToastStack::Awake() {
  // Read before the move, as PlaceInStack adds to it.
  baseY_ = gameObject().rect().anchoredPosition.y;
  gameObject().EditRect().anchoredPosition.y = PlaceInStack();
}

void ToastStack::Update() {
  const float target = PlaceInStack();
  const float y = gameObject().rect().anchoredPosition.y;
  if (y == target) return;
  // The share depends on elapsed time, not on frame count: two 8 ms frames cover as much as one of
  // 16 ms.
  const auto share =
      static_cast<float>(1 - std::exp(-engine().deltaTime() / std::max(glide, 0.001f)));
  // The last half pixel is not worth a frame of its own.
  gameObject().EditRect().anchoredPosition.y =
      std::abs(target - y) < 0.5f ? target : y + (target - y) * share;
}

float ToastStack::PlaceInStack() const {
  const platform::GameObject* holder = gameObject().parent();
  // With step 50, the third toast sits at baseY_ + 100 and drops to baseY_ + 50 once the first is
  // marked for destruction.
  int below = 0;
  for (size_t i = 0; holder && i < holder->childCount(); ++i) {
    const platform::GameObject* sibling = holder->GetChild(i);
    if (sibling == &gameObject()) break;
    if (sibling && !sibling->markedForDestroy() && sibling->GetComponent<ToastStack>()) ++below;
  }
  return baseY_ + static_cast<float>(below) * step;
}

}  // namespace kestrel
