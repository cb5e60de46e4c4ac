// Mesh effects of the screens' own: they reshape the vertex list of the graphic on their
// object each time the renderer rebuilds it (never per frame), and touch nothing else.
//   RoundedIcon   rounds the corners of an image, drawn whole; while the image shows no
//                 picture it is a neutral placeholder tile of the same shape.
//   CaptionLines  shows a wrapped text from the top of its rectangle and cuts off the lines
//                 that run past its bottom.
#pragma once

#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/ui/Mesh.h"

namespace kestrel {

class RoundedIcon : public platform::ComponentOf<RoundedIcon, platform::MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "RoundedIcon";
  // Logical pixels; held to half the shorter side.
  float cornerRadius = 36;
  // The tile drawn while the image has no picture.
  platform::Color placeholder{0.5f, 0.5f, 0.5f, 0.3f};

  // Leaves any list but one quad as it is.
  void ModifyMesh(platform::Mesh& mesh, const platform::Rect& localRect) override;
  bool KeepsPicturePlacement() const override { return true; }
  void Fields(platform::FieldVisitor& v) override;
};

class CaptionLines : public platform::ComponentOf<CaptionLines, platform::MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "CaptionLines";
  // The rectangle is as tall as the lines it shows: a whole number of the font's lines.
  void ModifyMesh(platform::Mesh& mesh, const platform::Rect& localRect) override;
};

}  // namespace kestrel
