// Plays a tour script against a running app, between frames: waits on the app's clock,
// taps buttons by path or name, presses keys and writes dumps. A tap that cannot reach
// its button is reported with the reason and fails the run, but the tour goes on.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/Script.h"

namespace kestrel {
namespace platform {
class Engine;
class GameObject;
}  // namespace platform

namespace cli {

// The object of the button that a tap on `path` (a path or a unique name) would reach, or
// why none would.
Result<platform::GameObject*> FindTapTarget(platform::Engine& engine, const std::string& path);

class ScriptDriver {
 public:
  using WriteFile = std::function<bool(const std::filesystem::path&)>;
  // `screenshot` may be empty when there is no renderer: screenshot commands then fail.
  ScriptDriver(platform::Engine& engine, Script script, WriteFile dump, WriteFile screenshot = {});

  // Runs every command that is due at the app's current time. Taps and keys take effect
  // in the next frame's input phase.
  void Advance();
  // Every command has run and the last wait has passed.
  bool finished() const;
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  void Fail(const ScriptCommand& command, const std::string& why);

  platform::Engine& engine_;
  Script script_;
  WriteFile dump_;
  WriteFile screenshot_;
  size_t next_ = 0;
  double resumeAt_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace cli
}  // namespace kestrel
