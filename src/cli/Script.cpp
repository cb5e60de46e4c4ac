/*
 * Turns the text of a tour script into a list of commands, at most one per line, without running
 * any of them. LoadScript reads the file and passes its text to ParseScript, which cuts it into
 * lines, strips comments and blanks and gives what is left to ParseLine. That picks a parser by
 * the first word; the parser receives a command with its line number already set and returns it
 * filled in, or a problem. ParseScript puts the file name and line number before the problem and
 * stops there, so a script is accepted whole or not at all.
 */
#include "cli/Script.h"

#include "cli/Parse.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Quote.h"
#include "platform/services/FileRead.h"

namespace kestrel::cli {
namespace {

constexpr std::string_view kBlanks = " \t\r";  // "\r" so scripts saved with CRLF read the same

// Returns a view into the same text, empty if there is nothing but blanks.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(kBlanks, pos)) != std::string_view::npos) {
    // The last word has no blank after it, so the search gives npos and the minimum turns that
    // into the end of the text. Runs of blanks are skipped as one, so no token is empty.
    const size_t end = std::min(text.find_first_of(kBlanks, pos), text.size());
    tokens.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return tokens;
}

// Folds only the ASCII letters, so the result does not depend on the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A parsed line, or what is wrong with it (without the "file:line: " prefix).
using LineResult = Result<ScriptCommand>;

Problem Fail(std::string message) {
  return Problem{std::move(message)};
}

LineResult ParseWait(ScriptCommand command, std::string_view rest) {
  if (rest.empty()) return Fail("wait needs a number of seconds");
  const std::optional<double> seconds = ParseNumber<double>(rest);
  if (!seconds) return Fail("wait needs a number of seconds, got " + platform::QuotedInput(rest));
  // "inf" and "nan" parse as numbers, and NaN would slip past the sign test alone.
  if (!std::isfinite(*seconds) || *seconds < 0) {
    return Fail("wait needs a non-negative number of seconds, got " + platform::QuotedInput(rest));
  }
  command.kind = ScriptCommand::Kind::Wait;
  command.seconds = *seconds;
  return command;
}

// An object path (or unique name) as tap takes it: no empty part.
std::optional<std::string> CheckPath(std::string_view path) {
  // The result is the complaint, so an empty optional means that the path is good.
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    // In "Menu//Play" the second part starts at 5, where the next slash also is, so it is empty. A
    // leading slash, a trailing slash and an empty path are caught the same way.
    if (end == start) return "path " + platform::QuotedInput(path) + " has an empty part";
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

LineResult ParseTap(ScriptCommand command, std::string_view rest) {
  if (rest.empty()) return Fail("tap needs an object path or X Y coordinates");

  const std::vector<std::string_view> tokens = Tokens(rest);
  if (tokens.size() == 2) {
    const std::optional<double> x = ParseNumber<double>(tokens[0]);
    const std::optional<double> y = ParseNumber<double>(tokens[1]);
    // Two words are a point only if both are numbers: "10 20" is one, while "Level 2" goes on to
    // be read as a path. Three numbers are a path as well.
    if (x && y) {
      // Reported here rather than passed on, since "10 nan" would otherwise become a point that
      // lies nowhere.
      if (!std::isfinite(*x) || !std::isfinite(*y)) {
        return Fail("tap needs finite coordinates, got " + platform::QuotedInput(rest));
      }
      command.kind = ScriptCommand::Kind::TapPoint;
      command.x = *x;
      command.y = *y;
      return command;
    }
  }

  // Everything after "tap " is the path, so object names may contain spaces.
  if (const auto bad = CheckPath(rest)) return Fail("tap " + *bad);
  command.kind = ScriptCommand::Kind::TapPath;
  command.text = std::string(rest);
  return command;
}

// scroll PATH POSITION: the last word is the position, everything before it the path.
LineResult ParseScroll(ScriptCommand command, std::string_view rest) {
  // For "List View 0.5" the split falls before "0.5" and leaves the path "List View". As `rest` is
  // already trimmed, neither side of a split can be empty.
  const size_t split = rest.find_last_of(kBlanks);
  if (rest.empty() || split == std::string_view::npos) {
    return Fail("scroll needs an object path and a position from 0 (bottom) to 1 (top)");
  }
  const std::string_view path = Trim(rest.substr(0, split));
  const std::string_view number = rest.substr(split + 1);
  const std::optional<double> position = ParseNumber<double>(number);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!position || !(*position >= 0 && *position <= 1)) {
    return Fail("scroll needs a position from 0 (bottom) to 1 (top), got " +
                platform::QuotedInput(number));
  }
  if (const auto bad = CheckPath(path)) return Fail("scroll " + *bad);
  command.kind = ScriptCommand::Kind::Scroll;
  command.text = std::string(path);
  // The position travels in `y`, the field that holds the vertical coordinate for a tap on a
  // point.
  command.y = *position;
  return command;
}

LineResult ParseKey(ScriptCommand command, std::string_view rest) {
  static constexpr std::pair<std::string_view, Key> kKeys[] = {
      {"escape", Key::Escape}, {"a", Key::A},       {"backspace", Key::Backspace},
      {"delete", Key::Delete}, {"left", Key::Left}, {"right", Key::Right},
      {"home", Key::Home},     {"end", Key::End},   {"enter", Key::Enter}};
  // This list is separate text used only in messages; a key added to the table has to be added
  // here too.
  constexpr std::string_view kKnown = "escape, a, backspace, delete, left, right, home, end, enter";
  const std::vector<std::string_view> tokens = Tokens(rest);
  if (tokens.empty()) return Fail("key needs a key name (" + std::string(kKnown) + ")");
  if (tokens.size() > 1) return Fail("key takes one key name, got " + platform::QuotedInput(rest));
  command.kind = ScriptCommand::Kind::Key;
  for (const auto& [name, key] : kKeys) {
    // Key names may be written in any case, unlike the command words, which ParseLine compares
    // exactly: "key Escape" works, "Key escape" does not.
    if (EqualsIgnoringCase(tokens[0], name)) {
      command.key = key;
      return command;
    }
  }
  return Fail("unknown key " + platform::QuotedInput(tokens[0]) +
              " (known: " + std::string(kKnown) + ")");
}

// The whole rest of the line is the file name, so it may contain blanks without quotes. `verb`
// serves only the error message.
LineResult ParseFileCommand(ScriptCommand command, ScriptCommand::Kind kind, std::string_view verb,
                            std::string_view rest) {
  if (rest.empty()) return Fail(std::string(verb) + " needs a file name");
  command.kind = kind;
  command.text = std::string(rest);
  return command;
}

// `content` is the line without its comment and surrounding blanks, and not empty.
LineResult ParseLine(std::string_view content, int lineNumber) {
  // A command word alone on its line has no blank after it; the minimum then makes the word the
  // whole line and `rest` empty, which each command's own check reports.
  const size_t verbEnd = std::min(content.find_first_of(kBlanks), content.size());
  const std::string_view verb = content.substr(0, verbEnd);
  const std::string_view rest = Trim(content.substr(verbEnd));

  ScriptCommand command{};
  command.line = lineNumber;
  if (verb == "wait") return ParseWait(command, rest);
  if (verb == "tap") return ParseTap(command, rest);
  if (verb == "key") return ParseKey(command, rest);
  if (verb == "type") {
    if (rest.empty()) return Fail("type needs the text to type");
    command.kind = ScriptCommand::Kind::Type;
    // Blanks inside the text are kept, but those around it are gone, and so is everything from a
    // '#' on, because ParseScript strips them first.
    command.text = std::string(rest);
    return command;
  }
  if (verb == "scroll") return ParseScroll(command, rest);
  if (verb == "screenshot") {
    return ParseFileCommand(command, ScriptCommand::Kind::Screenshot, verb, rest);
  }
  if (verb == "dump") return ParseFileCommand(command, ScriptCommand::Kind::Dump, verb, rest);
  return Fail("unknown command " + platform::QuotedInput(verb));
}

}  // namespace

