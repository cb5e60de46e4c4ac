/*
 * Finds the part of the screen that differs between two draw lists. Compare cuts both lists into
 * pieces with PiecesOf, skips the equal ones at both ends and matches the rest in order, using
 * HashOf to find candidates and SamePiece to confirm them. The bounds of pieces left without a
 * partner go to AddToArea, which keeps the rectangles few and free of overlap. A quad whose
 * picture changed only in part adds just that part, worked out by SameQuadPart.
 */
#include "platform/ui/DrawList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/ui/Layout.h"

namespace kestrel::platform {

// The right and bottom edges are exclusive, so rectangles that only touch do not overlap: x 0 with
// width 10 and x 10 with width 5 give 10 - 10 = 0.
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

// The output size stays as it was, and the vectors keep their capacity for the next fill.
void DrawList::Clear() {
  vertices.clear();
  indices.clear();
  commands.clear();
  opaqueBase = false;
}

// Vertices are compared as bytes, so a NaN equals the same NaN while 0.0 and -0.0 differ. The test
// for empty keeps a null data pointer away from memcmp.
bool DrawList::operator==(const DrawList& o) const {
  return outputWidth == o.outputWidth && outputHeight == o.outputHeight &&
         opaqueBase == o.opaqueBase && commands == o.commands && indices == o.indices &&
         vertices.size() == o.vertices.size() &&
         (vertices.empty() || std::memcmp(vertices.data(), o.vertices.data(),
                                          vertices.size() * sizeof(DrawVertex)) == 0);
}

}  // namespace kestrel::platform

