#include "platform/ui/DrawList.h"

#include <algorithm>
#include <cstring>

namespace kestrel::platform {

std::optional<PixelRect> Overlap(const PixelRect& a, const PixelRect& b) {
  if (a.empty() || b.empty()) return std::nullopt;
  const int x0 = std::max(a.x, b.x);
  const int x1 = std::min(a.x + a.w, b.x + b.w);
  const int y0 = std::max(a.y, b.y);
  const int y1 = std::min(a.y + a.h, b.y + b.h);
  const PixelRect overlap{x0, y0, x1 - x0, y1 - y0};
  if (overlap.empty()) return std::nullopt;
  return overlap;
}

void DrawList::Clear() {
  vertices.clear();
  indices.clear();
  commands.clear();
  opaqueBase = false;
}

bool DrawList::operator==(const DrawList& o) const {
  return outputWidth == o.outputWidth && outputHeight == o.outputHeight &&
         opaqueBase == o.opaqueBase && commands == o.commands && indices == o.indices &&
         vertices.size() == o.vertices.size() &&
         (vertices.empty() || std::memcmp(vertices.data(), o.vertices.data(),
                                          vertices.size() * sizeof(DrawVertex)) == 0);
}

}  // namespace kestrel::platform
