// The real app for the benchmarks of what it shows: launched headless on the fixed clock
// with the real scene set-up, so the gallery, its templates and its sprites are exactly
// those a user sees. Only the catalogue is made in code (the shipped one holds a handful of
// entries), with the real FX pictures as icons. Nothing here times anything.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fx/effects/Collection.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryManager.h"
#include "host/AppHost.h"
#include "model/Catalogue.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/services/Assets.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "scenes/parts/ScreenParts.h"

#if __has_include("scenes/Art.h")
#include "scenes/Art.h"
#define KESTREL_BENCH_HAS_ART 1
#else
#define KESTREL_BENCH_HAS_ART 0
#endif

namespace kestrel::bench {

// Where the pictures on screen came from, so that every figure says what it measured.
enum class ArtSource { MadeByTheApp, AddedByTheBenchmark, Missing };

inline const char* ArtSourceText(ArtSource art) {
  switch (art) {
    case ArtSource::MadeByTheApp:
      return "generated art made by the app itself";
    case ArtSource::AddedByTheBenchmark:
      return "generated art (AddKestrelArt) added by the benchmark: the app does not add it yet";
    case ArtSource::Missing:
      return "NO generated art (sprites draw as flat colour): the build has no AddKestrelArt";
  }
  return "?";
}

// The gallery's first screen in the app's seconds: the gallery opens two seconds after the
// main scene, the loading screen hides at six; by eight only the idle gallery is left.
inline constexpr double kGalleryIdleAt = 8.0;

class RunningApp {
 public:
  RunningApp() {
    device_.SetIdentity({"Kestrel", "0.1.0", "app.kestrel.fx"});
    HostSetup setup;
    setup.assetsDir = KESTREL_SOURCE_ASSETS;
    setup.prefs = &prefs_;
    setup.device = &device_;
    host_ = std::make_unique<AppHost>(setup);
    // Before the scenes are built, so that they take the pictures.
    if (engine().assets().GetSprite("card")->hasPixels()) {
      art_ = ArtSource::MadeByTheApp;
    } else {
#if KESTREL_BENCH_HAS_ART
      AddKestrelArt(engine().assets());
      art_ = ArtSource::AddedByTheBenchmark;
#else
      art_ = ArtSource::Missing;
#endif
    }
    host_->Launch();
    for (int second = 0; second < 30 && !gallery(); ++second) engine().RunFor(1);
  }

  platform::Engine& engine() {
    return host_->engine();
  }
  ArtSource art() const {
    return art_;
  }

  Gallery* gallery() {
    auto* manager = GalleryManager::Instance;
    return manager && !manager->openShops.empty() ? manager->openShops.front().get() : nullptr;
  }

  // The renderer as the headless app makes it, with the app's own font and assets.
  std::unique_ptr<platform::SdlRenderer> MakeHeadlessRenderer() {
    platform::RendererSettings look;
    look.fontPath = host_->data().settings.fontPath;
    look.assetsDir = KESTREL_SOURCE_ASSETS;
    look.windowTitle = host_->data().config->productName;
    return platform::SdlRenderer::CreateHeadless(look);
  }

  // Gives the gallery a catalogue of `items` FX entries (the sixteen real FX pictures in
  // turn, on the "card" background), a level break after every `itemsPerLevel`, and lets
  // the gallery rebuild itself as the app does (ClearGallery, then PopulateGallery on the
  // next frame). False when the gallery did not end up with that many item buttons.
  bool RebuildGallery(int items, int itemsPerLevel) {
    Gallery* g = gallery();
    if (!g) return false;
    g->shop = Catalogue(items, itemsPerLevel);
    g->Clear();
    engine().RunFor(0.25);
    return static_cast<int>(g->bts.size()) == items;
  }

  // Steps the fixed clock until the app's time reaches `seconds`.
  void RunUntil(double seconds) {
    if (engine().time() < seconds) engine().RunFor(seconds - engine().time());
  }

  // `items` FX entries (the sixteen real FX pictures in turn, on the "card" background),
  // with a level break after every `itemsPerLevel`.
  ShopRef Catalogue(int items, int itemsPerLevel) {
    platform::AssetStore& sprites = engine().assets();
    auto shop = std::make_shared<GalleryShop>();
    shop->name = "Bench";
    const platform::SpriteRef card = sprites.GetSprite("card");
    for (int i = 1; i <= items; ++i) {
      const auto fxs = FxCollection();
      const std::string_view fx = fxs[static_cast<size_t>(i - 1) % fxs.size()].name;
      auto entry = std::make_shared<ItemSO>();
      entry->name = std::string(fx) + " " + std::to_string(i);
      entry->state = ButtonStates::Open;
      entry->buttonBG = card;
      entry->icon = sprites.GetSprite(FxPictureName(fx));
      shop->shopInventory.push_back(std::move(entry));
      if (itemsPerLevel > 0 && i % itemsPerLevel == 0 && i < items) {
        auto level = std::make_shared<ItemSO>();
        level->name = "Level break";
        level->state = ButtonStates::Level;
        shop->shopInventory.push_back(std::move(level));
      }
    }
    return shop;
  }

 private:
  platform::RecordingDevice device_;
  platform::MemoryPreferences prefs_;
  std::unique_ptr<AppHost> host_;
  ArtSource art_ = ArtSource::Missing;
};

}  // namespace kestrel::bench
