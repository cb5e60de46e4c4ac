// The command line: picks the backend (a window, or headless on the fixed clock), runs
// the frame loop, plays the tour script and writes the dump and the screenshot.
// Every output is written whole (a temporary file renamed over it) or not at all; one
// that cannot be written is said on standard error and ends the run with status 1, and
// nothing on the way to one throws.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "platform/core/Dump.h"
#include "platform/core/FramePacer.h"
#include "platform/core/Log.h"
#include "platform/core/Result.h"
#include "platform/services/FileReplace.h"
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

// A target that exists and is neither a regular file nor a folder (/dev/stdout, a pipe) is
// written in place: a rename would put a regular file where the device was.
bool IsWrittenInPlace(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

platform::Result<void> WriteInPlace(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return platform::Problem{std::strerror(errno)};
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      ::close(fd);
      return platform::Problem{std::strerror(error)};
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  if (::close(fd) != 0) return platform::Problem{std::strerror(errno)};
  return {};
}

// An output file written whole: a reader sees the old file (or none) or the new one,
// never a part of it; its folder is made when missing.
platform::Result<void> WriteOutput(const fs::path& file, std::string_view bytes) {
  if (IsWrittenInPlace(file)) return WriteInPlace(file, bytes);
  return platform::ReplaceFile(file, bytes);
}

// Prints why when the output could not be written.
bool Reported(const platform::Result<void>& written, std::string_view what, const fs::path& file) {
  if (written) return true;
  std::fprintf(stderr, "kestrel: cannot write the %.*s %s: %s\n", static_cast<int>(what.size()),
               what.data(), file.c_str(), written.problem().c_str());
  return false;
}

struct LogFiles {
  platform::StreamLogSink console{stderr, platform::LogLevel::Warning};
  std::FILE* file = nullptr;
  std::unique_ptr<platform::StreamLogSink> fileSink;

  LogFiles() { platform::Log::AddSink(&console); }

  // The file is written as the run goes, so that a run that ends badly still leaves it.
  platform::Result<void> Open(const fs::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    file = std::fopen(path.c_str(), "w");
    if (!file) return platform::Problem{std::strerror(errno)};
    fileSink = std::make_unique<platform::StreamLogSink>(file);
    platform::Log::AddSink(fileSink.get());
    return {};
  }
  // Whether every line reached the file.
  platform::Result<void> Close() {
    if (!file) return {};
    platform::Log::RemoveSink(fileSink.get());
    const int lineError = fileSink->writeError();
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    file = nullptr;
    if (lineError != 0) return platform::Problem{std::strerror(lineError)};
    if (!closed) return platform::Problem{std::strerror(closeError)};
    return {};
  }
  ~LogFiles() {
    (void)Close();
    platform::Log::RemoveSink(&console);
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
  // An output that cannot be written does not stop the run; the run ends with status 1.
  int status = 0;
  // Declared before the host, which writes into it until it goes.
  platform::WavWriter audioOut;
  bool capturing = false;
  if (options.audioOut) {
    std::error_code ec;
    if (options.audioOut->has_parent_path())
      fs::create_directories(options.audioOut->parent_path(), ec);
    if (const auto opened = audioOut.Open(*options.audioOut); !opened) {
      std::fprintf(stderr, "kestrel: the sound capture was not written: %s\n",
                   opened.problem().c_str());
      status = 1;
    } else {
      setup.audioOut = &audioOut;
      capturing = true;
    }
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
    if (!windowed) renderer->Render(engine, engine.overlay());
    if (!IsWrittenInPlace(file)) return renderer->Screenshot(file);
    // The picture is made in a file of its own and copied into the device.
    std::string picture = (fs::temp_directory_path() / "kestrel-screenshot-XXXXXX").string();
    const int fd = ::mkstemp(picture.data());
    if (fd < 0) return Reported(platform::Problem{std::strerror(errno)}, "screenshot", file);
    ::close(fd);
    bool written = renderer->Screenshot(picture);
    if (written) {
      std::ifstream in(picture, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      written = Reported(WriteInPlace(file, bytes), "screenshot", file);
    }
    std::error_code ec;
    fs::remove(picture, ec);
    return written;
  };
  // Nothing on the way to a dump file may throw: a dump that cannot be made or written is
  // reported like any output.
  auto dump = [&host](const fs::path& file) {
    platform::Result<void> written;
    try {
      written = WriteOutput(file, platform::DumpText(host.Dump()));
    } catch (const std::exception& failure) {
      written =
          platform::Problem{std::string("the dump could not be made (") + failure.what() + ")"};
    }
    return Reported(written, "dump", file);
  };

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
      if (!Reported(WriteOutput(*options.markFirstFrame, ""), "first-frame mark",
                    *options.markFirstFrame))
        status = 1;
    }
    if (windowed) {
      // An unchanged screen is not presented; a present may or may not wait for the
      // display. The pacer measures the frame and sleeps what is left of it either way.
      renderer->Present();
      pacer.EndFrame(engine.targetFrameRate);
    }
  }

  if (options.screenshot && !screenshot(*options.screenshot)) {
    std::fprintf(stderr, "kestrel: cannot write the screenshot %s\n", options.screenshot->c_str());
    status = 1;
  }
  // The dump says why itself.
  if (options.dump && !dump(*options.dump)) status = 1;
  if (driver && !driver->failures().empty()) status = 1;
  if (capturing) {
    if (const auto closed = audioOut.Close(); !closed) {
      std::fprintf(stderr, "kestrel: the sound capture was not written: %s\n",
                   closed.problem().c_str());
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
  int status = 0;
  if (options.log && !Reported(logs.Open(*options.log), "log file", *options.log)) status = 1;
  status = std::max(status, Run(options, std::move(script)));
  if (options.log && !Reported(logs.Close(), "log file", *options.log))
    status = std::max(status, 1);
  return status;
}
