// Components: the behaviour and data attached to scene objects. A component lives as
// long as its object. Hooks, in the order the engine calls them:
//   Awake     once, at creation (for an inactive object: when first active in the hierarchy)
//   Start     once, before the component's first Update
//   Update    every frame while the component is enabled and its object active
//   OnGUI     every frame after rendering, to draw immediate-mode overlay labels
//   OnDestroy once, when the component or its object is destroyed
// A component is copied when its object is cloned: derive from ComponentOf<Derived> to
// get the copy for free. Its fields are listed once, in `Fields` (platform/core/Fields.h):
// the clone remapper and the dump both walk that list.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/Routine.h"

namespace kestrel::platform {

class Engine;
class GameObject;
class Overlay;
class FieldVisitor;

// The per-frame hooks a component's class overrides: the engine calls only those, so that a
// frame costs nothing for the many components that have no per-frame work (a gallery of
// ten thousand buttons).
struct FrameHooks {
  bool update = true;
  bool gui = true;
};

class Component {
 public:
  Component() = default;
  // Copies the authored state only: a copy belongs to no object and has not run.
  Component(const Component& other) : enabled(other.enabled) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  bool enabled = true;

  GameObject& gameObject() const { return *object_; }
  Engine& engine() const;
  bool isActiveAndEnabled() const;
  virtual std::string_view TypeName() const = 0;
  // A tag unique to the component's own class, for a fast exact-type look-up.
  virtual const void* ExactType() const = 0;

  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGUI(Overlay&) {}
  virtual void OnDestroy() {}

  virtual std::unique_ptr<Component> Copy() const = 0;
  // Which of Update and OnGUI the class overrides (ComponentOf works it out).
  virtual FrameHooks Hooks() const { return {}; }
  // Names the component's fields to `visitor`, each once: the references a clone remaps and
  // the values a dump shows. A field that only one of them may see carries a flag.
  virtual void Fields(FieldVisitor& visitor) { (void)visitor; }

  // Starts a routine owned by this component; its first step runs inside the call.
  // A component whose object is inactive cannot start routines (logged as an error).
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(const RoutineHandle& routine);
  void StopAllCoroutines();

  template <class T>
  T* GetComponent() const;

 private:
  friend class GameObject;
  friend class Engine;
  friend class Scheduler;
  GameObject* object_ = nullptr;
  HandleId handle_;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  static constexpr size_t kNoSlot = std::numeric_limits<size_t>::max();
  size_t updateSlot_ = kNoSlot;  // index in the engine's list of Update calls
  size_t guiSlot_ = kNoSlot;     // and of OnGUI calls
  std::vector<HandleId> routines_;

  friend HandleId HandleOf(const Component* component) { return component->handle_; }
};

template <class Derived, class Base = Component>
class ComponentOf : public Base {
 public:
  using Self = Derived;
  std::string_view TypeName() const override { return Derived::kTypeName; }
  static const void* Tag() { return &kTag; }
  const void* ExactType() const override { return &kTag; }
  std::unique_ptr<Component> Copy() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  // A hook that no class between Component and Derived overrides is still Component's own.
  FrameHooks Hooks() const override {
    return {.update = !std::is_same_v<decltype(&Derived::Update), void (Component::*)()>,
            .gui = !std::is_same_v<decltype(&Derived::OnGUI), void (Component::*)(Overlay&)>};
  }

 private:
  static inline const char kTag = 0;
};

}  // namespace kestrel::platform
