// The command line of the kestrel executable: what a run was asked to do.
// Parsing only reads the arguments; it never opens the files they name, never touches
// the environment and never exits. Anything it cannot accept comes back as the problem,
// for main to print next to the usage text.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace kestrel::cli {

using platform::Problem;
using platform::Result;

// A window's size in pixels.
struct WindowSize {
  int width = 540;
  int height = 960;
  bool operator==(const WindowSize&) const = default;
};

struct Options {
  bool headless = false;
  // The braces let callers name only the fields they set ({.headless = true}) without warnings.
  std::optional<std::filesystem::path> assets{}, prefs{}, settings{}, script{}, screenshot{},
      dump{}, audioOut{}, log{}, markFirstFrame{}, writeThumbnails{};
  std::optional<double> seconds{};  // app time to run before stopping; none runs until closed
  int fps = 60;                     // frames per second of the fixed clock
  WindowSize window{};              // the window's size when it opens
  bool showFps = false;             // draws the frame rate at (600, 1) in screen pixels
  bool canOpenWindow = false;       // only checks whether a window could open, then exits
  bool flashReport = false;         // only prints the flash check of the FX, then exits
  std::optional<std::string> fx{};  // the one FX the flash report checks
  bool help = false;

  bool operator==(const Options&) const = default;
};

// `args` excludes the program name. Accepts "--opt VALUE" and "--opt=VALUE".
Result<Options> ParseCommandLine(std::span<const std::string_view> args);

// The synopsis followed by one line per option.
std::string Usage();

}  // namespace kestrel::cli
