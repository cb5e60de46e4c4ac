#include "engagement/DarkMode.h"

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
  DeactivatePages();
  engine().prefs().SetInt("DARK", 0);
}

void DarkMode::ActivatePages() { SetActive(rateUs, true); }

void DarkMode::DeactivatePages() { SetActive(rateUs, false); }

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

void ThemeColour::Start() { graphic_ = GetComponent<platform::Graphic>(); }

void ThemeColour::Update() {
  platform::Graphic* graphic = graphic_.get();
  if (!graphic) return;
  const DarkMode* theme = DarkMode::Instance;
  graphic->SetColor(!theme || theme->dark ? onDark : onLight);
}

}  // namespace kestrel
