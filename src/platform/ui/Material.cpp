#include "platform/ui/Material.h"

#include <cmath>
#include <utility>

#include "platform/core/Fields.h"

namespace kestrel::platform {

namespace {

// The part of `value` past its last whole number: where a wrapped texture starts.
float WrapStart(float value) {
  if (!std::isfinite(value)) return 0;
  const float start = value - std::floor(value);
  return start < 1 ? start : 0;  // a tiny negative value can round up to 1
}

struct Span {
  float from, to;        // share of the rectangle, 0..1
  float texFrom, texTo;  // texture coordinate across it, 0..1
};

// One span when the texture starts at its edge, else two split where it wraps.
int Spans(float start, Span (&out)[2]) {
  if (start == 0) {
    out[0] = {0, 1, 0, 1};
    return 1;
  }
  out[0] = {0, 1 - start, start, 1};
  out[1] = {1 - start, 1, 0, start};
  return 2;
}

}  // namespace

Vector2 Material::GetTextureOffset(std::string_view property) const {
  const auto it = offsets_.find(property);
  return it == offsets_.end() ? Vector2{} : it->second;
}

void Material::SetTextureOffset(std::string_view property, Vector2 offset) {
  const auto it = offsets_.find(property);
  if (it == offsets_.end()) {
    offsets_.emplace(std::string(property), offset);
  } else {
    it->second = offset;
  }
}

MaterialRenderer::MaterialRenderer(const MaterialRenderer& other)
    : ComponentOf<MaterialRenderer, Graphic>(other),
      texture(other.texture),
      shared_(other.shared_) {
  if (other.own_) shared_ = std::make_shared<const Material>(*other.own_);
}

void MaterialRenderer::SetSharedMaterial(MaterialRef material) {
  shared_ = std::move(material);
  own_.reset();
  dirty = true;
}

Material& MaterialRenderer::material() {
  if (!own_) own_ = shared_ ? std::make_shared<Material>(*shared_) : std::make_shared<Material>();
  return *own_;
}

const Material& MaterialRenderer::shownMaterial() const {
  static const Material empty;
  if (own_) return *own_;
  return shared_ ? *shared_ : empty;
}

void MaterialRenderer::Fields(FieldVisitor& v) {
  const Material& m = shownMaterial();
  v.Field("texture", texture);
  v.Field("material", m.name);
  v.Field("mainTextureOffset", m.GetTextureOffset(kMainTexture));
  Graphic::Fields(v);
}

void BuildScrolledTextureMesh(Mesh& mesh, const Rect& localRect, const Color& colour,
                              Vector2 offset) {
  mesh.Clear();
  const UIVertex tint = VertexColour(colour);
  Span across[2], up[2];
  const int columns = Spans(WrapStart(offset.x), across);
  const int rows = Spans(WrapStart(offset.y), up);
  for (int row = 0; row < rows; ++row) {
    const Span& v = up[row];
    for (int column = 0; column < columns; ++column) {
      const Span& u = across[column];
      const Rect cell{localRect.x + u.from * localRect.width,
                      localRect.y + v.from * localRect.height, (u.to - u.from) * localRect.width,
                      (v.to - v.from) * localRect.height};
      // Texture coordinates count from the top of the picture; the spans from the bottom.
      const Rect uv{u.texFrom, 1 - v.texTo, u.texTo - u.texFrom, v.texTo - v.texFrom};
      mesh.AddQuad(cell, tint, uv);
    }
  }
}

}  // namespace kestrel::platform
