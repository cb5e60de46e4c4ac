#include "engagement/DarkMode.h"

#include <algorithm>
#include <vector>

#include "platform/core/Fields.h"

#include "platform/core/Engine.h"
#include "platform/services/Preferences.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::Color;
using platform::GameObject;

namespace {
void SetActive(const platform::ObjectRef& ref, bool active) {
  if (GameObject* o = ref.get()) o->SetActive(active);
}

// Every ThemeColour that has woken, in any scene: the switcher tells them each theme it
// paints. Weak, so one that is gone reads empty and is skipped; the empty ones are dropped
// whenever the list has doubled, so that a gallery of thousands of themed objects is
// destroyed without a search of the list for each one.
struct FollowerList {
  std::vector<platform::Ref<ThemeColour>> refs;
  size_t dropEmptyAt = 64;
};

FollowerList& Followers() {
  static FollowerList followers;
  return followers;
}

void Follow(ThemeColour& colour) {
  FollowerList& followers = Followers();
  if (followers.refs.size() >= followers.dropEmptyAt) {
    std::erase_if(followers.refs, [](const platform::Ref<ThemeColour>& f) { return !f; });
    followers.dropEmptyAt = std::max<size_t>(64, 2 * followers.refs.size());
  }
  followers.refs.emplace_back(&colour);
}
}  // namespace

void DarkMode::Awake() {
  // A duplicate destroys its object but, like the first, applies the stored theme once.
  if (platform::ClaimInstance(Instance, this)) ThemeRequests::instance = this;
  auto& prefs = engine().prefs();
  if (!prefs.HasKey("DARK")) prefs.SetInt("DARK", 1);
  dark = prefs.GetInt("DARK", 0) == 1;
  ActivatePages();
  SetActive(gameSettings, true);
  SetLastMode();
  DeactivatePages();
  SetActive(gameSettings, false);
}

void DarkMode::OnDestroy() {
  if (ThemeRequests::instance == this) ThemeRequests::instance = nullptr;
  platform::ReleaseInstance(Instance, this);
}

void DarkMode::DarkModeButton() {
  const bool wasDark = dark;
  dark = !dark;
  if (wasDark) {
    ChangeToLight();
  } else {
    ChangeToDark();
  }
}

void DarkMode::SetLastMode() {
  if (dark) {
    ChangeToDark();
  } else {
    ChangeToLight();
  }
}

template <class Colour>
void DarkMode::Recolour(Colour colourOf) {
  objects.clear();
  for (GameObject* o : engine().FindGameObjectsWithTag("dark")) {
    objects.emplace_back(o);
    // Every tagged object carries an image; one that does not is left alone.
    if (auto* image = o->GetComponent<platform::Image>()) image->SetColor(colourOf(*o));
  }
}

void DarkMode::ChangeToDark() {
  ActivatePages();
  ChangeIcon();
  Recolour([this](const GameObject& o) {
    return o.GetComponent<platform::Button>() ? darkGrey : Color::Black();
  });
  Painted(Theme::Dark);
  DeactivatePages();
  engine().prefs().SetInt("DARK", 1);
}

void DarkMode::ChangeToLight() {
  ActivatePages();
  ChangeIcon();
  Recolour([this](const GameObject& o) {
    if (o.name == "TopBGkestrel") return kestrelBG;
    if (o.name == "BG2") return BG2;
    return Color::White();
  });
  Painted(Theme::Light);
  DeactivatePages();
  engine().prefs().SetInt("DARK", 0);
}

void DarkMode::Painted(Theme theme) {
  applied_ = theme;
  for (const auto& follower : Followers().refs) {
    if (ThemeColour* f = follower.get()) f->Show(theme);
  }
}

void DarkMode::ActivatePages() {
  SetActive(rateUs, true);
}

void DarkMode::DeactivatePages() {
  SetActive(rateUs, false);
}

void DarkMode::ChangeIcon() {
  if (auto* circle = buttonCircle.get()) circle->SetColor(dark ? lightColor : darkColor);
  if (auto* icon = buttonIcon.get()) icon->SetSprite(dark ? lightIcon : darkIcon);
  if (auto* text = ButtonText.get()) text->SetText(dark ? "Light" : "Dark");
}

void DarkMode::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("objects", objects, FieldFlags::Count);
  v.Field("dark", dark);
  v.Field("gameSettings", gameSettings, FieldFlags::NotDumped);
  v.Field("rateUs", rateUs, FieldFlags::NotDumped);
  v.Field("buttonCircle", buttonCircle, FieldFlags::NotDumped);
  v.Field("buttonIcon", buttonIcon, FieldFlags::NotDumped);
  v.Field("ButtonText", ButtonText, FieldFlags::NotDumped);
}

void ThemeColour::Fields(platform::FieldVisitor& v) {
  v.Field("graphic", graphic_, platform::FieldFlags::NotDumped);
}

void ThemeColour::Awake() {
  graphic_ = GetComponent<platform::Graphic>();
  Follow(*this);
  const DarkMode* theme = DarkMode::Instance;
  Show(theme ? theme->applied() : Theme::Dark);
}

void ThemeColour::Show(Theme theme) {
  if (platform::Graphic* graphic = graphic_.get()) {
    graphic->SetColor(theme == Theme::Dark ? onDark : onLight);
  }
}

}  // namespace kestrel