Result<Script> ParseScript(std::string_view text, std::string_view fileName) {
  Script script;
  script.fileName = std::string(fileName);

  int lineNumber = 0;
  size_t lineStart = 0;
  // The comparison includes the end, so a text that ends in a newline gets one more, empty line,
  // which is skipped. Without that newline the last line moves lineStart past the end and the loop
  // stops. An empty text gives a script without commands.
  while (lineStart <= text.size()) {
    ++lineNumber;
    const size_t newline = text.find('\n', lineStart);
    const size_t lineEnd = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    // Checked before the comment is cut off, so a NUL inside a comment is refused as well. Columns
    // are counted in bytes from 1.
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) {
      return Problem{std::string(fileName) + ":" + std::to_string(lineNumber) +
                     ": a NUL byte at column " + std::to_string(nul + 1) + " (a script is text)"};
    }
    line = line.substr(0, line.find('#'));
    line = Trim(line);
    // The number has already been counted, so messages match the line numbers an editor shows.
    if (line.empty()) continue;

    LineResult parsed = ParseLine(line, lineNumber);
    if (!parsed) {
      return Problem{std::string(fileName) + ":" + std::to_string(lineNumber) + ": " +
                     parsed.problem()};
    }
    script.commands.push_back(std::move(parsed).value());
  }
  return script;
}

Result<Script> LoadScript(const std::filesystem::path& file) {
  const std::string name = file.string();
  const platform::FileText read = platform::ReadWholeFile(file, kMaxScriptBytes);
  // A missing file is told apart from the other failures to give it the system's usual wording;
  // the rest carry the reader's own reason.
  if (read.problem == platform::FileProblem::Missing) {
    return Problem{"cannot read script " + platform::QuotedInput(name) + ": " +
                   std::strerror(ENOENT)};
  }
  if (!read.ok()) {
    return Problem{"cannot read script " + platform::QuotedInput(name) + ": it " + read.reason};
  }
  return ParseScript(read.text, name);
}

}  // namespace kestrel::cli