namespace kestrel::platform {

namespace {

constexpr int kScreenWidth = static_cast<int>(kLogicalScreen.x);
constexpr int kScreenHeight = static_cast<int>(kLogicalScreen.y);
// Beyond this many rectangles the changed area is merged: each costs a pass over the list.
constexpr size_t kMostRects = 4;
// A piece is matched with an equal one at most this many pieces further on in the list
// before: a farther match would call more of the old list changed than it saves.
constexpr int kLookAhead = 32;

// 64 bits are needed: the rectangle BoundsOf returns for a position that is not finite covers 2^40
// pixels.
int64_t AreaOf(const PixelRect& r) {
  return r.empty() ? 0 : static_cast<int64_t>(r.w) * r.h;
}

// The clamp comes before the cast because converting a float that int cannot hold is undefined
// behaviour.
int Floor(float v) {
  return static_cast<int>(std::floor(std::clamp(v, -1.0e6f, 1.0e6f)));
}
int Ceil(float v) {
  return static_cast<int>(std::ceil(std::clamp(v, -1.0e6f, 1.0e6f)));
}

// Gives the box around the indexed vertices, cut to the clip if there is one. For x from 10.2 to
// 20.5 the box starts at 10 - 1 = 9 and is 21 + 1 - 9 = 13 wide.
PixelRect BoundsOf(const DrawList& list, const DrawCommand& cmd, int firstIndex, int count) {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (int i = firstIndex; i < firstIndex + count; ++i) {
    const size_t at = static_cast<size_t>(cmd.firstVertex + list.indices[static_cast<size_t>(i)]);
    // An index past the vertices adds nothing to the box.
    if (at >= list.vertices.size()) continue;
    const DrawPoint& p = list.vertices[at].position;
    // Not a number: the piece could be anywhere.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {-1, -1, 1 << 20, 1 << 20};
    x0 = any ? std::min(x0, p.x) : p.x;
    x1 = any ? std::max(x1, p.x) : p.x;
    y0 = any ? std::min(y0, p.y) : p.y;
    y1 = any ? std::max(y1, p.y) : p.y;
    any = true;
  }
  if (!any) return {};
  // A pixel to spare for the renderer's rounding of the edges.
  PixelRect r{Floor(x0) - 1, Floor(y0) - 1, 0, 0};
  r.w = Ceil(x1) + 1 - r.x;
  r.h = Ceil(y1) + 1 - r.y;
  if (cmd.clipped) return Overlap(r, cmd.clip).value_or(PixelRect{});
  return r;
}

bool SameVertex(const DrawVertex& a, const DrawVertex& b) {
  return std::memcmp(&a, &b, sizeof(DrawVertex)) == 0;
}

// Returns null when the vertex lies outside the list. The index itself is not checked, so it must
// come from a piece that PiecesOf has cut to the index array.
const DrawVertex* VertexAt(const DrawList& list, const DrawCommand& cmd, int index) {
  const size_t at = static_cast<size_t>(cmd.firstVertex + list.indices[static_cast<size_t>(index)]);
  return at < list.vertices.size() ? &list.vertices[at] : nullptr;
}

// Whether two pieces draw the same pixels: the same state and the same triangles.
bool SamePiece(const DrawList& a, const DrawPiece& pa, const DrawList& b, const DrawPiece& pb) {
  const DrawCommand& ca = a.commands[static_cast<size_t>(pa.command)];
  const DrawCommand& cb = b.commands[static_cast<size_t>(pb.command)];
  if (!ca.SameState(cb) || pa.indexCount != pb.indexCount) return false;
  // An enlarge command is compared by its target alone; its piece has no triangles to walk.
  if (ca.enlarge) return ca.target == cb.target;
  // Comparing through the indices lets a piece match even when its vertices now sit elsewhere in
  // the array. A missing vertex counts as a difference.
  for (int i = 0; i < pa.indexCount; ++i) {
    const DrawVertex* va = VertexAt(a, ca, pa.firstIndex + i);
    const DrawVertex* vb = VertexAt(b, cb, pb.firstIndex + i);
    if (!va || !vb || !SameVertex(*va, *vb)) return false;
  }
  return true;
}

// Whether two pieces draw the same quad in the same state from two pictures: the part of
// the quad that shows `span` of the picture, with a pixel to spare; nothing when they
// differ otherwise.
std::optional<PixelRect> SameQuadPart(const DrawList& a, const DrawPiece& pa, const DrawList& b,
                                      const DrawPiece& pb, const PictureSpan& span) {
  const DrawCommand& ca = a.commands[static_cast<size_t>(pa.command)];
  const DrawCommand& cb = b.commands[static_cast<size_t>(pb.command)];
  // Six indices are the two triangles of one quad. The texture is left out of this test, since it
  // is the difference the caller is asking about.
  if (ca.enlarge || cb.enlarge || pa.indexCount != 6 || pb.indexCount != 6 ||
      ca.blend != cb.blend || ca.space != cb.space || ca.clipped != cb.clipped ||
      (ca.clipped && !(ca.clip == cb.clip))) {
    return std::nullopt;
  }
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  for (int i = 0; i < 6; ++i) {
    const DrawVertex* va = VertexAt(a, ca, pa.firstIndex + i);
    const DrawVertex* vb = VertexAt(b, cb, pb.firstIndex + i);
    // Position, uv and the other vertex bytes must all agree, so that one mapping from picture to
    // screen holds for both lists.
    if (!va || !vb || !SameVertex(*va, *vb)) return std::nullopt;
    const DrawVertex& v = *va;
    x0 = i == 0 ? v.position.x : std::min(x0, v.position.x);
    x1 = i == 0 ? v.position.x : std::max(x1, v.position.x);
    y0 = i == 0 ? v.position.y : std::min(y0, v.position.y);
    y1 = i == 0 ? v.position.y : std::max(y1, v.position.y);
    u0 = i == 0 ? v.uv.x : std::min(u0, v.uv.x);
    u1 = i == 0 ? v.uv.x : std::max(u1, v.uv.x);
    v0 = i == 0 ? v.uv.y : std::min(v0, v.uv.y);
    v1 = i == 0 ? v.uv.y : std::max(v1, v.uv.y);
  }
  // Only an upright quad maps the picture's span straight onto the screen.
  for (int i = 0; i < 6; ++i) {
    const DrawVertex& v = *VertexAt(a, ca, pa.firstIndex + i);
    // The last two tests tie the left edge to u0 and the top edge to v0, so a mirrored or turned
    // quad fails.
    const bool corner =
        (v.position.x == x0 || v.position.x == x1) && (v.position.y == y0 || v.position.y == y1) &&
        (v.uv.x == u0 || v.uv.x == u1) && (v.uv.y == v0 || v.uv.y == v1) &&
        ((v.position.x == x0) == (v.uv.x == u0)) && ((v.position.y == y0) == (v.uv.y == v0));
    if (!corner) return std::nullopt;
  }
  // An empty uv range would divide by zero below. Written as a negation, the test also refuses
  // NaN.
  if (!(u1 > u0) || !(v1 > v0)) return std::nullopt;
  // For a quad from x 100 to 300 showing u 0 to 1, a span of u 0.5 to 0.75 lands on 200 to 250,
  // and the spare pixels make that x 199, width 52. Parts of the span outside the quad's uv range
  // collapse onto its edge.
  const auto x = [&](float u) { return x0 + (std::clamp(u, u0, u1) - u0) / (u1 - u0) * (x1 - x0); };
  const auto y = [&](float v) { return y0 + (std::clamp(v, v0, v1) - v0) / (v1 - v0) * (y1 - y0); };
  PixelRect r{Floor(x(span.u0)) - 1, Floor(y(span.v0)) - 1, 0, 0};
  r.w = Ceil(x(span.u1)) + 1 - r.x;
  r.h = Ceil(y(span.v1)) + 1 - r.y;
  if (ca.clipped) return Overlap(r, ca.clip).value_or(PixelRect{});
  return r;
}

// The shifted copies of h make the order of the values count, not just their set.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

// Only narrows the search: two different pieces may share a hash, so Compare confirms each
// candidate with SamePiece.
uint64_t HashOf(const DrawList& list, const DrawPiece& p) {
  const DrawCommand& c = list.commands[static_cast<size_t>(p.command)];
  uint64_t h = Mix(static_cast<uint64_t>(c.texture.kind), c.texture.number);
  h = Mix(h, reinterpret_cast<uintptr_t>(c.texture.sprite.get()));
  h = Mix(h, reinterpret_cast<uintptr_t>(c.texture.live.get()));
  // Width takes the upper 32 bits. The cast of the height to 32 bits stops a negative value from
  // spreading over them.
  h = Mix(h,
          static_cast<uint64_t>(c.texture.width) << 32 | static_cast<uint32_t>(c.texture.height));
  h = Mix(h, c.texture.tint);
  h = Mix(h, static_cast<uint64_t>(c.blend) << 16 | static_cast<uint64_t>(c.space) << 8 |
                 static_cast<uint64_t>(c.enlarge) << 1 | static_cast<uint64_t>(c.clipped));
  if (c.enlarge) return Mix(h, static_cast<uint64_t>(c.target.x) << 32 | c.target.y);
  for (int i = 0; i < p.indexCount; ++i) {
    const DrawVertex* v = VertexAt(list, c, p.firstIndex + i);
    if (!v) continue;
    // A vertex must fit in these 24 bytes; any bytes it does not fill stay zero, so equal vertices
    // give equal words.
    uint64_t words[3] = {};
    std::memcpy(words, v, sizeof(DrawVertex));
    h = Mix(Mix(Mix(h, words[0]), words[1]), words[2]);
  }
  return h;
}

}  // namespace

// An empty rectangle is ignored, so its position cannot stretch the result.
PixelRect Bounding(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x);
  const int y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w);
  const int y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Cuts each command into the units that Compare matches, in drawing order. Smaller pieces let one
