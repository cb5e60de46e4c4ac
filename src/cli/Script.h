// Tour scripts: the list of things a scripted run does (wait, tap, press a key, take a
// screenshot, write a dump), one command a line. `#` starts a comment wherever it stands, so
// object and file names in a script cannot contain it.
// Parsing never runs anything: a script with a bad line is refused as a whole, so a run
// never starts half-way through a tour it cannot finish.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"

namespace kestrel::cli {

// The back keys, then the editing keys that reach the focused input field.
enum class Key { Escape, A, Backspace, Delete, Left, Right, Home, End, Enter };

struct ScriptCommand {
  enum class Kind { Wait, TapPath, TapPoint, Key, Type, Scroll, Screenshot, Dump };
  Kind kind;
  int line;             // 1-based line in the script file
  double seconds = 0;   // Wait
  std::string text{};   // TapPath, Scroll: the object path or name; Screenshot, Dump: the file;
                        // Type: the text typed
  double x = 0, y = 0;  // TapPoint: logical coordinates; Scroll: y is the position (0 to 1)
  Key key = Key::Escape;

  bool operator==(const ScriptCommand&) const = default;
};

struct Script {
  std::string fileName;
  std::vector<ScriptCommand> commands;

  bool operator==(const Script&) const = default;
};

// The first bad line wins; its error reads "FILE:LINE: what is wrong".
Result<Script> ParseScript(std::string_view text, std::string_view fileName);

// The largest script file read; a long tour is a few kilobytes.
inline constexpr size_t kMaxScriptBytes = 1024 * 1024;

// Reads and parses `file`; a file that cannot be read (missing, a folder, not a regular
// file, larger than kMaxScriptBytes) is an error naming it. A FIFO is refused, never waited
// on.
Result<Script> LoadScript(const std::filesystem::path& file);

}  // namespace kestrel::cli
