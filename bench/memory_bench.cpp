// The whole app's resident memory with the gallery built and one FX playing. The real
// binary (build/kestrel, beside kestrel_bench; KESTREL_BINARY overrides it) runs headless
// with a tour script written into a temporary folder:
//     wait 7                 the gallery opens at two seconds, the loading screen hides at six
//     screenshot FILE        the gallery drawn, as a user sees it before choosing
//     tap NAME               the FX's button in its gallery section (taps go by name: the
//                            gallery's sections are all called "Section")
//     wait 0.5
//     tap StartButton        past the tutorial: the FX plays
//     10 x (wait 1, screenshot FILE)
// Headless frames are drawn only when a screenshot asks for one, so the screenshots make
// the renderer build its textures, text and surfaces as a window would. Run once for every
// FX of the collection, and once without the two taps (the gallery alone, drawn every
// second instead) for comparison.
// The figure is the child's peak resident set, ru_maxrss (kilobytes) of the rusage that
// wait4() returns for it. A child started directly from this process would report this
// process's own peak instead, whenever that is larger: the kernel keeps the peak of the
// memory that a process had before its exec (with posix_spawn, the benchmark's). So the
// app is started by /bin/sh in the background (the shell is small and the app is its
// child, forked from it), and this process, made the child subreaper for the while, is
// the app's parent once the shell has gone, and reaps it itself with wait4().
// As a cross-check, VmRSS (and the peak VmHWM) are read from /proc/PID/status every 50 ms
// while the app runs. They miss a peak that falls between reads, and the kernel's counts
// behind the two figures are summed with different precision, so they agree with the
// peak to within a few hundred kB, not to the kilobyte.
// Goals: under 150 MB (1 MB = 1024 kB) resident, whichever FX plays; the gallery alone at
// most 64 MB; and every FX played in turn (a run of its own) ends at most 1.2 times the
// resident memory read once the first FX has been left.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "child_process.h"
#include "fx/effects/Collection.h"

extern char** environ;

namespace kestrel::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kGoalMb = 150;
constexpr int kPlayedSeconds = 10;
constexpr int kPollMs = 50;
constexpr int kChildTimeoutMs = 120000;
constexpr const char* kGalleryOnly = "Memory/gallery_only";
constexpr const char* kEveryFx = "Memory/every_fx_in_turn";
constexpr double kGalleryGoalMb = 64;
constexpr double kEveryFxGoalRatio = 1.2;

// Makes this process the reaper of its orphaned descendants while it lives.
class SubreaperScope {
 public:
  SubreaperScope() {
    int was = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &was);
    was_ = was != 0;
    ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
  ~SubreaperScope() {
    if (!was_) prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  bool ok() const { return ok_; }

 private:
  bool was_ = false;
  bool ok_ = false;
};

std::string BenchmarkName(std::string_view fxName) {
  std::string name = "Memory/";
  for (const char c : fxName) {
    if (c != ' ') name += c;
  }
  return name;
}

// The tour: the gallery, then (with an FX) the FX started and played, a frame drawn every
// second.
std::string TourScript(const FxEntry* fx, const fs::path& shot, const fs::path&) {
  std::ostringstream script;
  script << "wait 7\n"
         << "screenshot " << shot.string() << "\n";
  if (fx) {
    script << "tap " << fx->name << "\n"
           << "wait 0.5\n"
           << "tap StartButton\n";
  }
  for (int second = 0; second < kPlayedSeconds; ++second) {
    script << "wait 1\n"
           << "screenshot " << shot.string() << "\n";
  }
  return script.str();
}

// Every FX in turn, as a user goes through the gallery: its section scrolled into view, the
// FX started, a frame drawn every second for a few seconds, played to the end of its
// countdown (30 s) and left with the end panel's back button for the gallery. A dump marks
// when the first FX has been left, and another the end, so that the resident memory at
// both moments can be read.
constexpr int kSecondsEach = 3;
// After each dump the gallery stays a while, for a few reads every kPollMs: headless, an
// idle second of app time passes in well under a millisecond, and a screenshot takes tens.
// A screenshot of its own ends the while.
constexpr int kQuietShots = 20;
std::string EveryFxScript(const FxEntry*, const fs::path& shot, const fs::path& dir) {
  std::ostringstream script;
  script << "wait 7\n";
  const auto quiet = [&](const char* end) {
    for (int i = 0; i < kQuietShots; ++i) script << "wait 1\nscreenshot " << shot.string() << "\n";
    script << "screenshot " << (dir / end).string() << "\n";
  };
  const auto all = FxCollection();
  for (size_t k = 0; k < all.size(); ++k) {
    // 1 is the top of the gallery; the FX are in the gallery's order.
    const double scrolled = all.size() > 1 ? 1.0 - static_cast<double>(k) / (all.size() - 1) : 1;
    script << "scroll MainCanvas/GalleryScreen/shop0/Scroll " << scrolled << "\n"
           << "wait 0.5\n"
           << "tap " << all[k].name << "\n"
           << "wait 0.5\n"
           << "tap StartButton\n";
    for (int second = 0; second < kSecondsEach; ++second) {
      script << "wait 1\n"
             << "screenshot " << shot.string() << "\n";
    }
    script << "wait " << 36 - kSecondsEach << "\n"
           << "tap BackButton\n"
           << "wait 0.5\n"
           << "screenshot " << shot.string() << "\n";
    if (k == 0) {
      script << "dump " << (dir / "first.json").string() << "\n";
      quiet("first_end.png");
    }
  }
  script << "dump " << (dir / "last.json").string() << "\n";
  quiet("last_end.png");
  return script.str();
}
using ScriptMaker = std::string (*)(const FxEntry*, const fs::path& shot, const fs::path& dir);

// A "Key:   1234 kB" line of /proc/PID/status, in kB; none once the process has gone.
std::optional<long> StatusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
        line[key.size()] == ':') {
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
  }
  return std::nullopt;
}

