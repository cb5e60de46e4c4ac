/*
 * Turns command-line arguments into an Options value by way of one table of options.
 * ParseCommandLine looks up each argument in kOptionSpecs, settles where its value comes from and
 * hands that to the row's apply function, which checks and stores it. Usage takes its option lines
 * from the same table, so a new row is parsed and listed without further code. The first problem
 * ends the parsing, and the caller then gets that problem instead of a partly filled Options.
 */
#include "cli/Options.h"

#include "cli/Parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

namespace kestrel::cli {
namespace {

enum class Takes { Nothing, Value };

// Stores `value` into `options`, or says why it cannot.
using Apply = Result<void> (*)(Options& options, std::string_view value);

// One row of the option table. ParseCommandLine relies on `takes` to decide whether a value is
// read, so apply functions of Takes::Nothing rows are called with an empty value and ignore it.
struct OptionSpec {
  std::string_view name;  // with the leading "--"
  Takes takes;
  std::string_view valueName;  // shown in the usage and in "needs a ..." errors
  std::string_view help;
  Apply apply;
};

// The member is a template argument, not a run-time one, so each option gets a plain function that
// fits the Apply pointer in the table.
template <bool Options::*member>
Result<void> ApplyFlag(Options& options, std::string_view) {
  options.*member = true;
  return {};
}

// The path is stored as typed; a relative one stays relative.
template <std::optional<std::filesystem::path> Options::*member>
Result<void> ApplyPath(Options& options, std::string_view value) {
  options.*member = std::filesystem::path(value);
  return {};
}

// The name is not compared with the known FX here, so a misspelt one passes the parser.
Result<void> ApplyFx(Options& options, std::string_view value) {
  options.fx = std::string(value);
  return {};
}

Result<void> ApplySeconds(Options& options, std::string_view value) {
  const std::optional<double> seconds = ParseNumber<double>(value);
  if (!seconds) return Problem{"--seconds needs a number, got " + Quoted(value)};
  // The number parser accepts "inf" and "nan", and NaN is not less than 0, so the finite test has
  // to stand beside the sign test. Zero is allowed.
  if (!std::isfinite(*seconds) || *seconds < 0) {
    return Problem{"--seconds needs a non-negative number of seconds, got " + Quoted(value)};
  }
  options.seconds = *seconds;
  return {};
}

// WIDTHxHEIGHT, each from 90 to 8192 pixels.
Result<void> ApplyWindow(Options& options, std::string_view value) {
  constexpr int kSmallest = 90;
  constexpr int kLargest = 8192;
  // The first 'x' splits the text: "540x960" gives 540 and 960. In "540x960x2" the second half is
  // "960x2", which is not a whole number, so it is refused; without an 'x' both halves stay empty.
  const size_t x = value.find('x');
  const std::optional<int> width =
      x == std::string_view::npos ? std::nullopt : ParseNumber<int>(value.substr(0, x));
  const std::optional<int> height =
      x == std::string_view::npos ? std::nullopt : ParseNumber<int>(value.substr(x + 1));
  // The empty checks come first because the range tests read the numbers. Both limits are
  // themselves allowed.
  if (!width || !height || *width < kSmallest || *width > kLargest || *height < kSmallest ||
      *height > kLargest) {
    return Problem{"--window needs WIDTHxHEIGHT in pixels, each from 90 to 8192, got " +
                   Quoted(value)};
  }
  options.window = {*width, *height};
  return {};
}

Result<void> ApplyFps(Options& options, std::string_view value) {
  constexpr int kMinFps = 1;
  constexpr int kMaxFps = 1000;
  const std::optional<int> fps = ParseNumber<int>(value);
  if (!fps || *fps < kMinFps || *fps > kMaxFps) {
    // A number that is merely out of range or fractional gets the range in its message.
    if (!fps && !ParseNumber<double>(value)) {
      // Reached by text such as "fast". "59.94" fails as an int but parses as a double, so it
      // falls through to the range message, as does "0".
      return Problem{"--fps needs a number, got " + Quoted(value)};
    }
    return Problem{"--fps needs a whole number from " + std::to_string(kMinFps) + " to " +
                   std::to_string(kMaxFps) + ", got " + Quoted(value)};
  }
  options.fps = *fps;
  return {};
}

// The order of the rows is the order of the help text. The array's size is deduced from them and
// also sizes the record of options already given.
constexpr std::array kOptionSpecs{
    OptionSpec{"--headless", Takes::Nothing, "",
               "run without a window or sound device, on the fixed clock, as fast as possible",
               &ApplyFlag<&Options::headless>},
    OptionSpec{"--assets", Takes::Value, "DIR", "the data folder", &ApplyPath<&Options::assets>},
    OptionSpec{"--prefs", Takes::Value, "FILE",
               "the stored-preferences file (default $XDG_CONFIG_HOME/kestrel/prefs.json)",
               &ApplyPath<&Options::prefs>},
    OptionSpec{"--settings", Takes::Value, "FILE",
               "the deployment settings file (default assets/settings.json)",
               &ApplyPath<&Options::settings>},
    OptionSpec{"--script", Takes::Value, "FILE", "play a tour script",
               &ApplyPath<&Options::script>},
    OptionSpec{"--seconds", Takes::Value, "S",
               "run S seconds of app time, then stop (headless runs count them on the fixed "
               "clock)",
               &ApplySeconds},
    OptionSpec{"--fps", Takes::Value, "N", "frames per second of the fixed clock (default 60)",
               &ApplyFps},
    OptionSpec{"--window", Takes::Value, "WxH", "the window's size in pixels (default 540x960)",
               &ApplyWindow},
    OptionSpec{"--screenshot", Takes::Value, "FILE",
               "write a PNG of the screen at the end of the run", &ApplyPath<&Options::screenshot>},
    OptionSpec{"--dump", Takes::Value, "FILE", "write a JSON dump of the app at the end of the run",
               &ApplyPath<&Options::dump>},
    OptionSpec{"--audio-out", Takes::Value, "FILE.wav", "write a WAV of the mixed sound",
               &ApplyPath<&Options::audioOut>},
    OptionSpec{"--log", Takes::Value, "FILE", "also write the log to FILE",
               &ApplyPath<&Options::log>},
    OptionSpec{"--show-fps", Takes::Nothing, "",
               "draw the frame rate (\"FPS: 60\", or \"Pause\" while the game clock runs slower "
               "or faster) at (600, 1) in screen pixels, not scaled: outside a window narrower "
               "than 700 pixels",
               &ApplyFlag<&Options::showFps>},
    OptionSpec{"--mark-first-frame", Takes::Value, "FILE",
               "create FILE as soon as the first frame has been drawn (for start-up timing)",
               &ApplyPath<&Options::markFirstFrame>},
    OptionSpec{"--can-open-window", Takes::Nothing, "",
               "only check whether a window could open (exit status 0 if so), then exit",
               &ApplyFlag<&Options::canOpenWindow>},
    OptionSpec{"--flash-report", Takes::Nothing, "",
               "only play every FX headless at speeds 1, 5 and 10 for 10 s each and print the "
               "flashes in each one's worst second (exit status 1 if any FX flashes too often)",
               &ApplyFlag<&Options::flashReport>},
    OptionSpec{"--fx", Takes::Value, "NAME", "with --flash-report: check only the FX of that name",
               &ApplyFx},
    OptionSpec{"--write-thumbnails", Takes::Value, "DIR",
               "only play every FX headless and write its gallery thumbnail into DIR, then exit",
               &ApplyPath<&Options::writeThumbnails>},
    OptionSpec{"--help", Takes::Nothing, "", "show this text", &ApplyFlag<&Options::help>},
};

// Names must match exactly, case included, and abbreviations are not accepted. The pointer leads
// into the constant table, so it stays valid and its position there identifies the option; null
// means unknown.
const OptionSpec* FindSpec(std::string_view name) {
  for (const OptionSpec& spec : kOptionSpecs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

Result<Options> ParseCommandLine(std::span<const std::string_view> args) {
  Options options;
  // One flag per table row, at the same index as the row.
  std::array<bool, kOptionSpecs.size()> given{};

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // kestrel takes no positional arguments; a lone "-" is one too.
    if (!arg.starts_with('-') || arg == "-") {
      return Problem{"unexpected argument " + Quoted(arg)};
    }

    const size_t equals = arg.find('=');
    // For "--fps=30" this is "--fps"; without a '=' the position is npos and the whole argument is
    // the name. Only the first '=' counts, so a value may contain more of them.
    const std::string_view name = arg.substr(0, equals);
    const OptionSpec* spec = FindSpec(name);
    if (spec == nullptr) return Problem{"unknown option " + Quoted(name)};

    // The distance from the start of the table is the row's index, which holds only because
    // FindSpec returns a pointer into that table and not to a copy.
    bool& seen = given[static_cast<size_t>(spec - kOptionSpecs.data())];
    if (seen) return Problem{std::string(name) + " is given more than once"};
    seen = true;

    std::string_view value;
    if (spec->takes == Takes::Nothing) {
      // Tests for the sign rather than for a value, so "--headless=" is refused too.
      if (equals != std::string_view::npos) {
        return Problem{std::string(name) + " takes no value"};
      }
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      // The next word starting with "--" is taken as the next option, so a forgotten value
      // is reported here instead of swallowing that option; "--opt=--x" still works.
      value = args[++i];
    }
    // Catches a value option at the end of the line, one followed by another option, and an
    // explicitly empty value as in "--fx=".
    if (spec->takes == Takes::Value && value.empty()) {
      return Problem{std::string(name) + " needs a value (" + std::string(spec->valueName) + ")"};
    }

    // A word with a single dash does count as a value, so "--seconds -1" gets this far and is
    // refused by ApplySeconds with a message about the range.
    if (const Result<void> applied = spec->apply(options, value); !applied) {
      return Problem{applied.problem()};
    }
  }
  return options;
}

std::string Usage() {
  std::string usage =
      "usage: kestrel [--headless] [--assets DIR] [--prefs FILE] [--settings FILE]\n"
      "               [--script FILE] [--seconds S] [--fps N] [--window WxH]\n"
      "               [--screenshot FILE] [--dump FILE] [--audio-out FILE.wav] [--log FILE]\n"
      "               [--can-open-window] [--show-fps] [--mark-first-frame FILE] [--help]\n"
      "\n";
  constexpr size_t kHelpColumn = 24;
  for (const OptionSpec& spec : kOptionSpecs) {
    std::string left = "  ";
    left += spec.name;
    if (spec.takes == Takes::Value) {
      left += ' ';
      left += spec.valueName;
    }
    // Pads to the help column but keeps at least one blank. "  --fps N" is 9 characters and grows
    // to 24; "  --mark-first-frame FILE" is already 25, so its help starts one blank later, out of
    // line with the rest.
    left.resize(std::max(left.size() + 1, kHelpColumn), ' ');
    usage += left;
    usage += spec.help;
    usage += '\n';
  }
  usage += "\nA value may also be given as --option=VALUE.\n";
  return usage;
}

}  // namespace kestrel::cli
