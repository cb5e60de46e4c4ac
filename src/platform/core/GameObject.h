// Scene objects: a tree of named nodes that own their children and their components.
// An object is active in the hierarchy when it and all its ancestors are active and it
// lives in a loaded scene (templates kept outside every scene are never active).
// Destroy is carried out at the end of the frame by the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel::platform {

class Engine;

// True for a component class made with ComponentOf<T> itself (not a subclass of one).
template <class T>
constexpr bool HasOwnTag() {
  if constexpr (requires { typename T::Self; }) {
    return std::is_same_v<typename T::Self, T>;
  } else {
    return false;
  }
}
template <class T>
inline constexpr bool kHasOwnTag = HasOwnTag<T>();

// Local layout of an object inside its parent's rectangle (logical pixels, y up).
struct RectTransform {
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{0, 0};
  Vector2 sizeDelta{100, 100};
  Vector2 localScale{1, 1};
  float localRotation = 0;  // degrees, counter-clockwise
};

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  std::string name;
  std::string tag;

  const RectTransform& rect() const { return rect_; }
  // For changing the local layout: the object's branch is laid out again.
  RectTransform& EditRect() {
    MarkLayoutDirty();
    return rect_;
  }
  // Lays this object and its subtree out again at the next layout pass.
  void MarkLayoutDirty();
  // Set by the layout pass: the rectangle in logical screen pixels, origin at the bottom
  // left, y up.
  const Rect& worldRect() const { return worldRect_; }
  // Which picture last showed this object's own graphic: the renderer calls MarkShown with
  // Engine::framesBegun() for each object whose graphic it puts into a picture, also when
  // the picture is not drawn again because it equals the one on screen. 0: never shown.
  // The object is on screen when it equals framesBegun() (a dump's "drawn").
  uint64_t lastShownFrame() const { return lastShownFrame_; }
  // Const: what the renderer saw, not a change to the object.
  void MarkShown(uint64_t frame) const { lastShownFrame_ = frame; }

  Engine& engine() const { return *engine_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  GameObject* parent() const { return parent_; }
  size_t childCount() const { return children_.size(); }
  // The child at `index`, or null when there is none.
  GameObject* GetChild(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
  }
  // Makes this object the last child of `parent`, keeping its local layout. A null
  // parent makes it a root of the active scene.
  void SetParent(GameObject* parent);
  // Index among its parent's children (or among the roots of its list).
  size_t SiblingIndex() const;

  // The descendant at a '/'-separated path of child names, or null.
  GameObject* Find(std::string_view path) const;
  // '/'-separated names from the root down to this object.
  std::string Path() const;
  bool markedForDestroy() const { return markedForDestroy_; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& component = *owned;
    Attach(std::move(owned));
    return component;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <class T>
  T* GetComponent() const {
    // Most look-ups name a component's own class: a tag compare finds it without a
    // dynamic_cast; base classes and subclasses take the general path.
    if constexpr (kHasOwnTag<T>) {
      for (const auto& c : components_) {
        if (c->ExactType() == T::Tag()) return static_cast<T*>(c.get());
      }
    }
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  // On this object, then its children depth first; only objects active in the hierarchy.
  template <class T>
  T* GetComponentInChildren() const {
    if (!activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (const auto& child : children_) {
      if (T* t = child->GetComponentInChildren<T>()) return t;
    }
    return nullptr;
  }
  // On this object, then its ancestors, nearest first.
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_) {
      if (T* t = o->GetComponent<T>()) return t;
    }
    return nullptr;
  }
  // Every component of a kind in this subtree, depth first, active or not.
  template <class T>
  void GetComponentsInSubtree(std::vector<T*>& out) const {
    if (T* t = GetComponent<T>()) out.push_back(t);
    for (const auto& child : children_) child->GetComponentsInSubtree(out);
  }

 private:
  friend class Engine;
  struct RootList;
  GameObject(Engine& engine, std::string objectName);
  void Attach(std::unique_ptr<Component> component);
  std::unique_ptr<GameObject> Detach();
  void RefreshActive(std::vector<Component*>& awakened, std::vector<Component*>& stopped);

  friend class LayoutPass;
  void MarkChildLayoutDirty();

  Engine* engine_;
  RectTransform rect_;
  Rect worldRect_;
  mutable uint64_t lastShownFrame_ = 0;
  bool layoutDirty_ = true;       // this object and its subtree need laying out
  bool childLayoutDirty_ = true;  // some descendant does
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>>* rootList_ = nullptr;  // set for roots only
  bool inLiveList_ = false;  // roots: in a loaded scene or the survivors
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool markedForDestroy_ = false;
  HandleId handle_;

  friend HandleId HandleOf(const GameObject* object) { return object->handle_; }
};

template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}

}  // namespace kestrel::platform
