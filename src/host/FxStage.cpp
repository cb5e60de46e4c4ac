/*
 * Launches a headless app, brings one FX up in it and then yields its picture frame by frame. Open
 * does the set-up in a fixed order: host, renderer, launch, loading time, choice of FX, start. If
 * a step fails it returns a Problem, and the parts built so far go with the local pointer.
 * Afterwards Step advances and draws, and the readers copy what the renderer last drew, so Step
 * has to come before the first read.
 */
#include "host/FxStage.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "fx/APPManager.h"
#include "fx/FxPlayback.h"
#include "gallery/GalleryManager.h"
#include "host/AppHost.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/services/Device.h"
#include "platform/services/PngFiles.h"
#include "platform/services/Preferences.h"

namespace kestrel::host {

namespace {
// Past the loading screen, which hides at six seconds at the latest.
constexpr double kAppReadyAt = 6.5;
}  // namespace

// Members are destroyed in reverse order. The host holds plain pointers to the device and the
// preferences, so both stand before it and outlive it.
struct FxStage::Parts {
  platform::RecordingDevice device;
  platform::MemoryPreferences prefs;
  std::unique_ptr<AppHost> host;
  std::unique_ptr<platform::SdlRenderer> renderer;
};

FxStage::FxStage(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
FxStage::~FxStage() = default;

platform::Result<std::unique_ptr<FxStage>> FxStage::Open(const FxEntry& subject,
                                                         const StageSetup& setup) {
  using platform::Problem;
  auto parts = std::make_unique<Parts>();
  parts->device.SetIdentity({"Kestrel", KESTREL_VERSION, "app.kestrel.fx"});
  // Fields not set here keep their defaults: the fixed clock at 1/60 second, the offline network
  // and headless audio with no writer.
  HostSetup host;
  host.assetsDir = setup.assetsDir;
  host.prefs = &parts->prefs;
  host.device = &parts->device;
  parts->host = std::make_unique<AppHost>(host);
  AppHost& app = *parts->host;
  if (!app.data().config) {
    return Problem{"the app's data did not load from " + setup.assetsDir.string()};
  }
  platform::RendererSettings look;
  look.fontPath = app.data().settings.fontPath;
  look.assetsDir = setup.assetsDir;
  look.headlessWidth = setup.surfaceWidth;
  parts->renderer = platform::SdlRenderer::CreateHeadless(look);
  if (!parts->renderer) {
    return Problem{"no headless renderer could be made"};
  }

  platform::Engine& engine = app.engine();
  app.Launch();
  engine.RunFor(kAppReadyAt);
  APPManager* player = APPManager::Instance;
  if (!player || player->fx.empty() || !GalleryManager::Instance) {
    return Problem{"the FX screen was not built"};
  }
  // An id of 0 means the screen has no button for this name. FX 1 is then selected, because the
  // fixture hangs in the first slot.
  const int32_t onScreenId = FxButtonId(subject.name);
  const bool onScreen = onScreenId != 0;
  const int32_t id = onScreen ? onScreenId : 1;
  if (!onScreen) {
    platform::GameObject* slot = player->fx.front().get();
    platform::GameObject& fixture = engine.CreateObject(std::string(subject.name), slot);
    auto& rect = fixture.EditRect();
    // Anchors at opposite corners with no extra size make the fixture fill its slot.
    rect.anchorMin = {0, 0};
    rect.anchorMax = {1, 1};
    rect.sizeDelta = {0, 0};
    subject.build(engine, fixture);
  }
  const platform::GameObject* firstSlot = player->fx.front().get();
  FxPlayback* playback = firstSlot ? firstSlot->GetComponentInParent<FxPlayback>() : nullptr;
  if (!playback) {
    return Problem{"the FX screen has no FxPlayback over its FX"};
  }
  player->SetButton(id);
  player->time = APPManager::kOffTime;  // the countdown never ends while it is watched
  player->StartFX();
  // Straight to the FX, as the speed button would but without its sound and label.
  playback->speed = std::clamp(setup.speed, 1, 10);
  // The frame that starts it: the tutorial goes, the FX comes.
  engine.Step();
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<FxStage>(new FxStage(std::move(parts)));
}

void FxStage::Step() {
  platform::Engine& e = engine();
  e.Step();
  // The engine was given no renderer, so each frame is drawn here by hand.
  parts_->renderer->Render(e, e.overlay());
}

void FxStage::ReadFrame(std::vector<uint32_t>& rgba) const {
  parts_->renderer->ReadFrame(rgba);
}

int FxStage::width() const {
  return parts_->renderer->surfaceWidth();
}
int FxStage::height() const {
  return parts_->renderer->surfaceHeight();
}

std::vector<uint32_t> FxStage::CentreSquare() const {
  std::vector<uint32_t> frame;
  ReadFrame(frame);
  const int side = width();
  // Rows span the full width, so the square is one unbroken run of pixels. On a 270 by 480
  // surface, top is 105 and the copy starts at pixel 28350. The surface must be at least as tall
  // as it is wide.
  const int top = (height() - side) / 2;
  const auto begin = frame.begin() + static_cast<std::ptrdiff_t>(top) * side;
  return std::vector<uint32_t>(begin, begin + static_cast<std::ptrdiff_t>(side) * side);
}

platform::Result<void> FxStage::WriteCentreSquare(const std::filesystem::path& file) const {
  return platform::WritePng(file, width(), width(), CentreSquare());
}

platform::Engine& FxStage::engine() {
  return parts_->host->engine();
}

}  // namespace kestrel::host
