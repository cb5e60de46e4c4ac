// Weak references to scene objects and components: an index and a generation into a
// table of live things. A reference to something destroyed reads as empty; it never
// dangles. Index 0 is the null handle. Frame-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kestrel::platform {

class GameObject;
class Component;

struct HandleId {
  uint32_t index = 0;
  uint32_t generation = 0;
  friend bool operator==(HandleId, HandleId) = default;
};

class HandleTable {
 public:
  HandleId Add(void* thing);
  void Remove(HandleId id);
  void* Lookup(HandleId id) const {
    if (id.index == 0 || id.index >= slots_.size()) return nullptr;
    const Slot& s = slots_[id.index];
    return s.generation == id.generation ? s.thing : nullptr;
  }
  size_t LiveCount() const { return slots_.size() - 1 - free_.size(); }

 private:
  struct Slot {
    void* thing = nullptr;
    uint32_t generation = 1;
  };
  std::vector<Slot> slots_{1};
  std::vector<uint32_t> free_;
};

HandleTable& ObjectHandles();
HandleTable& ComponentHandles();

// Implemented in GameObject.h / Component.h, where the types are complete.
HandleId HandleOf(const GameObject* object);
HandleId HandleOf(const Component* component);

template <class T>
class Ref {
  // Anything that is not a GameObject is a component (checked where T is complete).
  static constexpr bool kIsObject = std::is_same_v<std::remove_cv_t<T>, GameObject>;

 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: a null reference reads naturally as nullptr
  Ref(T* thing) : id_(thing ? HandleOf(thing) : HandleId{}) {}  // NOLINT: implicit by design
  template <class U>
  requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>) Ref(const Ref<U>& other)
      : Ref(other.get()) {}  // NOLINT

  T* get() const {
    if constexpr (kIsObject) {
      return static_cast<T*>(ObjectHandles().Lookup(id_));
    } else {
      static_assert(std::is_base_of_v<Component, T>,
                    "Ref<T> refers to a GameObject or a Component");
      return static_cast<T*>(static_cast<Component*>(ComponentHandles().Lookup(id_)));
    }
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  HandleId id() const { return id_; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.id_ == b.id_; }

 private:
  HandleId id_;
};

using ObjectRef = Ref<GameObject>;

}  // namespace kestrel::platform
