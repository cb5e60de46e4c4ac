// JSON pictures of the object tree, for dumps that tests and tours read: a node is
//   {"name", "active", "tag", "rect": {"x", "y", "width", "height"}, "drawn",
//    "components": [{"type", ...fields}], "children": [...]}
// "rect" is the rectangle the last layout pass gave the object, in logical pixels from the
// top-left of the screen (the layout's own is from the bottom-left, y up); "drawn" says
// whether the object's own graphic is in the picture of the current frame (false for an
// object without a graphic, and for every object when no picture of this frame was made).
// Components write the fields of their field lists (Fields.h). Reading only: a dump
// changes nothing, and making one never throws.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestrel::platform {

class Engine;
class GameObject;

// `screenHeight`: the height of the logical screen the layout ran on.
nlohmann::json DumpObject(const GameObject& object, float screenHeight);
// The loaded scene's roots, then the objects that survive loads.
nlohmann::json DumpRoots(const Engine& engine, float screenHeight);

// The text of a dump file: indented by two, ending in a line break. A string that is not
// UTF-8 (a log line quoting a settings file's bytes, a path) has each bad byte written as
// U+FFFD, so that the file is always valid JSON.
std::string DumpText(const nlohmann::json& dump);

}  // namespace kestrel::platform
