/*
 * Turns plain field values into JSON and handles references in two ways: a clone's are redirected
 * to copies, a dump's are written out by name. The Field overloads pass a value to VisitValue only
 * if the visitor sees values. References go through VisitObject and VisitComponent, and the caller
 * stores the returned pointer when it differs from the old one. The CloneMap must therefore hold
 * its pairs before a remapper walks the copies, since a target not yet added stays the original.
 */
#include "platform/core/Fields.h"

#include "platform/core/GameObject.h"

namespace kestrel::platform {

void FieldVisitor::Field(std::string_view name, std::string_view text, FieldFlags flags) {
  if (!seesValues()) return;
  if (text.empty() && HasFlag(flags, FieldFlags::NullWhenEmpty)) {
    VisitValue({name, flags}, Json(nullptr));
  } else {
    VisitValue({name, flags}, Json(std::string(text)));
  }
}

void FieldVisitor::Field(std::string_view name, const std::vector<std::string>& texts,
                         FieldFlags flags) {
  if (seesValues()) VisitValue({name, flags}, Json(texts));
}

void FieldVisitor::Field(std::string_view name, const Color& colour, FieldFlags flags) {
  if (seesValues())
    VisitValue({name, flags}, Json::array({colour.r, colour.g, colour.b, colour.a}));
}

void FieldVisitor::Field(std::string_view name, Vector2 vector, FieldFlags flags) {
  if (seesValues()) VisitValue({name, flags}, Json::array({vector.x, vector.y}));
}

GameObject* CloneMap::Map(GameObject* original) const {
  for (const auto& p : objects_) {
    if (p.original == original) return p.copy;
  }
  // Handing back the same pointer makes the visitor leave the reference untouched.
  return original;
}

Component* CloneMap::Map(Component* original) const {
  for (const auto& p : components_) {
    if (p.original == original) return p.copy;
  }
  return original;
}

GameObject* CloneRemapper::VisitObject(const FieldEntry& entry, GameObject* target) {
  return target && entry.remapped() ? map_.Map(target) : target;
}

Component* CloneRemapper::VisitComponent(const FieldEntry& entry, Component* target) {
  return target && entry.remapped() ? map_.Map(target) : target;
}

void FieldDump::VisitValue(const FieldEntry& entry, Json value) {
  if (entry.dumped()) out_[std::string(entry.name)] = std::move(value);
}

void FieldDump::BeginList(const FieldEntry& entry, size_t size) {
  if (!entry.dumped()) return;
  // Must run before the entries are visited, as they append to this array. With three references,
  // one of them dead, Count gives 3 while the array ends up with two names.
  out_[std::string(entry.name)] =
      HasFlag(entry.flags, FieldFlags::Count) ? Json(size) : Json::array();
}

GameObject* FieldDump::VisitObject(const FieldEntry& entry, GameObject* target) {
  if (!entry.dumped()) return target;
  if (!entry.inList) {
    WriteReference(entry, target ? &target->name : nullptr);
  } else if (target && !HasFlag(entry.flags, FieldFlags::Count)) {
    out_[std::string(entry.name)].push_back(target->name);
  }
  return target;
}

Component* FieldDump::VisitComponent(const FieldEntry& entry, Component* target) {
  if (!entry.dumped()) return target;
  if (!entry.inList) {
    // Kept in a local so that the pointer passed to WriteReference stays valid during the call.
    const std::string type = target ? std::string(target->TypeName()) : std::string();
    WriteReference(entry, target ? &type : nullptr);
  } else if (target && !HasFlag(entry.flags, FieldFlags::Count)) {
    out_[std::string(entry.name)].push_back(target->gameObject().name);
  }
  return target;
}

void FieldDump::WriteReference(const FieldEntry& entry, const std::string* name) {
  // Indexing creates the key, so an empty reference still appears in the dump.
  Json& slot = out_[std::string(entry.name)];
  if (name) {
    slot = *name;
  } else {
    slot = HasFlag(entry.flags, FieldFlags::NullWhenEmpty) ? Json(nullptr) : Json("");
  }
}

}  // namespace kestrel::platform
