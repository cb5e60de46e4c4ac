#include "platform/core/Dump.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"

namespace kestrel::platform {

nlohmann::json DumpObject(const GameObject& object) {
  nlohmann::json node;
  node["name"] = object.name;
  node["active"] = object.activeSelf();
  node["tag"] = object.tag;
  nlohmann::json components = nlohmann::json::array();
  for (const auto& c : object.components()) {
    nlohmann::json entry;
    entry["type"] = std::string(c->TypeName());
    FieldDump fields(entry);
    c->Fields(fields);
    if (!c->enabled) entry["enabled"] = false;
    components.push_back(std::move(entry));
  }
  node["components"] = std::move(components);
  nlohmann::json children = nlohmann::json::array();
  for (size_t i = 0; i < object.childCount(); ++i) children.push_back(DumpObject(*object.GetChild(i)));
  node["children"] = std::move(children);
  return node;
}

nlohmann::json DumpRoots(const Engine& engine) {
  nlohmann::json roots = nlohmann::json::array();
  for (const GameObject* root : engine.Roots()) roots.push_back(DumpObject(*root));
  return roots;
}

}  // namespace kestrel::platform
