// Materials and the component that draws a texture through one. A material holds named
// texture offsets ("_MainTex"): how far, in texture widths and heights, its texture is
// shifted, wrapping round, where it is drawn. A `MaterialRenderer` shows its texture over
// its object's rectangle through the object's own copy of the authored material, so that
// scrolling one object's texture never moves another's that shares the same material.
// Plain data and arithmetic: never draws, never includes a backend's headers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/services/Assets.h"
#include "platform/ui/Mesh.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

// The texture property the renderer draws.
inline constexpr std::string_view kMainTexture = "_MainTex";

struct Material {
  std::string name;

  // (0, 0) for a property that was never given an offset.
  Vector2 GetTextureOffset(std::string_view property) const;
  void SetTextureOffset(std::string_view property, Vector2 offset);

 private:
  std::map<std::string, Vector2, std::less<>> offsets_;
};
using MaterialRef = std::shared_ptr<const Material>;

class MaterialRenderer : public ComponentOf<MaterialRenderer, Graphic> {
 public:
  static constexpr std::string_view kTypeName = "MaterialRenderer";
  MaterialRenderer() = default;
  // A copy shows what the original shows now, through a material of its own made on its
  // first `material()`.
  MaterialRenderer(const MaterialRenderer& other);

  // The picture drawn (its pixels as a sprite's); without one the rectangle is drawn in the
  // graphic's colour.
  SpriteRef texture;

  // The authored material, possibly shared by many objects.
  const MaterialRef& sharedMaterial() const { return shared_; }
  void SetSharedMaterial(MaterialRef material);
  // This object's own material, copied from the shared one on first use: changes to it
  // show on this object only.
  Material& material();
  // What is drawn: the own copy once made, else the shared material, else an empty one.
  const Material& shownMaterial() const;

  void Fields(FieldVisitor& v) override;

 private:
  MaterialRef shared_;
  std::shared_ptr<Material> own_;
};

// The texture over `localRect`, tinted by the colour, shifted by `offset` (in texture
// units: 1 is one texture width or height; positive x shows texture further right, y up)
// with wrap-around: up to four quads, split where the texture wraps. The renderer cannot
// sample outside 0..1, so the wrap is made in the geometry. A non-finite offset counts as 0.
void BuildScrolledTextureMesh(Mesh& mesh, const Rect& localRect, const Color& colour,
                              Vector2 offset);

}  // namespace kestrel::platform
