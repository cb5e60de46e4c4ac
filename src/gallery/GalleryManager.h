// The single owner of the gallery screen: creates the gallery of the first catalogue two
// seconds after it starts, then shows and hides it. Showing pauses the physics simulation
// and records "GALLERY"; hiding resumes it and records "MENU".
#pragma once

#include <cstdint>
#include <vector>

#include "app/GalleryRequests.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

class Gallery;

class GalleryManager : public platform::ComponentOf<GalleryManager>, public GalleryRequests {
 public:
  static constexpr std::string_view kTypeName = "GalleryManager";
  static inline GalleryManager* Instance = nullptr;

  std::vector<platform::Ref<Gallery>> openShops;
  // Carries a Gallery and a CanvasGroup on its root object.
  platform::ObjectRef galleryTemplate;
  // The canvas object under which the gallery is placed.
  platform::ObjectRef canvas;
  platform::ObjectRef settingsButton;
  platform::ObjectRef GalleryGO;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  platform::Routine CreateShop();
  void CreateGalleries();
  void EnableGallery(int32_t g) override;
  void DisableGallery() override;
  void ShowSettingsButton(bool shown) override;

  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
