// The command line: picks the backend, runs the frame loop, writes the dump.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppHost.h"
#include "cli/Options.h"
#include "cli/Script.h"
#include "cli/ScriptDriver.h"
#include "platform/Log.h"
#include "platform/Preferences.h"

namespace fs = std::filesystem;
using namespace kestrel;

namespace {

fs::path DefaultAssetsDir(const char* argv0) {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  for (const fs::path& candidate :
       {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets"}) {
    if (!ec && fs::is_regular_file(candidate / "config.json", ec)) return candidate;
  }
  (void)argv0;
  return KESTREL_SOURCE_ASSETS;
}

bool WriteJson(const fs::path& file, const nlohmann::json& json) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file);
  out << json.dump(2) << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = cli::ParseCommandLine(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "kestrel: %s\n\n%s", parsed.error.c_str(), cli::Usage().c_str());
    return 2;
  }
  const cli::Options& options = *parsed.value;
  if (options.help) {
    std::printf("%s", cli::Usage().c_str());
    return 0;
  }
  if (options.canOpenWindow) return 1;  // this build has no window backend
  if (!options.headless) {
    std::fprintf(stderr,
                 "kestrel: this build has no window backend yet; run it with --headless\n");
    return 2;
  }

  if (options.screenshot || options.audioOut) {
    std::fprintf(stderr, "kestrel: %s needs the %s, which this build does not have yet\n",
                 options.screenshot ? "--screenshot" : "--audio-out",
                 options.screenshot ? "renderer" : "mixer");
    return 2;
  }

  std::optional<cli::Script> script;
  if (options.script) {
    auto loaded = cli::LoadScript(*options.script);
    if (!loaded.ok()) {
      std::fprintf(stderr, "kestrel: %s\n", loaded.error.c_str());
      return 2;
    }
    script = std::move(*loaded.value);
  }

  platform::StreamLogSink console(stderr, platform::LogLevel::Warning);
  platform::Log::AddSink(&console);
  std::FILE* logFile = nullptr;
  std::unique_ptr<platform::StreamLogSink> fileSink;
  if (options.log) {
    logFile = std::fopen(options.log->c_str(), "w");
    if (!logFile) {
      std::fprintf(stderr, "kestrel: cannot write the log file %s\n", options.log->c_str());
      return 2;
    }
    fileSink = std::make_unique<platform::StreamLogSink>(logFile);
    platform::Log::AddSink(fileSink.get());
  }

  int status = 0;
  {
    platform::FilePreferences prefs(options.prefs.value_or(platform::DefaultPreferencesPath()));
    HostSetup setup;
    setup.assetsDir = options.assets.value_or(DefaultAssetsDir(argv[0]));
    setup.settingsFile = options.settings;
    setup.prefs = &prefs;
    setup.fixedStep = 1.0 / options.fps;
    AppHost host(setup);
    host.Launch();

    auto dumpTo = [&host](const fs::path& file) { return WriteJson(file, host.Dump()); };
    std::optional<cli::ScriptDriver> driver;
    if (script) driver.emplace(host.engine(), std::move(*script), dumpTo);

    const double seconds = options.seconds.value_or(script ? -1.0 : 10.0);
    auto& engine = host.engine();
    // Without --seconds a script runs to its end, plus one frame so that its last taps
    // and keys take effect.
    bool stepAfterScript = false;
    for (;;) {
      if (driver) driver->Advance();
      const bool timeUp = seconds >= 0 && engine.time() + 1e-7 >= seconds;
      const bool scriptDone = seconds < 0 && (!driver || driver->finished());
      if (timeUp || (scriptDone && stepAfterScript)) break;
      stepAfterScript = scriptDone;
      engine.Step();
    }

    if (options.dump && !dumpTo(*options.dump)) {
      std::fprintf(stderr, "kestrel: cannot write the dump %s\n", options.dump->c_str());
      status = 1;
    }
    if (driver && !driver->failures().empty()) status = 1;
  }

  platform::Log::RemoveSink(&console);
  if (fileSink) {
    platform::Log::RemoveSink(fileSink.get());
    std::fclose(logFile);
  }
  return status;
}
