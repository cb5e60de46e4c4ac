// The promotion panel: waits until the promotion feed holds records, then fills two fixed
// containers, and the container tagged "cp_panel" when one is shown, with one button per
// promoted app (its icon, its name; a tap opens it through the feed), once per start, and
// scrolls the strip. It shows and hides nothing, keeps no records of its own and never
// refreshes what it built.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Routine.h"

namespace kestrel {

class Crosspromotion;

class CrossPromoPopulate : public platform::ComponentOf<CrossPromoPopulate> {
 public:
  static constexpr std::string_view kTypeName = "CrossPromoPopulate";
  // The tag of the third container, looked up at each build.
  static constexpr std::string_view kPanelTag = "cp_panel";

  // The button template. Its root carries the Button; child 0 of its child 0 carries the
  // icon's Image; its first text label (the root first, then its descendants in order)
  // takes the app's name.
  platform::ObjectRef appbutton;
  platform::ObjectRef panelCrossPromo;
  platform::ObjectRef panelCrossButton;
  // Carries the strip's horizontal scroll view.
  platform::ObjectRef buttonScrollRect;

  void Start() override;

  platform::Routine CheckData();
  platform::Routine GetItems();
  platform::Routine ScrollToLeft();
  // What GetItems does after its wait, in one frame: empties the containers, then builds
  // every record's buttons into them (or, when the first record has no icon, nothing).
  void BuildButtons();

  void Fields(platform::FieldVisitor& v) override;

 private:
  // Destroys the container's children (gone at the end of the frame).
  void Empty(platform::GameObject& container);
  // One clone of the template as the last child of `container`, showing record `index`;
  // `label` is the way to the template's name label, as child indexes.
  void AddButton(platform::GameObject& container, const Crosspromotion& feed, size_t index,
                 const std::optional<std::vector<size_t>>& label);
};

}  // namespace kestrel
