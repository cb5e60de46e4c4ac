#include "app/PopMessage.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/ui/Ui.h"

namespace kestrel {

void PopMessage::Awake() { platform::ClaimInstance(Instance, this); }

void PopMessage::OnDestroy() { platform::ReleaseInstance(Instance, this); }

void PopMessage::Fields(platform::FieldVisitor& v) {
  v.Field("popupTemplate", popupTemplate, platform::FieldFlags::NotDumped);
}

void PopMessage::Show(const std::string& message) { StartCoroutine(Display(message)); }

platform::Routine PopMessage::Display(std::string message) {
  const platform::GameObject* source = popupTemplate.get();
  if (!source) co_return;
  platform::ObjectRef toast = &engine().Instantiate(*source, &gameObject());
  if (auto* label = toast->GetComponentInChildren<platform::Text>()) label->SetText(message);
  co_await platform::WaitForSeconds{2};
  if (platform::GameObject* shown = toast.get()) engine().Destroy(*shown);
}

void ToastFade::Awake() { shownAt_ = engine().time(); }

void ToastFade::Update() {
  auto* group = GetComponent<platform::CanvasGroup>();
  if (!group) return;
  const auto t = static_cast<float>(engine().time() - shownAt_);
  group->alpha = std::clamp(std::min(t / fadeIn, (lifetime - t) / fadeOut), 0.0f, 1.0f);
}

}  // namespace kestrel
