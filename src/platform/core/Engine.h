// The engine: scenes, the object tree, the frame loop and the services the app reaches
// through it. One frame runs these phases, in this order (kFrameOrder):
//   input -> clock advance -> finished scene loads -> Start of new components -> Update
//   -> routines due this frame -> physics step (unless paused) -> render and overlays
//   -> end-of-frame routines -> destruction of objects marked this frame
// Frame-loop thread only. It never includes app code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Overlay.h"
#include "platform/core/Routine.h"

namespace kestrel::platform {

class Preferences;
class CloneMap;
class Device;
class AssetStore;
class Mixer;
class Localization;
class HttpClient;
class MailClient;
class Analytics;
class Clipboard;
class ShareSheet;

enum class Key { Escape, A };

enum class FramePhase {
  Input,
  ClockAdvance,
  SceneLoads,
  Start,
  Update,
  Routines,
  Physics,
  Render,
  EndOfFrame,
  Destruction,
};
inline constexpr std::array kFrameOrder = {
    FramePhase::Input,      FramePhase::ClockAdvance, FramePhase::SceneLoads, FramePhase::Start,
    FramePhase::Update,     FramePhase::Routines,     FramePhase::Physics,    FramePhase::Render,
    FramePhase::EndOfFrame, FramePhase::Destruction,
};

class Input {
 public:
  // True in the frame whose input phase saw the key go down.
  bool GetKeyDown(Key key) const;
  // The key goes down in the next frame's input phase.
  void PressKey(Key key) { pending_.push_back(key); }
  // Runs in the next frame's input phase (taps, clicks from a script or a backend).
  void QueueAction(std::function<void()> action) { actions_.push_back(std::move(action)); }
  // Called every input phase before keys and queued actions are taken (event polling).
  void AddSource(std::function<void()> source) { sources_.push_back(std::move(source)); }

 private:
  friend class Engine;
  void BeginFrame();
  std::vector<Key> pending_;
  std::vector<Key> down_;
  std::vector<std::function<void()>> actions_;
  std::vector<std::function<void()>> sources_;
};

class Physics {
 public:
  using Stepper = std::function<void(double)>;
  // When false the simulation does not step (the gallery pauses it while shown).
  bool autoSimulation = true;
  // Each stepper is called once a frame with the frame's duration while the simulation
  // runs; the number returned takes it off again.
  int AddStepper(Stepper stepper);
  void RemoveStepper(int id);

 private:
  friend class Engine;
  void Step(double deltaTime);
  std::vector<std::pair<int, Stepper>> steppers_;
  int nextStepper_ = 1;
};

class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  virtual void Render(Engine& engine, const Overlay& overlay) = 0;
};

struct Services {
  Preferences* prefs = nullptr;
  Device* device = nullptr;
  AssetStore* assets = nullptr;
  // Optional: without a mixer the app runs silently, without a table texts show their keys.
  Mixer* mixer = nullptr;
  const Localization* localization = nullptr;
  // Pumped by whoever made it (a service pump); outlives the engine's components.
  HttpClient* http = nullptr;
  // Sends the app's mail off the frame loop; it outlives the engine's components.
  MailClient* mail = nullptr;
  // Where the app's events go; it outlives the engine's components.
  Analytics* analytics = nullptr;
  // The system clipboard (copy from the share sheet, paste into input fields).
  Clipboard* clipboard = nullptr;
  // The system's share sheet (a subject and a text; nothing comes back).
  ShareSheet* share = nullptr;
};

using SceneBuilder = std::function<void(Engine&)>;

class Engine {
 public:
  Engine(Services services, std::unique_ptr<Clock> clock);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // --- Objects -------------------------------------------------------------------
  // A new active object: the last child of `parent`, or a root of the active scene.
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // A template kept outside every scene: never active in the hierarchy, never updated.
  GameObject& CreateTemplate(std::string name);
  // Deep-copies `original` as the last child of `parent` (a root of the active scene when
  // null), keeping its local layout; references into the copied tree point at the copies;
  // Awake runs on the new components once the whole copy is in place.
  GameObject& Instantiate(const GameObject& original, GameObject* parent);
  // Marks the object; it and its subtree are removed at the end of this frame.
  void Destroy(GameObject& object);
  // The object's root survives later scene loads.
  void DontDestroyOnLoad(GameObject& object);

  // Roots of the loaded scene, then the objects that survive loads.
  std::vector<GameObject*> Roots() const;
  // Active objects carrying `tag`, in tree order.
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  // Every object in the loaded scenes named `name`, active or not, in tree order.
  std::vector<GameObject*> FindObjectsNamed(std::string_view name) const;
  // '/'-separated path of names from a root.
  GameObject* FindPath(std::string_view path) const;

  // Runs `build` with Awake held back until it returns, so that the components it creates
  // see the fields it sets. Nested scopes wait for the outermost.
  void Build(const std::function<void()>& build);

  // --- Scenes ------------------------------------------------------------------------
  void RegisterScene(int index, SceneBuilder builder);
  // Replaces the loaded scene at once (used at launch).
  void LoadScene(int index);
  // Loads in the background, in single mode: completes on a later frame by replacing the
  // loaded scene; objects marked to survive stay.
  std::shared_ptr<AsyncOperation> LoadSceneAsync(int index);
  int activeScene() const { return activeScene_; }