// changed quad be redrawn without the rest of its command.
std::vector<DrawPiece> PiecesOf(const DrawList& list) {
  std::vector<DrawPiece> pieces;
  const int indexTotal = static_cast<int>(list.indices.size());
  for (size_t c = 0; c < list.commands.size(); ++c) {
    const DrawCommand& cmd = list.commands[c];
    const int command = static_cast<int>(c);
    if (cmd.enlarge) {
      pieces.push_back({.command = command, .firstIndex = cmd.firstIndex, .bounds = cmd.target});
      continue;
    }
    // Clamping here keeps every index position of a piece inside the index array, which VertexAt
    // and BoundsOf rely on.
    const int first = std::clamp(cmd.firstIndex, 0, indexTotal);
    const int count = std::clamp(cmd.indexCount, 0, indexTotal - first);
    // A count divisible by six is cut into quads, so 12 indices give two pieces; 9 indices stay
    // together as one.
    const int step = count % 6 == 0 ? 6 : count;
    for (int at = first; step > 0 && at < first + count; at += step) {
      pieces.push_back({.command = command,
                        .firstIndex = at,
                        .indexCount = step,
                        .bounds = BoundsOf(list, cmd, at, step)});
    }
  }
  return pieces;
}

// Adds a rectangle while keeping the area free of overlaps, provided it was so before. With too
// many rectangles it merges two, which may cover pixels that did not change.
void AddToArea(std::vector<PixelRect>& area, const PixelRect& rect, size_t most) {
  if (rect.empty()) return;
  PixelRect grown = rect;
  // Each merge enlarges the rectangle, which may then reach one already passed over, so the search
  // starts again until nothing overlaps.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < area.size(); ++i) {
      if (Overlap(area[i], grown)) {
        grown = Bounding(area[i], grown);
        area.erase(area.begin() + static_cast<ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
  }
  area.push_back(grown);
  // At least one rectangle is kept even when most is 0, so the pair search below has two or more
  // to choose from.
  if (area.size() <= std::max<size_t>(most, 1)) return;
  size_t bestA = 0, bestB = 1;
  int64_t leastWaste = -1;
  for (size_t a = 0; a < area.size(); ++a) {
    for (size_t b = a + 1; b < area.size(); ++b) {
      // The waste is what the joint box covers beyond the two: 10 by 10 squares at x 0 and x 20 in
      // one row give 300 - 100 - 100 = 100. Without overlap it cannot be negative, so -1 can mark
      // that no pair has been seen.
      const int64_t waste = AreaOf(Bounding(area[a], area[b])) - AreaOf(area[a]) - AreaOf(area[b]);
      if (leastWaste < 0 || waste < leastWaste) {
        leastWaste = waste;
        bestA = a;
        bestB = b;
      }
    }
  }
  const PixelRect both = Bounding(area[bestA], area[bestB]);
  // bestB is the larger index, so erasing it first leaves bestA valid.
  area.erase(area.begin() + static_cast<ptrdiff_t>(bestB));
  area.erase(area.begin() + static_cast<ptrdiff_t>(bestA));
  // The joint box may overlap other rectangles, so it goes through the whole routine again. Two
  // were removed and at most one is added, so the recursion ends.
  AddToArea(area, both, most);
}

ChangedArea Compare(const DrawList& before, const DrawList& now,
                    const PictureChange& pictureChange) {
  if (before.outputWidth != now.outputWidth || before.outputHeight != now.outputHeight ||
      before.opaqueBase != now.opaqueBase) {
    return ChangedArea::Whole();
  }
  if (before == now) return {};
  const std::vector<DrawPiece> was = PiecesOf(before);
  const std::vector<DrawPiece> is = PiecesOf(now);
  const bool outputIsScreen = now.outputWidth == kScreenWidth && now.outputHeight == kScreenHeight;
  const PixelRect screen{0, 0, kScreenWidth, kScreenHeight};
  ChangedArea area;
  // Records where a piece lies as changed; parts off the screen add nothing. The rectangles are in
  // screen pixels, so a piece drawn in output space makes everything changed when the output has
  // another size.
  const auto changed = [&](const DrawList& list, const DrawPiece& p) {
    const DrawCommand& cmd = list.commands[static_cast<size_t>(p.command)];
    if (!outputIsScreen && (cmd.enlarge || cmd.space == DrawSpace::Output)) area.whole = true;
    if (const auto inside = Overlap(p.bounds, screen)) AddToArea(area.rects, *inside, kMostRects);
  };

  // The pieces both lists begin and end with are left as they are.
  size_t head = 0;
  while (head < was.size() && head < is.size() && SamePiece(before, was[head], now, is[head])) {
    ++head;
  }
  size_t tail = 0;
  // Subtracting head keeps a piece from counting at both ends: for A A against A A A, head is 2
  // and tail stays 0.
  while (tail < was.size() - head && tail < is.size() - head &&
         SamePiece(before, was[was.size() - 1 - tail], now, is[is.size() - 1 - tail])) {
    ++tail;
  }
  // In between, each new piece is matched with the first equal old piece after the last
  // match: the matched pieces keep their order, so a pixel outside the changed area is
  // covered by the same pieces in the same order in both lists.
  std::unordered_map<uint64_t, std::vector<size_t>> olds;
  // Positions are added in rising order, which the lower_bound below needs.
  for (size_t i = head; i < was.size() - tail; ++i) olds[HashOf(before, was[i])].push_back(i);
  // The first old piece not yet dealt with. From A B C D to A C X D, the ends A and D are skipped,
  // C matches and marks B as changed, and X finds no partner and is marked itself.
  size_t cursor = head;
  for (size_t j = head; j < is.size() - tail; ++j) {
    size_t match = was.size();
    if (const auto it = olds.find(HashOf(now, is[j])); it != olds.end()) {
      // Starting at the cursor means a match never goes back, so pieces that swapped places are
      // not both taken as unchanged.
      for (auto i = std::lower_bound(it->second.begin(), it->second.end(), cursor);
           i != it->second.end() && *i < cursor + kLookAhead; ++i) {
        if (SamePiece(before, was[*i], now, is[j])) {
          match = *i;
          break;
        }
      }
    }
    if (match == was.size()) {
      // The same quad at the next old place, from a picture that changed in part (a text
      // one letter longer): only that part changed.
      if (pictureChange && cursor < was.size() - tail) {
        const DrawCommand& old = before.commands[static_cast<size_t>(was[cursor].command)];
        const DrawCommand& cmd = now.commands[static_cast<size_t>(is[j].command)];
        // With equal textures the picture is not what differs, so there is no span to ask for.
        const std::optional<PictureSpan> span =
            old.texture == cmd.texture ? std::nullopt : pictureChange(old.texture, cmd.texture);
        const std::optional<PixelRect> part =
            span ? SameQuadPart(before, was[cursor], now, is[j], *span) : std::nullopt;
        if (part) {
          if (!outputIsScreen && cmd.space == DrawSpace::Output) area.whole = true;
          if (const auto inside = Overlap(*part, screen)) {
            AddToArea(area.rects, *inside, kMostRects);
          }
          // The old quad is now paired with the new one and must not be reported again as removed.
          ++cursor;
          continue;
        }
      }
      changed(now, is[j]);
      continue;
    }
    // Old pieces passed over on the way to the match are gone from this place in the order, so the
    // pixels they covered count as changed.
    for (; cursor < match; ++cursor) changed(before, was[cursor]);
    cursor = match + 1;
  }
  // Old pieces after the last match have no partner left and are marked in the same way.
  for (; cursor < was.size() - tail; ++cursor) changed(before, was[cursor]);

  // The areas can simply be summed because AddToArea leaves no overlaps to count twice.
  int64_t total = 0;
  for (const PixelRect& r : area.rects) total += AreaOf(r);
  // Most of the screen is drawn faster whole than rectangle by rectangle.
  if (total * 4 > AreaOf(screen) * 3) area.whole = true;
  // A whole change carries no rectangles, whichever step above set it.
  if (area.whole) area.rects.clear();
  return area;
}

}  // namespace kestrel::platform
