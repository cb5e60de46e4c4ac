#include "scenes/parts/MeshShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::Mesh;
using platform::Rect;
using platform::UIVertex;
using platform::Vector2;

namespace {

// Points along each quarter circle of a corner: enough that a 36 px corner shows no facets.
constexpr int kArcSteps = 10;
// The width of the soft edge, in logical pixels: the renderer draws no smooth edges itself.
constexpr float kEdge = 1.0f;

// The quad AddQuad makes: top-left, top-right, bottom-right, bottom-left.
struct Quad {
  float x0, y0, x1, y1;  // local space, y up
  float u0, v0, u1, v1;  // texture space, v down
};

bool ReadQuad(const Mesh& mesh, Quad& quad) {
  if (mesh.vertices.size() != 4 || mesh.indices.size() != 6) return false;
  const UIVertex& tl = mesh.vertices[0];
  const UIVertex& br = mesh.vertices[2];
  quad = {tl.position.x, br.position.y, br.position.x, tl.position.y,
          tl.uv.x,       tl.uv.y,       br.uv.x,       br.uv.y};
  return quad.x1 > quad.x0 && quad.y1 > quad.y0;
}

}  // namespace

void RoundedIcon::ModifyMesh(Mesh& mesh, const Rect&) {
  Quad q;
  if (!enabled || !ReadQuad(mesh, q)) return;
  UIVertex tint = mesh.vertices[0];
  const auto* image = GetComponent<platform::Image>();
  if (image && !image->sprite()) tint = platform::VertexColour(placeholder);

  const float width = q.x1 - q.x0;
  const float height = q.y1 - q.y0;
  const float radius = std::clamp(cornerRadius, kEdge, std::min(width, height) / 2);
  auto at = [&](Vector2 p, uint8_t alpha) {
    UIVertex v = tint;
    v.position = p;
    v.uv = {q.u0 + (p.x - q.x0) / width * (q.u1 - q.u0),
            q.v0 + (q.y1 - p.y) / height * (q.v1 - q.v0)};
    v.a = static_cast<uint8_t>(tint.a * alpha / 255);
    return v;
  };

  // The outline, corner by corner counter-clockwise from the top right, each corner's arc
  // around its centre; every point with its outward direction.
  const std::array<Vector2, 4> centres = {
      Vector2{q.x1 - radius, q.y1 - radius}, Vector2{q.x0 + radius, q.y1 - radius},
      Vector2{q.x0 + radius, q.y0 + radius}, Vector2{q.x1 - radius, q.y0 + radius}};
  std::vector<Vector2> outline;
  std::vector<Vector2> outward;
  for (int corner = 0; corner < 4; ++corner) {
    for (int step = 0; step <= kArcSteps; ++step) {
      const float angle = static_cast<float>(std::numbers::pi / 2 *
                                             (corner + static_cast<double>(step) / kArcSteps));
      const Vector2 direction{std::cos(angle), std::sin(angle)};
      outline.push_back({centres[static_cast<size_t>(corner)].x + radius * direction.x,
                         centres[static_cast<size_t>(corner)].y + radius * direction.y});
      outward.push_back(direction);
    }
  }

  mesh.Clear();
  const int n = static_cast<int>(outline.size());
  mesh.vertices.push_back(at({(q.x0 + q.x1) / 2, (q.y0 + q.y1) / 2}, 255));
  // Inner ring (1 .. n) fully shown, outer ring (n + 1 .. 2n) on the outline, clear.
  for (int i = 0; i < n; ++i) {
    const Vector2 p = outline[static_cast<size_t>(i)];
    const Vector2 d = outward[static_cast<size_t>(i)];
    mesh.vertices.push_back(at({p.x - kEdge * d.x, p.y - kEdge * d.y}, 255));
  }
  for (int i = 0; i < n; ++i) mesh.vertices.push_back(at(outline[static_cast<size_t>(i)], 0));
  for (int i = 0; i < n; ++i) {
    const int next = (i + 1) % n;
    const int inner = 1 + i, innerNext = 1 + next;
    const int outer = 1 + n + i, outerNext = 1 + n + next;
    for (int index : {0, inner, innerNext, inner, outer, outerNext, inner, outerNext, innerNext}) {
      mesh.indices.push_back(index);
    }
  }
}

void RoundedIcon::Fields(platform::FieldVisitor& v) {
  v.Field("cornerRadius", cornerRadius);
  v.Field("placeholder", placeholder);
}

void CaptionLines::ModifyMesh(Mesh& mesh, const Rect& localRect) {
  Quad q;
  if (!enabled || !ReadQuad(mesh, q)) return;
  const float top = localRect.y + localRect.height;
  const float height = q.y1 - q.y0;
  const float shown = std::min(height, localRect.height);
  // The lines below the rectangle's bottom are left out of the texture, not squeezed.
  const float v1 = q.v0 + (q.v1 - q.v0) * (shown / height);
  const std::array<std::array<float, 4>, 4> corners = {{{q.x0, top, q.u0, q.v0},
                                                        {q.x1, top, q.u1, q.v0},
                                                        {q.x1, top - shown, q.u1, v1},
                                                        {q.x0, top - shown, q.u0, v1}}};
  for (size_t i = 0; i < 4; ++i) {
    mesh.vertices[i].position = {corners[i][0], corners[i][1]};
    mesh.vertices[i].uv = {corners[i][2], corners[i][3]};
  }
}

}  // namespace kestrel
