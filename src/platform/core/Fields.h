// Field lists: each component names its fields once, in `Fields(FieldVisitor&)`, and every
// job that needs them walks that one list. Two do today: the clone remapper points the
// references of a copy at the copies of their targets, and the dump writes each field under
// its own name. A field that only one of them may see says so with a flag in its entry:
//
//   void Gallery::Fields(FieldVisitor& v) {
//     v.Field("contentPanel", contentPanel, FieldFlags::NotDumped);  // remapped, not dumped
//     v.Field("shopID", shopID);                                     // dumped
//     v.Field("bts", bts);                                           // both
//   }
//
// What the dump writes for each kind of field:
//   numbers, bool             as JSON numbers and booleans, of the field's own type
//   strings                   as strings (null while empty with NullWhenEmpty)
//   enumerations              as their integer value
//   Color, Vector2            as [r, g, b, a] and [x, y]
//   named assets              shared_ptr to anything with a `name` (sprites, textures,
//                             catalogues): the name, "" for none (null with NullWhenEmpty)
//   Ref<GameObject>           the object's name, "" for none (null with NullWhenEmpty)
//   Ref<a component>          the component's type name, "" for none
//   vectors of Refs           the names of the live objects (for components: of their
//                             objects), in order; with Count, the number of entries
//   vectors of strings        arrays of strings
//   vectors of named assets   arrays of their names, null for an empty slot
//   Structured values         the JSON they are made of (a list of records)
// Values can be computed (`v.Field("listeners", onClick.boundCount())`): only references
// are written to. Visiting never owns, keeps or destroys anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel::platform {

using Json = nlohmann::json;

enum class FieldFlags : uint8_t {
  None = 0,
  NotDumped = 1 << 0,      // a reference that clones remap but dumps leave out
  NotRemapped = 1 << 1,    // a reference that a clone keeps pointing at the original's target
  NullWhenEmpty = 1 << 2,  // dumped as null while empty (a string, an asset, a reference)
  Count = 1 << 3,          // a list dumped as the number of its entries
};
constexpr FieldFlags operator|(FieldFlags a, FieldFlags b) {
  return static_cast<FieldFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool HasFlag(FieldFlags set, FieldFlags flag) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(flag)) != 0;
}

// One entry of a field list as a visitor meets it.
struct FieldEntry {
  std::string_view name;
  FieldFlags flags = FieldFlags::None;
  // One reference of a list entry; the list itself was met just before (BeginList).
  bool inList = false;

