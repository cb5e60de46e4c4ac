// Time from process start to the first frame, headless. The real binary (build/kestrel,
// beside kestrel_bench; KESTREL_BINARY overrides it) is started with posix_spawn, no shell,
// as
//     kestrel --headless --seconds 0.01 --mark-first-frame DIR/first-frame
//             --screenshot DIR/first.png --prefs DIR/prefs.json
// which launches the app, runs its first frame on the fixed clock (the components start:
// the loading screen with icon, name and slider), draws it, and at once creates the mark
// file; at the end it draws the frame again and writes it as a PNG. Three moments of each of
// 20 runs are timed from the posix_spawn call (inotify IN_CLOSE_WRITE, medians):
//   the time     the mark file is closed: process start, loading, scene set-up, the
//                generated art, the renderer and the first frame drawn;
//   png_ms       the PNG is closed after writing;
//   exited_ms    the process has ended (pidfd readable, then waitpid), teardown included.
// The PNG's own share, the generated art and the in-process start are also timed alone.
// Goal: start to first frame, headless, in at most 40 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "child_process.h"
#include "host/AppHost.h"
#include "host/Thumbnails.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"
#include "running_app.h"

extern char** environ;

namespace kestrel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStartGoalMs = 40;
constexpr int kRuns = 20;
constexpr int kChildTimeoutMs = 10000;
constexpr const char* kShotName = "first.png";
constexpr const char* kMarkName = "first-frame";

struct StartTimes {
  double firstFrameMs = 0;  // the app's mark file, made right after the frame was drawn
  double pngWrittenMs = 0;
  double exitedMs = 0;
};

