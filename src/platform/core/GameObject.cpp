/*
 * Keeps a tree of named objects consistent while it is built, rearranged and switched on or off.
 * Ownership sits in the parent's child list or, for a root, in the list it points to, so a move
 * takes the object out with Detach and hands it on. Activation goes through RefreshActive, which
 * updates the flags down the branch and collects the affected components; only then does the
 * engine act on them. Layout changes merely raise flags for a later pass.
 */
#include "platform/core/GameObject.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace kestrel::platform {

GameObject::GameObject(Engine& engine, std::string objectName)
    : name(std::move(objectName)), engine_(&engine) {
  handle_ = ObjectHandles().Add(this);
}

GameObject::~GameObject() {
  // Handles go first, while the components still exist, so weak references already read as empty
  // when the member destructors run.
  for (auto& c : components_) ComponentHandles().Remove(c->handle_);
  ObjectHandles().Remove(handle_);
}

void GameObject::MarkLayoutDirty() {
  layoutDirty_ = true;
  if (parent_) parent_->MarkChildLayoutDirty();
}

void GameObject::MarkChildLayoutDirty() {
  // Stops at the first object already flagged, relying on its ancestors having been flagged along
  // with it.
  for (GameObject* o = this; o && !o->childLayoutDirty_; o = o->parent_)
    o->childLayoutDirty_ = true;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // Layout groups skip inactive children, so the parent's arrangement changes too.
  if (parent_) {
    parent_->MarkLayoutDirty();
  } else {
    MarkLayoutDirty();
  }
  std::vector<Component*> awakened;
  std::vector<Component*> stopped;
  RefreshActive(awakened, stopped);
  engine_->ApplyActivation(awakened, stopped);
}

void GameObject::RefreshActive(std::vector<Component*>& awakened,
                               std::vector<Component*>& stopped) {
  const bool now = activeSelf_ && (parent_ ? parent_->activeInHierarchy_ : inLiveList_);
  // With no change here nothing below can change either, since a child depends only on its own
  // flag and this one.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  for (auto& c : components_) {
    // Not yet awoken, or awoken and not yet started (the engine no longer waits to start
    // components while their object is inactive).
    if (now && !c->started_) awakened.push_back(c.get());
    if (!now && !c->routines_.empty()) stopped.push_back(c.get());
  }
  for (auto& child : children_) child->RefreshActive(awakened, stopped);
}

void GameObject::SetParent(GameObject* newParent) {
  for (GameObject* p = newParent; p; p = p->parent_) {
    if (p == this) {
      Log::Error("Cannot make \"" + name + "\" a child of its own descendant");
      return;
    }
  }
  // The old parent must be marked before Detach clears the link to it.
  if (parent_) parent_->MarkLayoutDirty();
  auto self = Detach();
  self->MarkLayoutDirty();
  if (newParent) {
    parent_ = newParent;
    newParent->children_.push_back(std::move(self));
    newParent->MarkLayoutDirty();
  } else {
    engine_->AddRoot(engine_->scene_, std::move(self), true);
  }
  std::vector<Component*> awakened;
  std::vector<Component*> stopped;
  RefreshActive(awakened, stopped);
  engine_->ApplyActivation(awakened, stopped);
}

// The returned pointer is the sole owner; dropping it destroys the object.
std::unique_ptr<GameObject> GameObject::Detach() {
  auto& siblings = parent_ ? parent_->children_ : *rootList_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [this](const auto& o) { return o.get() == this; });
  std::unique_ptr<GameObject> self = std::move(*it);
  siblings.erase(it);
  parent_ = nullptr;
  rootList_ = nullptr;
  inLiveList_ = false;
  return self;
}

size_t GameObject::SiblingIndex() const {
  const auto& siblings = parent_ ? parent_->children_ : *rootList_;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return i;
  }
  return 0;
}

// Takes the first child with each name and does not backtrack. An empty path gives this object,
// and "a/" gives the same as "a".
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* at = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (const auto& child : at->children_) {
      if (child->name == part) {
        next = child.get();
        break;
      }
    }
    if (!next) return nullptr;
    at = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<GameObject*>(at);
}

std::string GameObject::Path() const {
  std::string path = name;
  for (const GameObject* p = parent_; p; p = p->parent_) path = p->name + "/" + path;
  return path;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  c.object_ = this;
  c.handle_ = ComponentHandles().Add(&c);
  components_.push_back(std::move(component));
  // The engine is told last, when the component already has its object, handle and owner.
  engine_->OnAttached(c);
}

}  // namespace kestrel::platform