  bool dumped() const { return !HasFlag(flags, FieldFlags::NotDumped); }
  bool remapped() const { return !HasFlag(flags, FieldFlags::NotRemapped); }
};

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;

  // Numbers and booleans.
  template <class Number>
  requires std::is_arithmetic_v<Number>
  void Field(std::string_view name, Number value, FieldFlags flags = FieldFlags::None) {
    if (seesValues()) VisitValue({name, flags}, Json(value));
  }
  template <class Enum>
  requires std::is_enum_v<Enum>
  void Field(std::string_view name, Enum value, FieldFlags flags = FieldFlags::None) {
    Field(name, static_cast<std::underlying_type_t<Enum>>(value), flags);
  }
  void Field(std::string_view name, std::string_view text, FieldFlags flags = FieldFlags::None);
  void Field(std::string_view name, const Color& colour, FieldFlags flags = FieldFlags::None);
  void Field(std::string_view name, Vector2 vector, FieldFlags flags = FieldFlags::None);

  // Named assets: sprites, textures, clips, catalogues.
  template <class Asset>
  requires requires(const Asset& a) { std::string_view(a.name); }
  void Field(std::string_view name, const std::shared_ptr<Asset>& asset,
             FieldFlags flags = FieldFlags::None) {
    if (!seesValues()) return;
    if (!asset && HasFlag(flags, FieldFlags::NullWhenEmpty)) {
      VisitValue({name, flags}, Json(nullptr));
    } else {
      VisitValue({name, flags}, Json(asset ? asset->name : std::string()));
    }
  }

  void Field(std::string_view name, const std::vector<std::string>& texts,
             FieldFlags flags = FieldFlags::None);
  template <class Asset>
  requires requires(const Asset& a) { std::string_view(a.name); }
  void Field(std::string_view name, const std::vector<std::shared_ptr<Asset>>& assets,
             FieldFlags flags = FieldFlags::None) {
    if (!seesValues()) return;
    Json names = Json::array();
    for (const auto& asset : assets) names.push_back(asset ? Json(asset->name) : Json(nullptr));
    VisitValue({name, flags}, std::move(names));
  }
  // A value a component makes up for the dump from fields of its own (a list of records).
  // Only dumps see it; the JSON is made only for them.
  template <class Make>
  void Structured(std::string_view name, const Make& make, FieldFlags flags = FieldFlags::None) {
    if (seesValues()) VisitValue({name, flags}, Json(make()));
  }

  // References to objects and components.
  template <class T>
  void Field(std::string_view name, Ref<T>& ref, FieldFlags flags = FieldFlags::None) {
    Reference({name, flags}, ref);
  }
  template <class T>
  void Field(std::string_view name, std::vector<Ref<T>>& refs,
             FieldFlags flags = FieldFlags::None) {
    BeginList({name, flags}, refs.size());
    for (Ref<T>& ref : refs) Reference({name, flags, true}, ref);
  }

 protected:
  // Whether plain values reach the visitor: a clone remapper looks at references only, so
  // their JSON forms are not made for it.
  enum class Sees { ReferencesOnly, Everything };
  explicit FieldVisitor(Sees sees) : sees_(sees) {}

  virtual void VisitValue(const FieldEntry& entry, Json value) = 0;
  // Each returns what the reference is to point at from now on.
  virtual GameObject* VisitObject(const FieldEntry& entry, GameObject* target) = 0;
  virtual Component* VisitComponent(const FieldEntry& entry, Component* target) = 0;
  // A list entry, before its references are visited one by one.
  virtual void BeginList(const FieldEntry& entry, size_t size) = 0;

 private:
  bool seesValues() const { return sees_ == Sees::Everything; }

  template <class T>
  void Reference(const FieldEntry& entry, Ref<T>& ref) {
    T* target = ref.get();
    if constexpr (std::is_same_v<std::remove_cv_t<T>, GameObject>) {
      GameObject* now = VisitObject(entry, target);
      if (now != target) ref = now;
    } else {
      Component* now = VisitComponent(entry, target);
      // A clone's copy of a component is of the component's own class.
      if (now != static_cast<Component*>(target)) ref = static_cast<T*>(now);
    }
  }

  Sees sees_;
};

// The originals and copies of one clone.
class CloneMap {
 public:
  void Add(const GameObject* original, GameObject* copy) { objects_.push_back({original, copy}); }
  void Add(const Component* original, Component* copy) { components_.push_back({original, copy}); }

  // The copy of `original`, or `original` itself when it is not part of the cloned tree.
  GameObject* Map(GameObject* original) const;
  Component* Map(Component* original) const;

 private:
  template <class T>
  struct Pair {
    const T* original;
    T* copy;
  };
  std::vector<Pair<GameObject>> objects_;
  std::vector<Pair<Component>> components_;
};

// Points each reference of a copy that refers into the cloned tree at the copy of its target;
// references to anything outside the tree, and those flagged NotRemapped, stay as they are.
class CloneRemapper final : public FieldVisitor {
 public:
  explicit CloneRemapper(const CloneMap& map) : FieldVisitor(Sees::ReferencesOnly), map_(map) {}

 protected:
  void VisitValue(const FieldEntry&, Json) override {}
  GameObject* VisitObject(const FieldEntry& entry, GameObject* target) override;
  Component* VisitComponent(const FieldEntry& entry, Component* target) override;
  void BeginList(const FieldEntry&, size_t) override {}

 private:
  const CloneMap& map_;
};

// Writes the fields that are not flagged NotDumped into a JSON object, each under its name.
class FieldDump final : public FieldVisitor {
 public:
  explicit FieldDump(Json& out) : FieldVisitor(Sees::Everything), out_(out) {}

 protected:
  void VisitValue(const FieldEntry& entry, Json value) override;
  GameObject* VisitObject(const FieldEntry& entry, GameObject* target) override;
  Component* VisitComponent(const FieldEntry& entry, Component* target) override;
  void BeginList(const FieldEntry& entry, size_t size) override;

 private:
  // A single reference's value: `name`, or "" (null with NullWhenEmpty) for none.
  void WriteReference(const FieldEntry& entry, const std::string* name);
  Json& out_;
};

}  // namespace kestrel::platform
