/*
 * Builds the gallery screen from a catalogue and answers taps on it. Start and Clear both run the
 * ClearGallery coroutine, which empties the content panel and, once it is empty, calls
 * PopulateGallery; that walks the catalogue in order, clones templates and ends by asking
 * GalleryManager to show the screen. newSection is the shared state of a build: NewItemButton puts
 * its button under it, so a section has to be opened first. A tap ends in HandleClick, which
 * passes the button's ID to PlayerRequests.
 */
#include "gallery/Gallery.h"

#include <string>

#include "app/PlayerRequests.h"
#include "audio/AudioRequests.h"
#include "gallery/GalleryManager.h"
#include "gallery/Item.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/services/Device.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::GameObject;
using platform::Log;
using platform::ObjectRef;

void Item::Fields(platform::FieldVisitor& v) {
  v.Field("buttonBG", buttonBG);
  v.Field("icon", icon);
  v.Field("ID", ID);
  v.Field("level", level);
  v.Field("state", state);
}

void Gallery::Awake() {
  bts.clear();
}

void Gallery::Start() {
  StartCoroutine(ClearGallery());
}

void Gallery::Clear() {
  StartCoroutine(ClearGallery());
}

platform::Routine Gallery::ClearGallery() {
  for (;;) {
    GameObject* panel = contentPanel.get();
    if (!panel) {
      Log::Error("The gallery \"" + gameObject().name + "\" has no content panel to build into");
      co_return;
    }
    // A build starts only on an empty panel, so new buttons never join old ones. PopulateGallery
    // only appends to bts, so the list is cleared first to drop the handles of the previous build.
    if (panel->childCount() == 0) {
      bts.clear();
      PopulateGallery();
      co_return;
    }
    // Counting upwards reaches every child because they keep their places until the frame ends; if
    // each left at once, the rest would shift down and every second one would be skipped.
    for (size_t i = 0; i < panel->childCount(); ++i) engine().Destroy(*panel->GetChild(i));
    // Destruction happens at the end of this frame: the next check finds the panel empty.
    co_await platform::NextFrame{};
  }
}

// Logs and gives null when the template is missing, so the build carries on without that piece;
// callers have to test the result.
GameObject* Gallery::CloneUnder(const ObjectRef& original, GameObject& parent) {
  const GameObject* source = original.get();
  if (!source) {
    Log::Error("The gallery \"" + gameObject().name + "\" is missing a template");
    return nullptr;
  }
  return &engine().Instantiate(*source, &parent);
}

// Fills the clone's Item but does not draw it: CheckButtonState reads these values afterwards.
// Gives null when there is no section to build into or no button template.
GameObject* Gallery::NewItemButton(const ItemSO& entry, int32_t id) {
  GameObject* section = newSection.get();
  if (!section) return nullptr;
  GameObject* bt = CloneUnder(buttonTemplate, *section);
  if (!bt) return nullptr;
  bt->name = entry.name;
  if (auto* item = bt->GetComponent<Item>()) {
    item->ID = id;
    item->state = ButtonStates::Open;
    item->icon = entry.icon;
    item->buttonBG = entry.buttonBG;
  }
  if (auto* button = bt->GetComponent<platform::Button>()) {
    // The listener keeps handles, not raw pointers, and tests both at each click, since it runs
    // long after this call has returned.
    button->onClick.AddListener([gallery = platform::Ref<Gallery>(this), at = ObjectRef(bt)] {
      if (gallery && at) gallery->HandleClick(*at);
    });
  }
  return bt;
}

