// The command line: picks the backend (a window, or headless on the fixed clock), runs
// the frame loop, plays the tour script and writes the dump and the screenshot.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/FlashReport.h"
#include "cli/Options.h"
#include "cli/Parse.h"
#include "cli/Script.h"
#include "cli/ScriptDriver.h"
#include "host/AppHost.h"
#include "host/Thumbnails.h"
#include "platform/audio/WavWriter.h"
#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlClipboard.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/backends/sdl/WindowInput.h"
#include "platform/core/FramePacer.h"
#include "platform/core/Log.h"
#include "platform/services/Preferences.h"
#include "platform/ui/Pointer.h"

namespace fs = std::filesystem;
using namespace kestrel;

namespace {

fs::path DefaultAssetsDir() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (!ec) {
    for (const fs::path& candidate :
         {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets"}) {
      if (fs::is_regular_file(candidate / "config.json", ec)) return candidate;
    }
  }
  return KESTREL_SOURCE_ASSETS;
}

bool WriteJson(const fs::path& file, const nlohmann::json& json) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file);
  out << json.dump(2) << "\n";
  return static_cast<bool>(out);
}

struct LogFiles {
  platform::StreamLogSink console{stderr, platform::LogLevel::Warning};
  std::FILE* file = nullptr;
  std::unique_ptr<platform::StreamLogSink> fileSink;

  bool Open(const std::optional<fs::path>& path) {
    platform::Log::AddSink(&console);
    if (!path) return true;
    file = std::fopen(path->c_str(), "w");
    if (!file) return false;
    fileSink = std::make_unique<platform::StreamLogSink>(file);
    platform::Log::AddSink(fileSink.get());
    return true;
  }
  ~LogFiles() {
    platform::Log::RemoveSink(&console);
    if (fileSink) platform::Log::RemoveSink(fileSink.get());
    if (file) std::fclose(file);
  }
};

// Prints the flash table of every FX (or the one --fx names); 1 if any flashes too often.
int PrintFlashReport(const cli::Options& options) {
  std::vector<FxEntry> subjects;
  for (const FxEntry& fx : FxCollection()) {
    if (!options.fx || fx.name == *options.fx) subjects.push_back(fx);
  }
  if (subjects.empty()) {
    std::fprintf(stderr, "kestrel: no FX is called %s\n", cli::Quoted(*options.fx).c_str());
    return 2;
  }
  cli::FlashCheckSetup setup;
  setup.stage.assetsDir = options.assets.value_or(DefaultAssetsDir());
  std::vector<cli::FlashRun> runs;
  for (const FxEntry& fx : subjects) {
    for (int speed : setup.speeds) {
      runs.push_back(cli::CheckFlashes(fx, speed, setup));
      std::fprintf(stderr, ".");
    }
  }
  std::fprintf(stderr, "\n");
  std::printf("%s", cli::FlashTable(runs).c_str());
  return std::ranges::all_of(runs, &cli::FlashRun::Passes) ? 0 : 1;
}