// One start of the binary; the reason as an error when it did not write its PNG and exit 0.
std::optional<StartTimes> StartOnce(const fs::path& binary, const fs::path& dir,
                                    std::string& error) {
  const fs::path shot = dir / kShotName;
  std::error_code ec;
  fs::remove(shot, ec);
  Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch.fd < 0 || inotify_add_watch(watch.fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    error = "inotify is not available";
    return std::nullopt;
  }

  const std::string binaryPath = binary.string();
  const std::string shotPath = shot.string();
  const std::string prefsPath = (dir / "prefs.json").string();
  const std::string markPath = (dir / kMarkName).string();
  fs::remove(dir / kMarkName, ec);
  std::vector<std::string> args = {binaryPath,     "--headless", "--seconds",          "0.01",
                                   "--screenshot", shotPath,     "--mark-first-frame", markPath,
                                   "--prefs",      prefsPath};
  std::vector<char*> argv = Argv(args);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The app logs its missing sprite files; the benchmark's output stays readable.
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, binaryPath.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    error = "cannot start " + binaryPath + ": " + std::strerror(spawned);
    return std::nullopt;
  }
  Fd child(OpenPidFd(pid));
  if (child.fd < 0) {
    error = "pidfd_open failed";
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }

  auto ms = [&start](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - start).count();
  };
  std::optional<double> pngMs;
  std::optional<double> markMs;
  std::optional<double> exitMs;
  while (!exitMs) {
    pollfd fds[2] = {{watch.fd, POLLIN, 0}, {child.fd, POLLIN, 0}};
    if (poll(fds, 2, kChildTimeoutMs) <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      error = "the app did not exit within 10 s";
      return std::nullopt;
    }
    const auto now = Clock::now();
    if (fds[0].revents & POLLIN) {
      alignas(inotify_event) char buffer[4096];
      ssize_t n = 0;
      while ((n = read(watch.fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (!pngMs && event->len > 0 && std::string(event->name) == kShotName) pngMs = ms(now);
          if (!markMs && event->len > 0 && std::string(event->name) == kMarkName) markMs = ms(now);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    if (fds[1].revents & POLLIN) exitMs = ms(now);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the app exited with status " + std::to_string(status);
    return std::nullopt;
  }
  if (!pngMs || !fs::is_regular_file(shot, ec) || fs::file_size(shot, ec) == 0) {
    error = "the app wrote no screenshot";
    return std::nullopt;
  }
  if (!markMs) {
    error = "the app made no first-frame mark";
    return std::nullopt;
  }
  return StartTimes{*markMs, *pngMs, *exitMs};
}

void StartToFirstFrame(benchmark::State& state) {
  const fs::path binary = KestrelBinary();
  if (const std::string missing = MissingBinaryError(binary); !missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  // A private folder for the child's screenshot and preferences, removed afterwards.
  TempDir dir("kestrel-start");
  if (dir.path().empty()) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  for (auto _ : state) {
    std::string error;
    const auto times = StartOnce(binary, dir.path(), error);
    if (!times) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(times->firstFrameMs / 1e3);
    state.counters["png_ms"] = times->pngWrittenMs;
    state.counters["exited_ms"] = times->exitedMs;
  }
}
BENCHMARK(StartToFirstFrame)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the child does, in this process: the app as --headless sets it up, launched, one
// frame stepped. Whether it has the generated art is the app's business, as in the child.
class FirstFrameApp {
 public:
  FirstFrameApp() {
    HostSetup setup;
    setup.assetsDir = KESTREL_SOURCE_ASSETS;
    setup.prefs = &prefs_;
    host_ = std::make_unique<AppHost>(setup);
    host_->Launch();
    host_->engine().Step();
    platform::RendererSettings look;
    look.fontPath = host_->data().settings.fontPath;
    look.assetsDir = KESTREL_SOURCE_ASSETS;
    renderer_ = platform::SdlRenderer::CreateHeadless(look);
  }
  platform::Engine& engine() { return host_->engine(); }
  platform::SdlRenderer* renderer() { return renderer_.get(); }

 private:
  platform::MemoryPreferences prefs_;
  std::unique_ptr<AppHost> host_;
  std::unique_ptr<platform::SdlRenderer> renderer_;
};

std::optional<bool> g_appMakesArt;  // known once FirstFrameInProcess has run

// AppHost made and launched, the renderer made, the first frame drawn: what the child does
// before its PNG, less starting the process and less drawing the art, which the app draws
// once per process (this process drew it in an earlier benchmark or iteration).
void FirstFrameInProcess(benchmark::State& state) {
  for (auto _ : state) {
    auto app = std::make_unique<FirstFrameApp>();
    if (!app->renderer()) {
      state.SkipWithError("no headless renderer");
      return;
    }
    app->renderer()->Render(app->engine(), app->engine().overlay());
    state.PauseTiming();  // the teardown is not part of the first frame
    g_appMakesArt = app->engine().assets().GetSprite("card")->hasPixels();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(FirstFrameInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing the first frame as the 1080 x 1920 PNG, alone.
void FirstFramePng(benchmark::State& state) {
  FirstFrameApp app;
  TempDir dir("kestrel-start");
  if (!app.renderer() || dir.path().empty()) {
    state.SkipWithError("no headless renderer or no temporary folder");
    return;
  }
  app.renderer()->Render(app.engine(), app.engine().overlay());
  const fs::path shot = dir.path() / kShotName;
  for (auto _ : state) {
    if (!app.renderer()->Screenshot(shot)) {
      state.SkipWithError("the screenshot could not be written");
      return;
    }
  }
}
BENCHMARK(FirstFramePng)->Unit(benchmark::kMillisecond)->UseRealTime();

#if KESTREL_BENCH_HAS_ART
// Drawing the generated art the app draws at start: every sprite but the FX pictures that
// its thumbnails stand for, on the app's drawing threads. AddKestrelArt draws it once per
// process and shares it afterwards, so this draws it anew, as each start does.
void ArtGeneration(benchmark::State& state) {
  std::set<std::string, std::less<>> thumbnails;
  if (const auto dir = HostSetup{}.thumbnailsDir) {
    platform::AssetStore taken;
    thumbnails = AddFxThumbnails(taken, *dir);
  }
  size_t drawn = 0;
  for (auto _ : state) {
    std::vector<platform::Sprite> sprites = DrawKestrelArt(thumbnails);
    drawn = sprites.size();
    benchmark::DoNotOptimize(sprites);
  }
  state.counters["sprites"] = static_cast<double>(drawn);
}
BENCHMARK(ArtGeneration)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

void PrintStartSummary(const Timings& timings) {
  std::printf(
      "Start to first frame, headless: %s --headless --seconds 0.01 --mark-first-frame M "
      "--screenshot F, "
      "spawned without a shell, median of %d runs:\n",
      KestrelBinary().string().c_str(), kRuns);
  const auto png = timings.Seconds("StartToFirstFrame");
  const auto exited = timings.Counter("StartToFirstFrame", "exited_ms");
  if (!png) {
    std::printf("  not measured (StartToFirstFrame must run)\n");
    return;
  }
  const double firstMs = *png * 1e3;
  std::printf(
      "  process start -> first frame drawn (the app's mark): %.1f ms (goal: at most %.0f ms: "
      "%s)\n",
      firstMs, kStartGoalMs, Verdict(firstMs <= kStartGoalMs));
  const auto written = timings.Counter("StartToFirstFrame", "png_ms");
  const double pngMs = written ? *written : firstMs;
  std::printf("  process start -> that frame written as PNG: %.1f ms\n", pngMs);
  if (exited) std::printf("  process start -> process exited: %.1f ms\n", *exited);
  const auto inProcess = timings.Seconds("FirstFrameInProcess");
  const auto pngWrite = timings.Seconds("FirstFramePng");
  if (pngWrite) {
    std::printf("  of which writing the 1080x1920 PNG: %.1f ms (measured alone, in process)\n",
                *pngWrite * 1e3);
  }
  const auto art = timings.Seconds("ArtGeneration");
  if (art) {
    std::printf(
        "  drawing the generated art (all but the FX pictures the thumbnails stand for): "
        "%.1f ms (%s)\n",
        *art * 1e3,
        !g_appMakesArt   ? "whether the app draws it at start was not checked"
        : *g_appMakesArt ? "the app draws it at start: part of the figures above"
                         : "the app does not draw it at start yet");
  }
  if (inProcess) {
    std::printf(
        "  in process, the art already drawn: app host + launch + renderer + first "
        "frame drawn: %.1f ms\n",
        *inProcess * 1e3);
    if (art && g_appMakesArt.value_or(false)) {
      std::printf(
          "  what is left, starting the process (exec, dynamic linking, first use "
          "of SDL and the font): about %.1f ms\n",
          firstMs - *inProcess * 1e3 - *art * 1e3);
    }
  }
  if (art && g_appMakesArt == false) {
    const double withArt = pngMs + *art * 1e3;
    std::printf("  once the app draws its art at start: about %.1f ms (%s)\n", withArt,
                Verdict(withArt <= kStartGoalMs));
  }
}
const bool kStartSummary = AddSummary("5 start", PrintStartSummary);

}  // namespace
}  // namespace kestrel::bench
