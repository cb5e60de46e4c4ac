/*
 * Creates the gallery screen a moment after the start and switches the app between it and the
 * menu. CreateGalleries clones the template and gives it the first catalogue; the Gallery then
 * builds itself and calls EnableGallery when its content is in place. DisableGallery turns back
 * the screen, the physics, the gallery_active preference and the app state. openShops links
 * creation to showing: EnableGallery makes the galleries in it opaque, so a new one has to be
 * listed before that call.
 */
#include "gallery/GalleryManager.h"

#include "platform/core/Fields.h"

#include "app/KestrelManager.h"
#include "engagement/ThemeRequests.h"
#include "gallery/Gallery.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Preferences.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::GameObject;
using platform::Log;

// A manager that fails to claim Instance stops here, before it touches GalleryRequests::instance.
// OnDestroy likewise clears that pointer only if it is this object, so one manager does not unhook
// another.
void GalleryManager::Awake() {
  if (!platform::ClaimInstance(Instance, this)) return;
  if (!GalleryRequests::instance) GalleryRequests::instance = this;
  openShops.clear();
}

void GalleryManager::Start() {
  StartCoroutine(CreateShop());
}

void GalleryManager::OnDestroy() {
  platform::ReleaseInstance(Instance, this);
  if (GalleryRequests::instance == this) GalleryRequests::instance = nullptr;
}

void GalleryManager::ShowSettingsButton(bool shown) {
  if (GameObject* button = settingsButton.get()) button->SetActive(shown);
}

platform::Routine GalleryManager::CreateShop() {
  co_await platform::WaitForSeconds{2};
  CreateGalleries();
}

void GalleryManager::CreateGalleries() {
  const KestrelManager* app = KestrelManager::Instance;
  if (!app || !app->kestrelConfig) {
    Log::Error("No gallery is shown: there is no application manager with a configuration");
    return;
  }
  const KestrelConfig& config = *app->kestrelConfig;
  if (config.Shops_SO.empty()) {
    // The configuration may well name a catalogue that the catalogue file failed to give.
    Log::Error(config.shopNames.empty()
                   ? "No gallery is shown: the configuration lists no catalogue in Shops_SO"
                   : "No gallery is shown: the catalogue \"" + config.shopNames.front() +
                         "\" that Shops_SO names was not loaded");
    return;
  }
  const GameObject* source = galleryTemplate.get();
  GameObject* parent = canvas.get();
  if (!source || !parent) {
    Log::Error("No gallery is shown: the gallery template or its canvas is missing");
    return;
  }
  GameObject& clone = engine().Instantiate(*source, parent);
  auto* gallery = clone.GetComponent<Gallery>();
  // This test needs the clone, so a failure has to destroy it again, or a stray screen would stay
  // under the canvas.
  if (!gallery) {
    Log::Error("No gallery is shown: the gallery template carries no Gallery");
    engine().Destroy(clone);
    return;
  }
  // Has to be set before the gallery's coroutine reaches PopulateGallery, which reads shop; with
  // none it would build no items.
  gallery->shop = config.Shops_SO[0];
  gallery->shopID = 0;
  clone.name = "shop" + std::to_string(0);
  openShops.emplace_back(gallery);
  if (ThemeRequests::instance) ThemeRequests::instance->SetLastMode();
}

// The number is only stored as current_shop; it does not choose a gallery, and the loop at the end
// treats those in openShops alike.
void GalleryManager::EnableGallery(int32_t g) {
  if (GameObject* screen = GalleryGO.get()) screen->SetActive(true);
  if (auto* group = gameObject().GetComponentInParent<platform::CanvasGroup>()) group->alpha = 1;
  engine().physics().autoSimulation = false;
  if (KestrelManager::Instance) KestrelManager::Instance->SetAppStates("GALLERY");
  engine().prefs().SetInt("current_shop", g);
  engine().prefs().SetInt("gallery_active", 1);
  for (const auto& shop : openShops) {
    if (!shop) continue;
    if (auto* group = shop->gameObject().GetComponent<platform::CanvasGroup>()) group->alpha = 1;
  }
}

// Hides the screen by deactivating GalleryGO; the alpha values and current_shop stay as
// EnableGallery left them.
void GalleryManager::DisableGallery() {
  if (GameObject* button = settingsButton.get()) button->SetActive(true);
  engine().physics().autoSimulation = true;
  if (GameObject* screen = GalleryGO.get()) screen->SetActive(false);
  engine().prefs().SetInt("gallery_active", 0);
  if (KestrelManager::Instance) KestrelManager::Instance->State = "MENU";
}

void GalleryManager::Fields(platform::FieldVisitor& v) {
  using platform::FieldFlags;
  v.Field("openShops", openShops);
  v.Field("galleryTemplate", galleryTemplate, FieldFlags::NotDumped);
  v.Field("canvas", canvas, FieldFlags::NotDumped);
  v.Field("settingsButton", settingsButton, FieldFlags::NotDumped);
  v.Field("GalleryGO", GalleryGO, FieldFlags::NotDumped);
}

}  // namespace kestrel