  // --- Frame loop --------------------------------------------------------------------
  void Step();
  // Steps until `seconds` of game time have passed from now.
  void RunFor(double seconds);

  uint64_t frameCount() const { return frame_; }
  // Frames begun so far, counting the one in progress: during frame F it is F + 1, between
  // frames it equals frameCount(). What a picture made now shows is marked with it, so a
  // picture drawn in a frame's render phase and one drawn after the frame (a headless
  // screenshot) both count as showing that frame.
  uint64_t framesBegun() const { return inFrame_ ? frame_ + 1 : frame_; }
  double time() const { return time_ + timeCompensation_; }
  double deltaTime() const { return deltaTime_; }
  double unscaledDeltaTime() const { return unscaledDelta_; }
  double realtimeSinceStartup() const { return realtime_; }
  float timeScale = 1.0f;
  int targetFrameRate = -1;
  FramePhase phase() const { return phase_; }

  Input& input() { return input_; }
  Physics& physics() { return physics_; }
  Scheduler& scheduler() { return scheduler_; }
  Overlay& overlay() { return overlay_; }
  void SetRenderer(FrameRenderer* renderer) { renderer_ = renderer; }
  // Runs at the start of the routine phase, before due routines (pumps of async services).
  void AddServicePump(std::function<void()> pump) { pumps_.push_back(std::move(pump)); }

  Preferences& prefs() const { return *services_.prefs; }
  Device& device() const { return *services_.device; }
  AssetStore& assets() const { return *services_.assets; }
  // The mixer every channel plays on, or null when the app runs without sound.
  Mixer* mixer() const { return services_.mixer; }
  // The table of display texts, or null when there is none.
  const Localization* localization() const { return services_.localization; }
  HttpClient& http() const { return *services_.http; }
  MailClient& mail() const { return *services_.mail; }
  Analytics& analytics() const { return *services_.analytics; }
  Clipboard& clipboard() const { return *services_.clipboard; }
  ShareSheet& share() const { return *services_.share; }

 private:
  friend class GameObject;
  using RootList = std::vector<std::unique_ptr<GameObject>>;

  GameObject& NewObject(std::string name);
  std::unique_ptr<GameObject> CopyTree(const GameObject& from, CloneMap& map,
                                       std::vector<Component*>& copies);
  void EndBuild();
  void AddRoot(RootList& list, std::unique_ptr<GameObject> object, bool live);
  void OnAttached(Component& component);
  void ApplyActivation(std::vector<Component*>& awakened, std::vector<Component*>& stopped);
  void RunAwake(Component& component);
  // A component whose object became active: awoken if it was not, queued to start if it
  // has not started.
  void Activated(Component& component);
  void DestroyNow(GameObject& object);
  void UnloadScene();
  void RunPhase(FramePhase phase);
  void ForEachObject(const std::function<void(GameObject&)>& visit) const;

  Services services_;
  std::unique_ptr<Clock> clock_;
  Input input_;
  Physics physics_;
  Scheduler scheduler_;
  Overlay overlay_;
  FrameRenderer* renderer_ = nullptr;
  std::vector<std::function<void()>> pumps_;

  RootList scene_;
  RootList survivors_;
  RootList templates_;
  int activeScene_ = -1;
  std::map<int, SceneBuilder> builders_;
  struct PendingLoad {
    int index;
    uint64_t requestedFrame;
    std::shared_ptr<AsyncOperation> operation;
  };
  std::vector<PendingLoad> loads_;

  // The components whose class has an Update or an OnGUI, in creation order; null once
  // destroyed, until the list is compacted.
  class HookList {
   public:
    explicit HookList(size_t Component::*slot) : slot_(slot) {}
    void Add(Component& c);
    void Remove(Component& c);
    // Calls `call` on each live component that was in the list when it began.
    template <class Call>
    void ForEach(Call call) const {
      const size_t count = list_.size();
      for (size_t i = 0; i < count; ++i) {
        if (Component* c = list_[i]) call(*c);
      }
    }
    // Drops the holes once destruction has left many.
    void Compact();

   private:
    size_t Component::*slot_;
    std::vector<Component*> list_;
    size_t holes_ = 0;
  };
  HookList updaters_{&Component::updateSlot_};
  HookList guiDrawers_{&Component::guiSlot_};
  std::vector<Ref<Component>> awaitingStart_;
  std::vector<Ref<Component>> awaitingAwake_;
  int buildDepth_ = 0;
  std::vector<ObjectRef> destroyQueue_;

  uint64_t frame_ = 0;
  bool inFrame_ = false;
  bool firstFrame_ = true;
  double time_ = 0;
  double timeCompensation_ = 0;
  double deltaTime_ = 0;
  double unscaledDelta_ = 0;
  double realtime_ = 0;
  FramePhase phase_ = FramePhase::Input;
};

// Claims a single shared instance slot at creation. The first claimant keeps it; a later
// one destroys its own object and returns false.
template <class T>
bool ClaimInstance(T*& slot, T* self) {
  if (slot == nullptr) {
    slot = self;
    return true;
  }
  if (slot != self) {
    self->engine().Destroy(self->gameObject());
    return false;
  }
  return true;
}
template <class T>
void ReleaseInstance(T*& slot, const T* self) {
  if (slot == self) slot = nullptr;
}

}  // namespace kestrel::platform
