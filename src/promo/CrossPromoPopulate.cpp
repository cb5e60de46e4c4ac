/*
 * Builds the promotion buttons through a chain of coroutines: Start launches CheckData, which
 * polls until the feed has records and starts GetItems, which waits, builds and starts
 * ScrollToLeft. The feed is reached through its shared instance and looked up anew after each wait
 * and at each tap, because it may have gone in the meantime. Buttons are clones of one template,
 * filled in by their position in the feed.
 */
#include "promo/CrossPromoPopulate.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/ui/Ui.h"
#include "promo/Crosspromotion.h"

namespace kestrel {

using platform::GameObject;
using platform::Log;

namespace {

constexpr double kPollWait = 3;
constexpr double kBuildWait = 3;
constexpr double kScrollWait = 0.2;

// The way from `object` to its first text label that is switched on, the object first, then
// its descendants depth first, as child indexes; none when it has none. What counts is the
// template's own switches: a clone placed in a container that is hidden now (the end
// panel's card) still gets its name. Every clone is laid out as its template is, so the way
// is found once, on the template.
std::optional<std::vector<size_t>> WayToFirstLabel(const GameObject& object) {
  if (!object.activeSelf()) return std::nullopt;
  // A label that is switched off does not end the search; the object's children are still tried.
  if (const auto* label = object.GetComponent<platform::Text>(); label && label->enabled) {
    return std::vector<size_t>{};
  }
  for (size_t i = 0; i < object.childCount(); ++i) {
    if (auto way = WayToFirstLabel(*object.GetChild(i))) {
      // The way is put together from the label upwards, each level adding its own index in front:
      // a label at child 1 of child 0 gives {0, 1}.
      way->insert(way->begin(), i);
      return way;
    }
  }
  return std::nullopt;
}

// No way at all means the template has no label, whereas an empty way means that the label sits on
// the button's root.
platform::Text* LabelAt(GameObject& button, const std::optional<std::vector<size_t>>& way) {
  if (!way) return nullptr;
  GameObject* at = &button;
  for (size_t i : *way) {
    at = at->GetChild(i);
    if (!at) return nullptr;
  }
  return at->GetComponent<platform::Text>();
}

}  // namespace

void CrossPromoPopulate::Start() {
  StartCoroutine(CheckData());
}

platform::Routine CrossPromoPopulate::CheckData() {
  for (;;) {
    // The wait comes before the check, so even a feed that is ready at once is noticed only after
    // one interval.
    co_await platform::WaitForSeconds{kPollWait};
    const Crosspromotion* feed = Crosspromotion::instance;
    if (feed && !feed->data.empty()) {
      StartCoroutine(GetItems());
      co_return;
    }
  }
}

void CrossPromoPopulate::Empty(GameObject& container) {
  // Counting upwards works because destroyed children stay in place until the end of the frame. If
  // they left at once, the indexes would shift and every other child would be skipped.
  for (size_t i = 0; i < container.childCount(); ++i) engine().Destroy(*container.GetChild(i));
}

void CrossPromoPopulate::AddButton(GameObject& container, const Crosspromotion& feed, size_t index,
                                   const std::optional<std::vector<size_t>>& label) {
  GameObject& button = engine().Instantiate(*appbutton, &container);
  GameObject* holder = button.GetChild(0);
  if (GameObject* iconObject = holder ? holder->GetChild(0) : nullptr) {
    if (auto* icon = iconObject->GetComponent<platform::Image>()) {
      // An icon that has not arrived by now leaves the sprite null, and the button is not updated
      // when it does.
      icon->SetSprite(index < feed.sprites.size() ? feed.sprites[index] : nullptr);
    }
  }
  if (auto* tap = button.GetComponent<platform::Button>()) {
    // The listener keeps the index rather than the feed itself, so a tap after the feed has gone
    // does nothing.
    tap->onClick.AddListener([record = static_cast<int32_t>(index)] {
      if (Crosspromotion* shared = Crosspromotion::instance) shared->OpenURL(record);
    });
  }
  if (platform::Text* name = LabelAt(button, label)) name->SetText(feed.data[index].name);
}

platform::Routine CrossPromoPopulate::GetItems() {
  co_await platform::WaitForSeconds{kBuildWait};
  BuildButtons();
  StartCoroutine(ScrollToLeft());
}

void CrossPromoPopulate::BuildButtons() {
  std::vector<GameObject*> containers;
  // Each reference travels with its name for the error message. A missing container is reported
  // and left out, and the other is still filled.
  for (const auto& [fixed, field] : {std::pair{&panelCrossPromo, "panelCrossPromo"},
                                     std::pair{&panelCrossButton, "panelCrossButton"}}) {
    if (GameObject* container = fixed->get()) {
      containers.push_back(container);
    } else {
      Log::Error(std::string("The promotion panel's ") + field +
                 " is missing: its buttons are not built");
    }
  }
  const std::vector<GameObject*> tagged = engine().FindGameObjectsWithTag(kPanelTag);
  if (!tagged.empty()) containers.push_back(tagged.front());
  // Emptied before the feed and the template are checked, so a build that stops below leaves the
  // containers blank rather than with old buttons.
  for (GameObject* container : containers) Empty(*container);

  const Crosspromotion* feed = Crosspromotion::instance;
  if (!feed) {
    Log::Error("The promotion feed is gone: no promotion buttons are built");
  } else if (feed->data.empty() || feed->data.front().icon.empty()) {
    Log::Warning("DATA NULL");
  } else if (!appbutton) {
    Log::Error("The promotion panel has no button template: no buttons are built");
  } else {
    const auto label = WayToFirstLabel(*appbutton);
    for (size_t i = 0; i < feed->data.size(); ++i) {
      // Each container gets its own clone of every record, in feed order: 3 records and 2
      // containers make 6 buttons.
      for (GameObject* container : containers) AddButton(*container, *feed, i, label);
    }
  }
}

platform::Routine CrossPromoPopulate::ScrollToLeft() {
  co_await platform::WaitForSeconds{kScrollWait};
  // Resolved after the wait, since the strip may have been destroyed during it.
  GameObject* strip = buttonScrollRect.get();
  auto* scroll = strip ? strip->GetComponent<platform::ScrollRect>() : nullptr;
  if (!scroll) {
    Log::Error("The promotion panel's buttonScrollRect carries no scroll view to position");
    co_return;
  }
  // 1 is the right end of the content.
  scroll->SetHorizontalNormalizedPosition(1);
}

void CrossPromoPopulate::Fields(platform::FieldVisitor& v) {
  v.Field("appbutton", appbutton);
  v.Field("panelCrossPromo", panelCrossPromo);
  v.Field("panelCrossButton", panelCrossButton);
  v.Field("buttonScrollRect", buttonScrollRect);
}

}  // namespace kestrel
