/*
 * Turns the object tree into nested JSON, depth first: an object's own values, then its
 * components, then its children by recursion. DumpRoots does so for each root the engine lists,
 * and DumpText makes the text.
 */
#include "platform/core/Dump.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"

namespace kestrel::platform {

nlohmann::json DumpObject(const GameObject& object, float screenHeight) {
  nlohmann::json node;
  node["name"] = object.name;
  node["active"] = object.activeSelf();
  node["tag"] = object.tag;
  const Rect& r = object.worldRect();
  // Flips y to count from the top: on a screen 1920 high, y 100 with height 50 gives 1920 - 150 =
  // 1770.
  node["rect"] = {
      {"x", r.x}, {"y", screenHeight - (r.y + r.height)}, {"width", r.width}, {"height", r.height}};
  // Zero means never shown, and must not pass for a match while framesBegun() is zero too.
  const uint64_t shown = object.lastShownFrame();
  node["drawn"] = shown != 0 && shown == object.engine().framesBegun();
  nlohmann::json components = nlohmann::json::array();
  for (const auto& c : object.components()) {
    nlohmann::json entry;
    entry["type"] = std::string(c->TypeName());
    FieldDump fields(entry);
    c->Fields(fields);
    // Written only when false: a missing "enabled" means true.
    if (!c->enabled) entry["enabled"] = false;
    components.push_back(std::move(entry));
  }
  node["components"] = std::move(components);
  nlohmann::json children = nlohmann::json::array();
  for (size_t i = 0; i < object.childCount(); ++i) {
    children.push_back(DumpObject(*object.GetChild(i), screenHeight));
  }
  node["children"] = std::move(children);
  return node;
}

nlohmann::json DumpRoots(const Engine& engine, float screenHeight) {
  nlohmann::json roots = nlohmann::json::array();
  for (const GameObject* root : engine.Roots()) roots.push_back(DumpObject(*root, screenHeight));
  return roots;
}

std::string DumpText(const nlohmann::json& dump) {
  return dump.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace kestrel::platform
