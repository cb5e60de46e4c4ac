// JSON pictures of the object tree, for dumps that tests and tours read:
// a node is {"name", "active", "tag", "components": [{"type", ...fields}], "children"}.
#pragma once

#include <nlohmann/json.hpp>

namespace kestrel::platform {

class Engine;
class GameObject;

nlohmann::json DumpObject(const GameObject& object);
// The loaded scene's roots, then the objects that survive loads.
nlohmann::json DumpRoots(const Engine& engine);

}  // namespace kestrel::platform
