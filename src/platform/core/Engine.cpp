/*
 * Owns the object trees and drives them through the phases of a frame. Roots sit in one of three
 * lists (scene, survivors, templates), and each object owns its children. New components pass
 * through two queues: one holds back Awake while a build is open, the other holds Start until the
 * next Start phase. Destroy only marks and queues; the deletion comes in the Destruction phase, so
 * pointers stay good for the rest of the frame unless a scene is unloaded. Hooks and routines may
 * change the tree while they run, which is why queues hold Refs and are walked by index or moved
 * out first.
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Preferences.h"

namespace kestrel::platform {

bool Input::GetKeyDown(Key key) const {
  return std::find(down_.begin(), down_.end(), key) != down_.end();
}

void Input::BeginFrame() {
  down_.clear();
  for (auto& source : sources_) source();
  // Taken after the sources have run, so the keys they add to pending_ count in this same frame;
  // keys added later wait for the next one.
  down_ = std::move(pending_);
  pending_.clear();
  // Moved out before running: an action queued by another action waits for the next frame instead
  // of growing the list being walked.
  auto actions = std::move(actions_);
  actions_.clear();
  for (auto& action : actions) action();
}

Engine::Engine(Services services, std::unique_ptr<Clock> clock)
    : services_(services), clock_(std::move(clock)) {}

Engine::~Engine() {
  // The last root is read afresh each time, as an OnDestroy may change the list. The preferences
  // are flushed afterwards, so that values written by those hooks are saved too.
  for (RootList* list : {&scene_, &survivors_, &templates_}) {
    while (!list->empty()) DestroyNow(*list->back());
  }
  if (services_.prefs) services_.prefs->Flush();
}

// --- Objects ---------------------------------------------------------------------------

GameObject& Engine::NewObject(std::string name) {
  // The constructor is private to the engine; the object is owned by a list right away.
  return *new GameObject(*this, std::move(name));
}

void Engine::AddRoot(RootList& list, std::unique_ptr<GameObject> object, bool live) {
  object->rootList_ = &list;
  object->inLiveList_ = live;
  object->parent_ = nullptr;
  list.push_back(std::move(object));
}

GameObject& Engine::CreateObject(std::string name, GameObject* parent) {
  std::unique_ptr<GameObject> owned(&NewObject(std::move(name)));
  GameObject& object = *owned;
  if (parent) {
    object.parent_ = parent;
    parent->children_.push_back(std::move(owned));
    parent->MarkLayoutDirty();
  } else {
    AddRoot(scene_, std::move(owned), true);
  }
  // A new object has no components or children, so nothing can be awakened or stopped and one
  // empty list serves for both.
  std::vector<Component*> none;
  object.RefreshActive(none, none);
  return object;
}

// Templates are kept out of Roots(), so the find functions and ForEachObject do not meet them.
GameObject& Engine::CreateTemplate(std::string name) {
  std::unique_ptr<GameObject> owned(&NewObject(std::move(name)));
  GameObject& object = *owned;
  AddRoot(templates_, std::move(owned), false);
  return object;
}

// Copies the objects and components only and records each original with its copy in `map`.
// References inside the copies still point at the originals: one may name an object copied later,
// so they are remapped once the whole map is filled.
std::unique_ptr<GameObject> Engine::CopyTree(const GameObject& from, CloneMap& map,
                                             std::vector<Component*>& copies) {
  std::unique_ptr<GameObject> to(&NewObject(from.name));
  to->tag = from.tag;
  to->rect_ = from.rect_;
  to->activeSelf_ = from.activeSelf_;
  map.Add(&from, to.get());
  to->components_.reserve(from.components_.size());
  for (const auto& c : from.components_) {
    auto copy = c->Copy();
    map.Add(c.get(), copy.get());
    copies.push_back(copy.get());
    // Attached right away so that the copy has a handle to be referred to; nothing awakes
    // before the whole tree is placed.
    to->Attach(std::move(copy));
  }
  to->children_.reserve(from.children_.size());
  for (const auto& child : from.children_) {
    auto childCopy = CopyTree(*child, map, copies);
    childCopy->parent_ = to.get();
    to->children_.push_back(std::move(childCopy));
  }
  return to;
}

GameObject& Engine::Instantiate(const GameObject& original, GameObject* parent) {
  // Holds back every Awake until the copy is remapped and placed; an Awake run earlier could
  // follow a reference into the original.
  ++buildDepth_;
  CloneMap map;
  std::vector<Component*> copies;
  std::unique_ptr<GameObject> root = CopyTree(original, map, copies);
  CloneRemapper remapper(map);
  for (Component* c : copies) c->Fields(remapper);
  GameObject& result = *root;
  if (parent) {
    root->parent_ = parent;
    parent->children_.push_back(std::move(root));
    parent->MarkLayoutDirty();
  } else {
    AddRoot(scene_, std::move(root), true);
  }
  std::vector<Component*> awakened;
  std::vector<Component*> stopped;
  result.RefreshActive(awakened, stopped);
  ApplyActivation(awakened, stopped);
  // Outside a build the depth falls from 1 to 0 here and the copy is awake on return. Within one
  // it falls from 2 to 1, and the caller gets a copy whose Awake is still to come.
  EndBuild();
  return result;
}

void Engine::Destroy(GameObject& object) {
  // Marking covers the whole subtree, so destroying a child of a marked object, or the same object
  // twice, queues nothing more.
  if (object.markedForDestroy_) return;
  std::function<void(GameObject&)> mark = [&](GameObject& o) {
    o.markedForDestroy_ = true;
    for (auto& child : o.children_) mark(*child);
  };
  mark(object);
  destroyQueue_.push_back(&object);
}

// Works in passes over the whole subtree, parents before children: all are marked and their
// routines stopped before the first OnDestroy runs, and nothing is freed until the last has
// returned, so a hook can still reach its neighbours.
void Engine::DestroyNow(GameObject& object) {
  std::vector<GameObject*> subtree;
  std::function<void(GameObject&)> collect = [&](GameObject& o) {
    subtree.push_back(&o);
    for (auto& child : o.children_) collect(*child);
  };
  collect(object);
  for (GameObject* o : subtree) {
    o->markedForDestroy_ = true;
    for (auto& c : o->components_) {
      c->destroyed_ = true;
      scheduler_.StopAllOwnedBy(c.get());
    }
  }
  for (GameObject* o : subtree) {
    for (auto& c : o->components_) {
      // A component that never awoke, such as one in a template, gets no OnDestroy.
      if (c->awoken_) c->OnDestroy();
    }
  }
  for (GameObject* o : subtree) {
    for (auto& c : o->components_) {
      // OnDestroy may have started routines on a neighbour that is going too.
      scheduler_.StopAllOwnedBy(c.get());
      updaters_.Remove(*c);
      guiDrawers_.Remove(*c);
    }
  }
  if (object.parent_) object.parent_->MarkLayoutDirty();
  object.Detach();  // the returned owner deletes the subtree here
}

void Engine::DontDestroyOnLoad(GameObject& object) {
  // Only roots can change lists, so the whole tree above the object survives with it.
  GameObject* root = &object;
  while (root->parent_) root = root->parent_;
  if (root->rootList_ == &survivors_ || root->rootList_ == &templates_) return;
  auto owned = root->Detach();
  AddRoot(survivors_, std::move(owned), true);
}

std::vector<GameObject*> Engine::Roots() const {
  std::vector<GameObject*> roots;
  for (const auto& r : scene_) roots.push_back(r.get());
  for (const auto& r : survivors_) roots.push_back(r.get());
  return roots;
}

// Visits parents before children, inactive objects included. The roots are a snapshot of plain
// pointers, so `visit` must not unload the scene.
void Engine::ForEachObject(const std::function<void(GameObject&)>& visit) const {
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    visit(o);
    for (auto& child : o.children_) walk(*child);
  };
  for (GameObject* root : Roots()) walk(*root);
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> found;
  ForEachObject([&](GameObject& o) {
    if (o.activeInHierarchy() && o.tag == tag) found.push_back(&o);
  });
  return found;
}

std::vector<GameObject*> Engine::FindObjectsNamed(std::string_view name) const {
  std::vector<GameObject*> found;
  ForEachObject([&](GameObject& o) {
    if (o.name == name) found.push_back(&o);
  });
  return found;
}

GameObject* Engine::FindPath(std::string_view path) const {
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  // For "Menu/Panel/Ok" the root must be named "Menu", and its Find gets "Panel/Ok". Where roots
  // share a name, one without the rest of the path is passed over for the next.
  for (GameObject* root : Roots()) {
    if (root->name != first) continue;
    if (slash == std::string_view::npos) return root;
    if (GameObject* found = root->Find(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

void Engine::Build(const std::function<void()>& build) {
  ++buildDepth_;
  build();
  EndBuild();
}

void Engine::EndBuild() {
  // Only the outermost build wakes anything. An Awake that calls Build or Instantiate gets to zero
  // again, and that inner call drains the whole queue; the loop below then sees size 0 and ends.
  if (--buildDepth_ > 0) return;
  // Awake in creation order; an Awake may create more objects, which join the queue.
  for (size_t i = 0; i < awaitingAwake_.size(); ++i) {
    if (Component* c = awaitingAwake_[i].get()) Activated(*c);
  }
  awaitingAwake_.clear();
}

void Engine::OnAttached(Component& component) {
  const FrameHooks hooks = component.Hooks();
  // Joins the lists even while inactive; the Update and Render phases check the state before each
  // call.
  if (hooks.update) updaters_.Add(component);
  if (hooks.gui) guiDrawers_.Add(component);
  if (component.object_->activeInHierarchy()) {
    std::vector<Component*> awakened{&component};
    std::vector<Component*> none;
    ApplyActivation(awakened, none);
  }
}

void Engine::ApplyActivation(std::vector<Component*>& awakened, std::vector<Component*>& stopped) {
  for (Component* c : stopped) scheduler_.StopAllOwnedBy(c);
  if (buildDepth_ > 0) {
    for (Component* c : awakened) awaitingAwake_.emplace_back(c);
    return;
  }
  // Held as Refs because one Awake may destroy a component further down the list.
  std::vector<Ref<Component>> refs(awakened.begin(), awakened.end());
  for (auto& ref : refs) {
    if (Component* c = ref.get()) Activated(*c);
  }
}

void Engine::Activated(Component& c) {
  // An earlier Awake may have deactivated the object again; it then waits for its next activation.
  // Once started, a component has nothing left to run here.
  if (!c.object_->activeInHierarchy() || c.started_) return;
  if (!c.awoken_) {
    RunAwake(c);
  } else {
    // Awake but not started: it was hidden before its Start, and the Start phase drops hidden
    // components from the queue.
    awaitingStart_.emplace_back(&c);
  }
}

void Engine::RunAwake(Component& component) {
  // Set before the call, so that an Awake that switches its own object off and on does not run
  // twice. Queued before it too, so that the component starts ahead of those its Awake creates.
  component.awoken_ = true;
  awaitingStart_.emplace_back(&component);
  component.Awake();
}

// --- Scenes ----------------------------------------------------------------------------

void Engine::RegisterScene(int index, SceneBuilder builder) {
  builders_[index] = std::move(builder);
}

void Engine::UnloadScene() {
  while (!scene_.empty()) DestroyNow(*scene_.back());
}

void Engine::LoadScene(int index) {
  auto it = builders_.find(index);
  if (it == builders_.end()) {
    Log::Error("Scene " + std::to_string(index) + " is not registered");
    return;
  }
  UnloadScene();
  activeScene_ = index;
  // Run from a copy, as the builder may register this index again and replace the stored function
  // while it runs.
  SceneBuilder builder = it->second;
  Build([&] { builder(*this); });
}

std::shared_ptr<AsyncOperation> Engine::LoadSceneAsync(int index) {
  auto operation = std::make_shared<AsyncOperation>();
  loads_.push_back({index, frame_, operation});
  return operation;
}

// --- Frame loop ------------------------------------------------------------------------

void Engine::Step() {
  inFrame_ = true;
  for (FramePhase phase : kFrameOrder) {
    phase_ = phase;
    RunPhase(phase);
  }
  ++frame_;
  inFrame_ = false;
}

// Counts scaled time and runs at least one frame for a positive length. The tolerance keeps a
// rounding remainder from costing an extra frame. On a new engine with steps of 1/60, one second
// takes 61 frames, since the first stays at time zero.
void Engine::RunFor(double seconds) {
  const double until = time() + seconds;
  if (seconds <= 0) return;
  do {
    Step();
  } while (time() < until - 1e-7);
}

void Engine::RunPhase(FramePhase phase) {
  switch (phase) {
    case FramePhase::Input:
      // Taps run in this phase and may start routines: their waits belong to this frame
      // and count from its time, which the clock advance sets next.
      scheduler_.BeginInput(frame_);
      input_.BeginFrame();
      break;

    case FramePhase::ClockAdvance: {
      const double delta = clock_->NextFrameDelta();
      unscaledDelta_ = delta;
      deltaTime_ = delta * timeScale;
      // The first frame is time zero; every later one is one frame's time further.
      if (!firstFrame_) {
        // Compensated summation: sixty steps of 1/60 s make exactly one second, so that
        // "six seconds after launch" reads 6, not 5.9999999999.
        const double sum = time_ + deltaTime_;
        // Recovers what the addition rounded away by subtracting the sum from the larger operand
        // first: 1e16 + 1 gives 1e16, and (1e16 - 1e16) + 1 keeps the lost 1.
        timeCompensation_ += std::abs(time_) >= std::abs(deltaTime_) ? (time_ - sum) + deltaTime_
                                                                     : (deltaTime_ - sum) + time_;
        time_ = sum;
        realtime_ += delta;
      }
      firstFrame_ = false;
      scheduler_.ClockAdvanced(time());
      break;
    }

    case FramePhase::SceneLoads: {
      // Moved out first, since a scene being built may ask for another load, which then goes into
      // the emptied list.
      auto loads = std::move(loads_);
      loads_.clear();
      for (auto& load : loads) {
        // A load asked for in frame 10, in whatever phase, is put back during frame 10 and runs in
        // frame 11.
        if (load.requestedFrame >= frame_) {
          loads_.push_back(load);
          continue;
        }
        LoadScene(load.index);
        load.operation->Complete();
      }
      break;
    }

    case FramePhase::Start: {
      // Components made active during this phase start in it too. One whose object is
      // inactive leaves the queue, and joins it again when its object is activated: a
      // frame does not pay for what is hidden.
      for (size_t i = 0; i < awaitingStart_.size(); ++i) {
        // Fetched by index each time, because a Start may append to the queue and move its
        // storage.
        Component* c = awaitingStart_[i].get();
        if (!c || c->started_ || !c->isActiveAndEnabled() || c->object_->markedForDestroy()) {
          continue;
        }
        // Set before the call; it also makes a second entry for the same component harmless.
        c->started_ = true;
        c->Start();
      }
      // A disabled component on an active object stays queued: `enabled` is a plain field, so
      // nothing would put it back when it is switched on.
      std::erase_if(awaitingStart_, [](const Ref<Component>& r) {
        const Component* c = r.get();
        return !c || c->started_ || !c->object_->activeInHierarchy();
      });
      break;
    }

    case FramePhase::Update:
      updaters_.ForEach([](Component& c) {
        // A component awakened after this frame's Start phase has not started, so its first Update
        // waits for the next frame.
        if (c.started_ && c.isActiveAndEnabled()) c.Update();
      });
      break;

    case FramePhase::Routines:
      for (auto& pump : pumps_) pump();
      scheduler_.RunDue();
      break;

    case FramePhase::Physics:
      if (physics_.autoSimulation) physics_.Step(deltaTime_);
      break;

    case FramePhase::Render: {
      overlay_.Clear();
      guiDrawers_.ForEach([this](Component& c) {
        if (c.started_ && c.isActiveAndEnabled()) {
          // Reset for each component, so that a depth set by one OnGUI does not carry over to the
          // next.
          overlay_.depth = 0;
          c.OnGUI(overlay_);
        }
      });
      if (renderer_) renderer_->Render(*this, overlay_);
      break;
    }

    case FramePhase::EndOfFrame:
      scheduler_.RunEndOfFrame();
      break;

    case FramePhase::Destruction: {
      // An OnDestroy may queue more objects, so this repeats until none are left. A Ref is null
      // when its object already went with a parent or a scene.
      while (!destroyQueue_.empty()) {
        auto queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& ref : queue) {
          if (GameObject* o = ref.get()) DestroyNow(*o);
        }
      }
      // Compacting moves entries, so it is done here, outside the Update and OnGUI walks.
      updaters_.Compact();
      guiDrawers_.Compact();
      if (services_.prefs) services_.prefs->Flush();
      break;
    }
  }
}

void Engine::HookList::Add(Component& c) {
  // slot_ names the component's member that holds its index in this list, which lets Remove find
  // the entry without a search.
  c.*slot_ = list_.size();
  list_.push_back(&c);
}

void Engine::HookList::Remove(Component& c) {
  size_t& slot = c.*slot_;
  if (slot == Component::kNoSlot) return;
  // Leaves a hole instead of erasing: the other components' slots stay right, and a walk in
  // progress keeps its place.
  list_[slot] = nullptr;
  slot = Component::kNoSlot;
  ++holes_;
}

void Engine::HookList::Compact() {
  // Waits for more than 64 holes that also exceed a quarter of the list: of 400 entries, 100 holes
  // are left alone and 101 are cleared. Order is kept, and the slots are then renumbered.
  if (holes_ <= 64 || holes_ * 4 <= list_.size()) return;
  std::erase(list_, nullptr);
  for (size_t i = 0; i < list_.size(); ++i) list_[i]->*slot_ = i;
  holes_ = 0;
}

int Physics::AddStepper(Stepper stepper) {
  steppers_.emplace_back(nextStepper_, std::move(stepper));
  // Returns the id just stored and moves on, so ids are not reused.
  return nextStepper_++;
}

void Physics::RemoveStepper(int id) {
  std::erase_if(steppers_, [id](const auto& entry) { return entry.first == id; });
}

void Physics::Step(double deltaTime) {
  // Over a copy, as a stepper may add or remove one while it runs: those added wait for the
  // next frame, and those removed are not called again.
  const auto steppers = steppers_;
  for (const auto& [id, step] : steppers) {
    // Looked up by id, as two std::function objects cannot be compared with each other.
    const bool stillThere =
        std::ranges::any_of(steppers_, [id = id](const auto& entry) { return entry.first == id; });
    if (stillThere) step(deltaTime);
  }
}

}  // namespace kestrel::platform