int Run(const cli::Options& options, std::optional<cli::Script> script) {
  const bool windowed = !options.headless;
  // Before the preferences, which report a corrupt file as they open: that line belongs in
  // the dump's log too.
  platform::ScopedLogCapture log;
  platform::FilePreferences prefs(options.prefs.value_or(platform::DefaultPreferencesPath()));
  HostSetup setup;
  setup.log = &log.sink();
  setup.assetsDir = options.assets.value_or(DefaultAssetsDir());
  setup.settingsFile = options.settings;
  setup.prefs = &prefs;
  setup.network = Network::Live;
  if (options.showFps) setup.frameRate = FrameRateOverlay::Shown;
  // The window's clipboard is the desktop's; headless runs keep one of their own in memory.
  platform::SdlClipboard clipboard;
  setup.analyticsClient = AnalyticsClient::Desktop;
  if (windowed) {
    setup.clipboard = &clipboard;
    setup.fixedStep.reset();
    setup.audio = AudioOutput::Device;
  } else {
    setup.fixedStep = 1.0 / options.fps;
  }
  // Declared before the host, which writes into it until it goes.
  platform::WavWriter audioOut;
  if (options.audioOut) {
    if (const auto opened = audioOut.Open(*options.audioOut); !opened) {
      std::fprintf(stderr, "kestrel: %s\n", opened.problem().c_str());
      return 2;
    }
    setup.audioOut = &audioOut;
  }
  AppHost host(setup);
  auto& engine = host.engine();
  // No device is a warning from Open; the app then runs silently.
  std::unique_ptr<platform::SdlAudio> speaker;
  if (windowed) speaker = platform::SdlAudio::Open(host.mixer());

  platform::RendererSettings look;
  look.fontPath = host.data().settings.fontPath;
  look.assetsDir = setup.assetsDir;
  look.windowTitle = host.data().config->productName;
  look.windowWidth = options.window.width;
  look.windowHeight = options.window.height;
  std::unique_ptr<platform::SdlRenderer> renderer =
      windowed ? platform::SdlRenderer::CreateWindowed(look)
               : platform::SdlRenderer::CreateHeadless(look);
  if (windowed && !renderer) {
    std::fprintf(stderr, "kestrel: cannot open a window here; run it with --headless\n");
    return 2;
  }

  // In a window every frame is drawn (unless it would look the same); headless, frames
  // are drawn only when a screenshot asks for one, so that runs stay fast.
  platform::PointerInput pointer(engine);
  platform::WindowInput window(engine, pointer);
  if (windowed) {
    engine.SetRenderer(renderer.get());
    engine.input().AddSource([&] {
      window.Poll();
      if (window.TakeExposed()) renderer->Invalidate();
    });
  }
  auto screenshot = [&](const fs::path& file) {
    if (!renderer) return false;
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    if (!windowed) renderer->Render(engine, engine.overlay());
    return renderer->Screenshot(file);
  };
  auto dump = [&host](const fs::path& file) { return WriteJson(file, host.Dump()); };

  host.Launch();
  std::optional<cli::ScriptDriver> driver;
  if (script) driver.emplace(engine, std::move(*script), dump, screenshot);

  // Without --seconds: a window runs until it is closed, a script until its end (plus one
  // frame, so that its last taps and keys take effect), a bare headless run 10 seconds.
  const double seconds = options.seconds.value_or(windowed ? -1.0 : (driver ? -1.0 : 10.0));
  platform::SteadyPacerClock pacerClock;
  platform::FramePacer pacer(pacerClock);
  bool stepAfterScript = false;
  for (;;) {
    if (driver) driver->Advance();
    const bool timeUp = seconds >= 0 && engine.time() + 1e-7 >= seconds;
    const bool scriptDone = driver && driver->finished() && !windowed && seconds < 0;
    if (timeUp || (scriptDone && stepAfterScript) || window.quitRequested()) break;
    stepAfterScript = scriptDone;
    engine.Step();
    if (options.markFirstFrame && engine.frameCount() == 1) {
      // Headless frames are drawn on demand: draw this one to tell when it could be shown.
      if (!windowed && renderer) renderer->Render(engine, engine.overlay());
      std::ofstream(*options.markFirstFrame).flush();
    }
    if (windowed) {
      // An unchanged screen is not presented; a present may or may not wait for the
      // display. The pacer measures the frame and sleeps what is left of it either way.
      renderer->Present();
      pacer.EndFrame(engine.targetFrameRate);
    }
  }

  int status = 0;
  if (options.screenshot && !screenshot(*options.screenshot)) {
    std::fprintf(stderr, "kestrel: cannot write the screenshot %s\n", options.screenshot->c_str());
    status = 1;
  }
  if (options.dump && !dump(*options.dump)) {
    std::fprintf(stderr, "kestrel: cannot write the dump %s\n", options.dump->c_str());
    status = 1;
  }
  if (driver && !driver->failures().empty()) status = 1;
  if (audioOut.IsOpen()) {
    if (const auto closed = audioOut.Close(); !closed) {
      std::fprintf(stderr, "kestrel: %s\n", closed.problem().c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Large blocks (pictures, an FX's pixel buffers) are mapped each on its own, so that their
  // pages go back to the system once freed: by default glibc raises this threshold after
  // the first such block is freed and keeps later ones in a heap that seldom shrinks, and
  // the app would keep the memory of every FX it has played.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = cli::ParseCommandLine(args);
  if (!parsed) {
    std::fprintf(stderr, "kestrel: %s\n\n%s", parsed.problem().c_str(), cli::Usage().c_str());
    return 2;
  }
  const cli::Options& options = *parsed;
  if (options.help) {
    std::printf("%s", cli::Usage().c_str());
    return 0;
  }
  if (options.canOpenWindow) return platform::CanOpenWindow() ? 0 : 1;
  if (options.flashReport) return PrintFlashReport(options);
  if (options.writeThumbnails) {
    const std::string error =
        WriteFxThumbnails(*options.writeThumbnails, options.assets.value_or(DefaultAssetsDir()));
    if (!error.empty())
      std::fprintf(stderr, "kestrel: the thumbnails were not written: %s\n", error.c_str());
    return error.empty() ? 0 : 1;
  }
  if (options.fx) {
    std::fprintf(stderr, "kestrel: --fx names the FX for --flash-report\n");
    return 2;
  }
  if (options.audioOut && !options.headless) {
    std::fprintf(stderr,
                 "kestrel: --audio-out writes the sound of headless runs; add --headless\n");
    return 2;
  }
  if (!options.headless && !platform::CanOpenWindow()) {
    std::fprintf(stderr,
                 "kestrel: there is no display to open a window on; run it with --headless\n");
    return 2;
  }

  std::optional<cli::Script> script;
  if (options.script) {
    auto loaded = cli::LoadScript(*options.script);
    if (!loaded) {
      std::fprintf(stderr, "kestrel: %s\n", loaded.problem().c_str());
      return 2;
    }
    script = std::move(loaded).value();
  }

  LogFiles logs;
  if (!logs.Open(options.log)) {
    std::fprintf(stderr, "kestrel: cannot write the log file %s\n", options.log->c_str());
    return 2;
  }
  return Run(options, std::move(script));
}
