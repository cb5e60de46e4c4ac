// Rounded corners for a picture: its single quad (a sprite without borders, such as an FX
// thumbnail) becomes a rounded rectangle whose curved edges soften over a pixel. It only
// reshapes vertex lists: any other list is left as it is.
#pragma once

#include <string_view>

#include "platform/core/GameObject.h"
#include "platform/ui/Mesh.h"

namespace kestrel {

enum class Corners { All, Top };

class RoundedCorners : public platform::ComponentOf<RoundedCorners, platform::MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "RoundedCorners";
  float radius = 36;
  Corners corners = Corners::All;
  void ModifyMesh(platform::Mesh& mesh, const platform::Rect& localRect) override;
};

}  // namespace kestrel