struct MemoryRun {
  long maxRssKb = 0;  // wait4's ru_maxrss
  long vmRssKb = 0;   // the largest VmRSS read while it ran
  long vmHwmKb = 0;   // VmHWM at the last read
  int statusReads = 0;
  // The lowest VmRSS read in the quiet whiles after the script's dumps first.json and
  // last.json: a screenshot holds a frame's pixels for a moment, which a read may catch.
  long afterFirstKb = 0;
  long atEndKb = 0;
};

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Starts the app through the shell, as the header says; its pid, or none with `error`.
std::optional<pid_t> StartApp(const fs::path& binary, const fs::path& dir, std::string& error) {
  const std::string launch = "err=$1; shift; \"$@\" </dev/null >/dev/null 2>\"$err\" & echo $!";
  std::vector<std::string> args = {"/bin/sh",
                                   "-c",
                                   launch,
                                   "sh",
                                   (dir / "stderr.txt").string(),
                                   binary.string(),
                                   "--headless",
                                   "--script",
                                   (dir / "tour.kes").string(),
                                   "--prefs",
                                   (dir / "prefs.json").string()};
  std::vector<char*> argv = Argv(args);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return std::nullopt;
  }
  Fd readEnd(pipeFds[0]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, pipeFds[1], STDOUT_FILENO);
  pid_t shell = 0;
  const int spawned = posix_spawn(&shell, "/bin/sh", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  close(pipeFds[1]);
  if (spawned != 0) {
    error = std::string("cannot start /bin/sh: ") + std::strerror(spawned);
    return std::nullopt;
  }
  std::string printed;
  char buffer[64];
  ssize_t n = 0;
  while ((n = read(readEnd.fd, buffer, sizeof buffer)) > 0)
    printed.append(buffer, static_cast<size_t>(n));
  int shellStatus = 0;
  waitpid(shell, &shellStatus, 0);
  const long pid = std::strtol(printed.c_str(), nullptr, 10);
  if (!WIFEXITED(shellStatus) || WEXITSTATUS(shellStatus) != 0 || pid <= 0) {
    error = "the shell did not start the app (it printed \"" + printed + "\")";
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

std::optional<MemoryRun> RunTour(const FxEntry* fx, ScriptMaker makeScript, std::string& error) {
  const fs::path binary = KestrelBinary();
  error = MissingBinaryError(binary);
  if (!error.empty()) return std::nullopt;
  TempDir dir("kestrel-memory");
  if (dir.path().empty()) {
    error = "cannot make a temporary folder";
    return std::nullopt;
  }
  const fs::path shot = dir.path() / "frame.png";
  std::ofstream(dir.path() / "tour.kes") << makeScript(fx, shot, dir.path());

  SubreaperScope reaper;
  if (!reaper.ok()) {
    error = "cannot become the child subreaper";
    return std::nullopt;
  }
  const auto pid = StartApp(binary, dir.path(), error);
  if (!pid) return std::nullopt;
  // The app is this process's child now (the shell has gone), so its pid stays its own
  // until it is reaped here.
  Fd child(OpenPidFd(*pid));
  if (child.fd < 0) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    error = "pidfd_open failed";
    return std::nullopt;
  }
  MemoryRun run;
  int waited = 0;
  for (;;) {
    pollfd fds[1] = {{child.fd, POLLIN, 0}};
    if (poll(fds, 1, kPollMs) > 0) break;
    waited += kPollMs;
    if (const auto rss = StatusKb(*pid, "VmRSS")) {
      run.vmRssKb = std::max(run.vmRssKb, *rss);
      ++run.statusReads;
      std::error_code ec;
      const auto lowest = [&](long& kb, const char* from, const char* to) {
        if (fs::exists(dir.path() / from, ec) && !fs::exists(dir.path() / to, ec))
          kb = kb ? std::min(kb, *rss) : *rss;
      };
      lowest(run.afterFirstKb, "first.json", "first_end.png");
      lowest(run.atEndKb, "last.json", "last_end.png");
      if (const auto hwm = StatusKb(*pid, "VmHWM")) run.vmHwmKb = *hwm;
    }
    if (waited > kChildTimeoutMs) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
      error = "the app did not end within 120 s";
      return std::nullopt;
    }
  }
  int status = 0;
  rusage usage{};
  if (wait4(*pid, &status, 0, &usage) != *pid) {
    error = std::string("wait4 on the app failed: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string said = FirstLine(dir.path() / "stderr.txt");
    error =
        "the app exited with status " + std::to_string(status) + (said.empty() ? "" : ": " + said);
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_regular_file(shot, ec) || fs::file_size(shot, ec) == 0) {
    error = "the app wrote no screenshot";
    return std::nullopt;
  }
  run.maxRssKb = usage.ru_maxrss;
  return run;
}

void Memory(benchmark::State& state, const FxEntry* fx, ScriptMaker makeScript) {
  for (auto _ : state) {
    std::string error;
    const auto run = RunTour(fx, makeScript, error);
    if (!run) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.counters["maxrss_kb"] = static_cast<double>(run->maxRssKb);
    state.counters["vmrss_kb"] = static_cast<double>(run->vmRssKb);
    state.counters["vmhwm_kb"] = static_cast<double>(run->vmHwmKb);
    state.counters["status_reads"] = run->statusReads;
    if (run->afterFirstKb)
      state.counters["after_first_kb"] = static_cast<double>(run->afterFirstKb);
    if (run->atEndKb) state.counters["at_end_kb"] = static_cast<double>(run->atEndKb);
  }
}

const bool kMemoryRegistered = [] {
  benchmark::RegisterBenchmark(kGalleryOnly, Memory, nullptr, TourScript)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (const FxEntry& entry : FxCollection()) {
    benchmark::RegisterBenchmark(BenchmarkName(entry.name).c_str(), Memory, &entry, TourScript)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(kEveryFx, Memory, nullptr, EveryFxScript)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

double Mb(double kb) {
  return kb / 1024;
}

void PrintMemorySummary(const Timings& timings) {
  std::printf(
      "Resident memory of the whole app, headless, gallery built, one FX started and played "
      "%d s with a frame drawn every second (peak ru_maxrss from wait4; VmRSS read every "
      "%d ms as a cross-check; 1 MB = 1024 kB):\n",
      kPlayedSeconds, kPollMs);
  std::printf("  %-16s %12s %16s %16s\n", "run", "peak (wait4)", "largest VmRSS", "VmHWM at end");
  auto row = [&](const std::string& label, const std::string& name) -> std::optional<double> {
    const auto peak = timings.Counter(name, "maxrss_kb");
    if (!peak) {
      std::printf("  %-16s not measured (%s must run)\n", label.c_str(), name.c_str());
      return std::nullopt;
    }
    std::printf("  %-16s %9.1f MB %13.1f MB %13.1f MB\n", label.c_str(), Mb(*peak),
                Mb(timings.Counter(name, "vmrss_kb").value_or(0)),
                Mb(timings.Counter(name, "vmhwm_kb").value_or(0)));
    return peak;
  };
  const auto gallery = row("gallery only", kGalleryOnly);
  std::string largest;
  double largestKb = -1;
  for (const FxEntry& entry : FxCollection()) {
    const auto peak = row(std::string(entry.name), BenchmarkName(entry.name));
    if (peak && *peak > largestKb) {
      largestKb = *peak;
      largest = entry.name;
    }
  }
  if (largestKb < 0) {
    std::printf("  no FX measured\n");
  } else {
    std::printf("  largest with an FX playing: %.1f MB (%s) (goal: under %.0f MB: %s)\n",
                Mb(largestKb), largest.c_str(), kGoalMb, Verdict(Mb(largestKb) < kGoalMb));
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf(
        "  (this benchmark process's own peak, which a child spawned from it directly would have "
        "reported: %.1f MB)\n",
        Mb(static_cast<double>(self.ru_maxrss)));
    if (gallery) {
      std::printf(
          "  the gallery alone: %.1f MB (goal: at most %.0f MB: %s); the FX adds at most %.1f MB\n",
          Mb(*gallery), kGalleryGoalMb, Verdict(Mb(*gallery) <= kGalleryGoalMb),
          Mb(largestKb - *gallery));
    }
  }
  const auto afterFirst = timings.Counter(kEveryFx, "after_first_kb");
  const auto atEnd = timings.Counter(kEveryFx, "at_end_kb");
  if (afterFirst && atEnd && *afterFirst > 0) {
    const double ratio = *atEnd / *afterFirst;
    std::printf(
        "  every FX in turn (%d s each, then back to the gallery): %.1f MB after the first, %.1f "
        "MB at the end = %.2f times (goal: at most %.1f: %s)\n",
        kSecondsEach, Mb(*afterFirst), Mb(*atEnd), ratio, kEveryFxGoalRatio,
        Verdict(ratio <= kEveryFxGoalRatio));
  } else {
    std::printf("  every FX in turn: not measured (%s must run)\n", kEveryFx);
  }
}
const bool kMemorySummary = AddSummary("8 memory", PrintMemorySummary);

}  // namespace
}  // namespace kestrel::bench
