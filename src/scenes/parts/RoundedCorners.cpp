#include "scenes/parts/RoundedCorners.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace kestrel {

void RoundedCorners::ModifyMesh(platform::Mesh& mesh, const platform::Rect& localRect) {
  using platform::UIVertex;
  using platform::Vector2;
  if (mesh.vertices.size() != 4 || mesh.indices.size() != 6) return;
  const float x0 = localRect.x, x1 = localRect.x + localRect.width;
  const float y0 = localRect.y, y1 = localRect.y + localRect.height;
  const float r = std::min({radius, localRect.width / 2, localRect.height / 2});
  if (!(r > 1)) return;
  // The quad's texture area, from its top-left and bottom-right corners.
  std::optional<Vector2> topLeft, bottomRight;
  for (const UIVertex& v : mesh.vertices) {
    if (v.position == Vector2{x0, y1}) topLeft = v.uv;
    if (v.position == Vector2{x1, y0}) bottomRight = v.uv;
  }
  if (!topLeft || !bottomRight) return;
  const UIVertex tint = mesh.vertices.front();
  auto vertexAt = [&](Vector2 p, uint8_t alpha) {
    UIVertex v = tint;
    v.position = {std::clamp(p.x, x0, x1), std::clamp(p.y, y0, y1)};
    v.uv = {topLeft->x + (v.position.x - x0) / (x1 - x0) * (bottomRight->x - topLeft->x),
            topLeft->y + (y1 - v.position.y) / (y1 - y0) * (bottomRight->y - topLeft->y)};
    v.a = alpha;
    return v;
  };

  platform::Mesh out;
  out.vertices.push_back(vertexAt({(x0 + x1) / 2, (y0 + y1) / 2}, tint.a));
  // The outline, counter-clockwise from the bottom-left corner; each rounded corner is an
  // arc of its radius with a ring outside it that fades out over a pixel (held within the
  // rectangle, so that the straight edges stay straight).
  struct Corner {
    Vector2 point;
    Vector2 centre;
    float from;  // degrees
    bool rounded;
  };
  const bool bottomRounded = corners == Corners::All;
  const Corner outline[] = {
      {{x0, y0}, {x0 + r, y0 + r}, 180, bottomRounded},
      {{x1, y0}, {x1 - r, y0 + r}, 270, bottomRounded},
      {{x1, y1}, {x1 - r, y1 - r}, 0, true},
      {{x0, y1}, {x0 + r, y1 - r}, 90, true},
  };
  const int steps = std::max(4, static_cast<int>(std::ceil(r / 3)));
  std::vector<int> rim;  // the inside's outline, indices into out.vertices
  for (const Corner& c : outline) {
    if (!c.rounded) {
      rim.push_back(static_cast<int>(out.vertices.size()));
      out.vertices.push_back(vertexAt(c.point, tint.a));
      continue;
    }
    for (int i = 0; i <= steps; ++i) {
      const double angle = (c.from + 90.0 * i / steps) * std::numbers::pi / 180;
      const Vector2 dir{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
      const int inner = static_cast<int>(out.vertices.size());
      rim.push_back(inner);
      auto at = [&](float distance) {
        return Vector2{c.centre.x + dir.x * distance, c.centre.y + dir.y * distance};
      };
      out.vertices.push_back(vertexAt(at(r), tint.a));
      out.vertices.push_back(vertexAt(at(r + 1), 0));
      if (i > 0) {
        // The fading ring between this step and the one before, two vertices back.
        for (int k : {inner - 2, inner, inner + 1, inner - 2, inner + 1, inner - 1}) {
          out.indices.push_back(k);
        }
      }
    }
  }
  for (size_t i = 0; i < rim.size(); ++i) {
    out.indices.push_back(0);
    out.indices.push_back(rim[i]);
    out.indices.push_back(rim[(i + 1) % rim.size()]);
  }
  mesh = std::move(out);
}

}  // namespace kestrel
