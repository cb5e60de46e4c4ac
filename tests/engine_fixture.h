// The engine's own test bench: an engine on the fixed 1/60 s clock with in-memory
// preferences, a recording device and an asset store, and test components that write
// what happens to them into one shared list of events ("menu Awake", "menu Start", ...).
// It never builds the app's scenes: only what each test creates itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Routine.h"
#include "platform/services/Assets.h"
#include "platform/services/Device.h"
#include "platform/services/Preferences.h"

namespace kestrel::platform {

// Readable failure messages for the engine's enums.
inline void PrintTo(RoutineStatus status, std::ostream* out) {
  constexpr const char* kNames[] = {"Running", "Finished", "Stopped"};
  *out << kNames[static_cast<int>(status)];
}
inline void PrintTo(const Vector2& v, std::ostream* out) {
  *out << "(" << v.x << ", " << v.y << ")";
}
inline void PrintTo(FramePhase phase, std::ostream* out) {
  constexpr const char* kNames[] = {"Input",      "ClockAdvance", "SceneLoads", "Start",
                                    "Update",     "Routines",     "Physics",    "Render",
                                    "EndOfFrame", "Destruction"};
  *out << kNames[static_cast<int>(phase)];
}

}  // namespace kestrel::platform

namespace kestrel::platform::engine_test {

using Events = std::vector<std::string>;

// Records Awake, Start and OnDestroy as "<label> <hook>" and counts its updates; the
// optional actions run inside the hooks. Set onAwake inside Engine::Build, where Awake
// waits for the scope to end.
class Probe : public ComponentOf<Probe> {
 public:
  static constexpr std::string_view kTypeName = "Probe";
  Probe(Events& events, std::string name) : label(std::move(name)), events_(&events) {}

  std::string label;
  int updates = 0;
  std::function<void(Probe&)> onAwake, onStart, onUpdate, onDestroy;

  void Awake() override { Hook("Awake", onAwake); }
  void Start() override { Hook("Start", onStart); }
  void Update() override {
    ++updates;
    if (onUpdate) onUpdate(*this);
  }
  void OnDestroy() override { Hook("OnDestroy", onDestroy); }

 private:
  void Hook(std::string_view hook, const std::function<void(Probe&)>& action) {
    events_->push_back(label + " " + std::string(hook));
    if (action) action(*this);
  }
  Events* events_;
};

// Runs actions in the Update phase of chosen frames.
class Driver : public ComponentOf<Driver> {
 public:
  static constexpr std::string_view kTypeName = "Driver";
  std::multimap<uint64_t, std::function<void()>> actions;
  void Update() override {
    const auto [first, last] = actions.equal_range(engine().frameCount());
    for (auto it = first; it != last; ++it) it->second();
  }
};

// Flips a flag when destroyed: a routine local that shows its frame was released.
struct ReleaseGuard {
  bool* released;
  ~ReleaseGuard() { *released = true; }
};

// Routines that wait once and then call back.
inline Routine AfterNextFrame(std::function<void()> then) {
  co_await NextFrame{};
  then();
}
inline Routine AtEndOfFrame(std::function<void()> then) {
  co_await EndOfFrame{};
  then();
}
inline Routine AfterOperation(std::shared_ptr<AsyncOperation> operation,
                              std::function<void()> then) {
  co_await *operation;
  then();
}

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() {
    auto fixed = std::make_unique<FixedClock>(1.0 / 60.0);
    clock = fixed.get();
    engine = std::make_unique<Engine>(Services{&prefs, &device, &assets}, std::move(fixed));
  }

  GameObject& Object(std::string name, GameObject* parent = nullptr) {
    return engine->CreateObject(std::move(name), parent);
  }
  Probe& AddProbe(GameObject& object, std::string probeLabel) {
    return object.AddComponent<Probe>(events, std::move(probeLabel));
  }

  // Steps until `frame` is the next frame to run.
  void StepUntilFrame(uint64_t frame) {
    while (engine->frameCount() < frame) engine->Step();
  }
  void StepFrames(int count) {
    for (int i = 0; i < count; ++i) engine->Step();
  }

  // Runs `action` in the Update phase of `frame` (a frame not yet run). The driver that
  // does it survives scene loads.
  void InUpdate(uint64_t frame, std::function<void()> action) {
    if (!driver_) {
      GameObject& object = engine->CreateObject("Driver");
      engine->DontDestroyOnLoad(object);
      driver_ = &object.AddComponent<Driver>();
    }
    driver_->actions.emplace(frame, std::move(action));
  }

  // Declared before the engine, which calls OnDestroy hooks (that write events) and
  // flushes the preferences when it goes.
  MemoryPreferences prefs;
  RecordingDevice device;
  AssetStore assets;
  Events events;
  FixedClock* clock = nullptr;  // owned by the engine
  std::unique_ptr<Engine> engine;

 private:
  Driver* driver_ = nullptr;
};

}  // namespace kestrel::platform::engine_test
