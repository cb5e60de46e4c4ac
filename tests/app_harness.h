// A running Kestrel for tests: the real scenes and data on the fixed clock, with
// in-memory preferences, a recording device, recording audio and theme doubles, the HTTP
// double (on the app's clock; an address nobody scripted is unreachable, as when offline)
// and the recording analytics.
// The real audio manager runs too, on a headless mixer, but the app's requests reach the
// recording double, which claims the shared request slot first.
// The verbs match the tour scripts: RunFor, Tap, PressBack.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/KestrelManager.h"
#include "audio/AudioRequests.h"
#include "cli/ScriptDriver.h"
#include "engagement/DarkMode.h"
#include "fx/APPManager.h"
#include "gallery/Gallery.h"
#include "gallery/GalleryManager.h"
#include "host/AppHost.h"
#include "platform/core/Engine.h"
#include "platform/net/Mail.h"
#include "platform/net/RecordingHttp.h"
#include "platform/services/Analytics.h"
#include "platform/services/Clipboard.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "platform/services/ShareSheet.h"
#include "platform/ui/Ui.h"

namespace kestrel::testing {

// Records every request as one line, e.g. "PlayMusic music1" or "FadeOut music1 1.5".
class RecordingAudio : public AudioRequests {
 public:
  RecordingAudio() { instance = this; }
  ~RecordingAudio() override {
    if (instance == this) instance = nullptr;
  }
  void Play(const std::string& name) override { calls.push_back("Play " + name); }
  void PlayMusic(const std::string& name) override { calls.push_back("PlayMusic " + name); }
  void StopMusic(const std::string& name) override { calls.push_back("StopMusic " + name); }
  void FadeOut(const std::string& name, float duration) override {
    std::ostringstream line;
    line << "FadeOut " << name << " " << duration;
    calls.push_back(line.str());
  }
  std::vector<std::string> calls;
};

// A temporary assets folder: the shipped files, with any of them replaced.
class TempAssets {
 public:
  explicit TempAssets(const std::map<std::string, std::string>& replaced = {}) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrel-assets-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    std::filesystem::copy(KESTREL_SOURCE_ASSETS, dir_, std::filesystem::copy_options::recursive);
    for (const auto& [file, text] : replaced) std::ofstream(dir_ / file) << text;
  }
  ~TempAssets() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

class AppHarness {
 public:
  struct Options {
    // catalogue.json or config.json text replacing the shipped one.
    std::map<std::string, std::string> assets;
    std::map<std::string, int, std::less<>> prefs;
    // The system language the device reports.
    std::string language = "English";
    // Where the clips' sound files are; none: the generated ones.
    std::optional<std::filesystem::path> soundsDir;
  };

  AppHarness() : AppHarness(Options{}) {}
  explicit AppHarness(Options options) : assets_(options.assets), prefs(std::move(options.prefs)) {
    device.SetIdentity({"Kestrel", "0.1.0", "app.kestrel.fx"});
    device.SetSystemLanguage(options.language);
    HostSetup setup;
    setup.assetsDir = assets_.dir();
    setup.prefs = &prefs;
    setup.device = &device;
    setup.http = &http;
    setup.analytics = &analytics;
    setup.clipboard = &clipboard;
    setup.mail = &mail;
    setup.share = &share;
    if (options.soundsDir) setup.soundsDir = *options.soundsDir;
    host = std::make_unique<AppHost>(setup);
    // Scripts set before the first frame answer the first requests: none is sent earlier.
    http.SetClock([engine = &host->engine()] { return engine->time(); });
    host->Launch();
  }

  platform::Engine& engine() { return host->engine(); }
  void RunFor(double seconds) { engine().RunFor(seconds); }
  void Step() { engine().Step(); }

  // Taps the button at a path or unique name in the next frame, and runs that frame.
  void Tap(const std::string& path) {
    auto* object = Find(path);
    const platform::Result<platform::GameObject*> target = cli::FindTapTarget(
        engine(), object && path.find('/') != std::string::npos ? object->Path() : path);
    ASSERT_TRUE(target) << target.problem();
    engine().input().QueueAction([ref = platform::ObjectRef(*target)] {
      if (auto* o = ref.get()) {
        if (auto* button = o->GetComponent<platform::Button>()) button->Click();
      }
    });
    Step();
  }
  void PressBack(platform::Key key = platform::Key::Escape) {
    engine().input().PressKey(key);
    Step();
  }

  // The object at a path from a root, or the one object whose path ends with
  // `pathOrName` ("FX/Plasma", "Lookaround/RateButton", "Tutorial").
  platform::GameObject* Find(const std::string& pathOrName) {
    if (auto* exact = engine().FindPath(pathOrName)) return exact;
    const std::string last = pathOrName.substr(pathOrName.rfind('/') + 1);
    platform::GameObject* match = nullptr;
    for (auto* o : engine().FindObjectsNamed(last)) {
      const std::string path = o->Path();
      if (path == pathOrName || path.ends_with("/" + pathOrName)) {
        if (match) return nullptr;  // ambiguous
        match = o;
      }
    }
    return match;
  }
  bool IsActive(const std::string& pathOrName) {
    auto* o = Find(pathOrName);
    return o && o->activeInHierarchy();
  }

  KestrelManager& app() { return *KestrelManager::Instance; }
  APPManager& player() { return *APPManager::Instance; }
  GalleryManager& galleries() { return *GalleryManager::Instance; }
  Gallery* gallery() {
    auto* manager = GalleryManager::Instance;
    return manager && !manager->openShops.empty() ? manager->openShops.front().get() : nullptr;
  }
  // Runs until the gallery has been built and shown.
  void OpenGallery() {
    RunFor(2.5);
    ASSERT_NE(gallery(), nullptr);
    ASSERT_EQ(app().State, "GALLERY");
  }
  const platform::MemoryLogSink& log() const { return host->log(); }

  // Declared before `host` so that they outlive it.
  RecordingAudio audio;
  platform::RecordingDevice device;
  platform::RecordingHttpClient http;
  platform::RecordingAnalytics analytics;
  platform::RecordingClipboard clipboard;
  platform::RecordingMailClient mail;
  platform::RecordingShareSheet share;

 private:
  TempAssets assets_;

 public:
  platform::MemoryPreferences prefs;
  std::unique_ptr<AppHost> host;
};

}  // namespace kestrel::testing