void Gallery::PopulateGallery() {
  GameObject* panel = contentPanel.get();
  if (!panel) return;

  auto setText = [](GameObject* o, const std::string& text) {
    if (!o) return;
    if (auto* label = o->GetComponent<platform::Text>()) label->SetText(text);
  };
  auto openSection = [&](const char* name) {
    // Assigned even when the clone fails: newSection is then null and NewItemButton makes nothing,
    // instead of adding items to the section before.
    newSection = CloneUnder(sectionTemplate, *panel);
    if (name && newSection) newSection->name = name;
  };

  // A level's heading waits for the first item that needs it. For the entries item, item, Level,
  // item, the first two go under "Level 1" with IDs 1 and 2; the Level entry only raises level to
  // 1 and closes the section, so the last item opens "Level 2" and gets ID 3.
  int32_t level = 0;
  bool sectionOpen = false;
  int32_t nextID = 1;

  const std::vector<ItemRef> none;
  for (const ItemRef& entryRef : shop ? shop->shopInventory : none) {
    if (!entryRef) continue;
    const ItemSO& entry = *entryRef;
    switch (entry.state) {
      case ButtonStates::Divider:
        newDivider = CloneUnder(dividerTemplate, *panel);
        setText(newDivider.get(), entry.name);
        openSection("Section");
        sectionOpen = false;
        ++level;
        break;

      case ButtonStates::Level:
        sectionOpen = false;
        ++level;
        break;

      case ButtonStates::Pack:
        newDivider = CloneUnder(dividerTemplate, *panel);
        if (newDivider) newDivider->name = entry.packTitle;
        setText(newDivider.get(), entry.packTitle);
        openSection(nullptr);
        // These buttons are not added to bts, so GetButtonByID does not find them.
        for (const ItemRef& packItem : entry.packItems) {
          if (!packItem) continue;
          // Pack items keep the level that the template carries and take no running ID.
          if (GameObject* bt = NewItemButton(*packItem, packItem->id)) CheckButtonState(*bt);
        }
        sectionOpen = false;
        break;

      default: {
        if (!sectionOpen) {
          const std::string heading = "Level " + std::to_string(level + 1);
          newDivider = CloneUnder(dividerTemplate, *panel);
          if (newDivider) newDivider->name = heading;
          setText(newDivider.get(), heading);
          openSection("Section");
        }
        GameObject* bt = NewItemButton(entry, nextID);
        if (!bt) break;
        if (auto* item = bt->GetComponent<Item>()) item->level = 1;
        CheckButtonState(*bt);
        // Advanced only once a button exists, so a failed clone leaves no gap in the numbering.
        ++nextID;
        bts.emplace_back(bt);
        sectionOpen = true;
        break;
      }
    }
  }

  newCrossPromoSpace = CloneUnder(crossPromoPanelTemplate, *panel);
  if (newCrossPromoSpace) newCrossPromoSpace->name = "CROSSPROMOPANEL";
  openSection("Section");

  if (GalleryManager::Instance) GalleryManager::Instance->EnableGallery(0);
}

// Copies the Item's values to the visible parts of the button, so the Item has to be filled first.
// Each part is tested on its own: a template without one loses just that part.
void Gallery::CheckButtonState(GameObject& bt) {
  const auto* item = bt.GetComponent<Item>();
  if (!item) return;
  if (auto* background = bt.GetComponent<platform::Image>()) background->SetSprite(item->buttonBG);
  GameObject* holder = bt.GetChild(0);
  if (GameObject* iconObject = holder ? holder->GetChild(0) : nullptr) {
    if (auto* icon = iconObject->GetComponent<platform::Image>()) icon->SetSprite(item->icon);
  }
  if (GameObject* number = bt.GetChild(1)) {
    if (auto* label = number->GetComponent<platform::Text>()) {
      label->SetText(std::to_string(item->ID));
    }
  }
  if (holder) holder->SetActive(true);
  for (size_t i = 1; i <= 5; ++i) {
    if (GameObject* overlay = bt.GetChild(i)) overlay->SetActive(false);
  }
}

// Items in a state other than Open ignore taps. Without an audio instance the ID still goes to the
// player.
void Gallery::HandleClick(GameObject& bt) {
  const auto* item = bt.GetComponent<Item>();
  if (!item || item->state != ButtonStates::Open) return;
  if (auto* audio = AudioRequests::instance) audio->Play("pop");
  if (PlayerRequests* player = PlayerRequests::instance) player->SetButton(item->ID);
}

GameObject* Gallery::GetButtonByID(int32_t id) const {
  for (const ObjectRef& ref : bts) {
    GameObject* bt = ref.get();
    if (!bt) continue;
    if (const auto* item = bt->GetComponent<Item>(); item && item->ID == id) return bt;
  }
  return nullptr;
}

void Gallery::CloseGallery() {
  if (GalleryManager::Instance) GalleryManager::Instance->DisableGallery();
}

void Gallery::VibrationHelper() {
  engine().device().Vibrate();
}

void Gallery::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("buttonTemplate", buttonTemplate, FieldFlags::NotDumped);
  v.Field("sectionTemplate", sectionTemplate, FieldFlags::NotDumped);
  v.Field("dividerTemplate", dividerTemplate, FieldFlags::NotDumped);
  v.Field("contentPanel", contentPanel, FieldFlags::NotDumped);
  v.Field("crossPromoPanelTemplate", crossPromoPanelTemplate, FieldFlags::NotDumped);
  v.Field("shop", shop, FieldFlags::NullWhenEmpty);
  v.Field("newSection", newSection, FieldFlags::NotDumped);
  v.Field("newDivider", newDivider, FieldFlags::NotDumped);
  v.Field("newCrossPromoSpace", newCrossPromoSpace, FieldFlags::NotDumped);
  v.Field("shopID", shopID);
  v.Field("bts", bts);
}

}  // namespace kestrel
