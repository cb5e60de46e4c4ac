// Vertex lists of graphics: what a graphic looks like as triangles, in its own local space
// (logical pixels relative to its rect's pivot, y up). The renderer builds a graphic's list
// only when the graphic changes, hands it to the object's mesh modifiers (the gradient
// effect), then places it on the screen. Plain data and arithmetic: never draws, never
// includes a backend's headers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/services/Assets.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

class GameObject;

// `uv` is a texture coordinate: (0, 0) is the top-left of the picture, (1, 1) its
// bottom-right. Colours are 8-bit straight alpha.
struct UIVertex {
  Vector2 position;
  uint8_t r = 255, g = 255, b = 255, a = 255;
  Vector2 uv;
};

struct Mesh {
  std::vector<UIVertex> vertices;
  std::vector<int> indices;  // three a triangle, into `vertices`

  void Clear() {
    vertices.clear();
    indices.clear();
  }
  // Two triangles covering `rect` (local space, y up); `uv` is the texture area the quad
  // shows, in texture coordinates (top-left origin).
  void AddQuad(const Rect& rect, const UIVertex& colour, const Rect& uv);
};

// The hook of mesh effects: every enabled modifier on a graphic's object gets the graphic's
// vertex list each time it is rebuilt, not every frame. A modifier whose own settings
// change marks the graphic dirty so that the list is built again.
class MeshModifier : public Component {
 public:
  virtual void ModifyMesh(Mesh& mesh, const Rect& localRect) = 0;
  // True when the modifier only reshapes the list within the rectangle, every point keeping
  // its place in the picture and its tint (rounded corners): a sprite may then be drawn from
  // its copy made at the size it is shown, as an unmodified one is. A modifier that moves
  // or recolours the picture (a gradient) keeps the default.
  virtual bool KeepsPicturePlacement() const { return false; }
};

// A vertex of that colour (position and uv zero), channels rounded to bytes.
UIVertex VertexColour(const Color& colour);

// The object's laid-out rectangle in its local space: relative to its pivot, y up.
Rect LocalRect(const GameObject& object);

// One quad of the colour over the rectangle.
void BuildColourRectMesh(Mesh& mesh, const Rect& localRect, const Color& colour);

// A sprite of `spriteWidth` x `spriteHeight` pixels over the rectangle, tinted by the
// colour: one quad, or nine quads when the sprite has a border, whose corners keep their
// pixel size (shrunk in proportion when the rectangle is smaller than the borders).
void BuildSpriteMesh(Mesh& mesh, const Rect& localRect, const Color& colour, int spriteWidth,
                     int spriteHeight, const Sprite::Border& border);

// A raw image: one quad showing `uvRect` of its texture (x, y, width, height from the
// bottom-left, as the component holds it), held within the texture.
void BuildRawImageMesh(Mesh& mesh, const Rect& localRect, const Color& colour, const Rect& uvRect);

// A rasterized text of `textSize` pixels placed inside the rectangle: left, centred or
// right by `align`, centred vertically.
void BuildTextMesh(Mesh& mesh, const Rect& localRect, Vector2 textSize, TextAlign align,
                   const Color& colour);

}  // namespace kestrel::platform
