// One frame's picture as data: vertices, indices and the commands that draw them in order,
// each naming its texture by an engine-level key (a sprite, a text raster, a live texture),
// with its blending, clip rectangle and coordinate space. The DrawListBuilder makes it from
// the object tree; a backend only executes it, finding its own textures by the keys. Two
// lists are equal when they would draw the same pixels from the same pictures: that is how
// an unchanged frame is recognised and not drawn again.
// Comparing a list with the one drawn before it tells which part of the picture changed
// (ChangedArea), so that a backend can draw only that part again.
// Plain data: it never draws and never includes a backend's headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/services/Assets.h"

namespace kestrel::platform {

struct DrawPoint {
  float x = 0;
  float y = 0;
};

// 8-bit straight alpha.
struct DrawColour {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  friend bool operator==(DrawColour, DrawColour) = default;
};

// A vertex in pixels from the top-left of its space, y down; `uv` from the texture's
// top-left, 0..1. Two floats, four bytes, two floats: the layout of SDL_Vertex, so that a
// backend can hand the array over as it is. Lists are compared byte by byte.
struct DrawVertex {
  DrawPoint position;
  DrawColour colour;
  DrawPoint uv;
};
static_assert(sizeof(DrawVertex) == 20, "draw lists compare vertices byte by byte");

// Whole pixels from the top-left, y down.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The part two rectangles share; nothing when either is empty or they do not meet.
std::optional<PixelRect> Overlap(const PixelRect& a, const PixelRect& b);

enum class TextureKind : uint8_t {
  None,          // vertex colours only
  Sprite,        // the sprite's own picture
  SpriteAtSize,  // the sprite made at exactly `width` x `height` pixels (nine-sliced when it
                 // has a border) with `tint` (0xAARRGGBB) multiplied in
  Text,          // the text raster numbered `number` (see PictureSource::TextPicture)
  Live,          // the live texture `live` as it is at version `number`
};

struct TextureKey {
  TextureKind kind = TextureKind::None;
  // Held, so that a picture a list refers to cannot be freed and its address given to a
  // new one while the list is compared with the next.
  SpriteRef sprite = nullptr;
  TextureRef live = nullptr;
  uint64_t number = 0;
  int width = 0;
  int height = 0;
  uint32_t tint = 0;

  bool operator==(const TextureKey& o) const {
    return kind == o.kind && sprite.get() == o.sprite.get() && live.get() == o.live.get() &&
           number == o.number && width == o.width && height == o.height && tint == o.tint;
  }
};

enum class Blend : uint8_t {
  Replace,  // the pixels replace what is beneath (opaque pictures)
  Alpha,    // blended over what is beneath by their alpha
};

enum class DrawSpace : uint8_t {
  Logical,  // the 1080 x 1920 logical screen, scaled into the output
  Output,   // the output's own pixels (the overlay)
};

struct DrawCommand {
  TextureKey texture;
  Blend blend = Blend::Alpha;
  DrawSpace space = DrawSpace::Logical;
  bool clipped = false;
  PixelRect clip;  // when `clipped`, in the command's space
  int firstVertex = 0;
  int vertexCount = 0;
  int firstIndex = 0;
  int indexCount = 0;  // three a triangle; indices count from `firstVertex`
  // Instead of vertices: the live texture enlarged a whole number of times straight into
  // the output at `target`, in output pixels (opaque, untinted, unclipped; the output has
  // the logical screen's proportions).
  bool enlarge = false;
  PixelRect target;

  bool SameState(const DrawCommand& o) const {
    return texture == o.texture && blend == o.blend && space == o.space && enlarge == o.enlarge &&
           clipped == o.clipped && (!clipped || clip == o.clip);
  }
  bool operator==(const DrawCommand& o) const {
    return SameState(o) && firstVertex == o.firstVertex && vertexCount == o.vertexCount &&
           firstIndex == o.firstIndex && indexCount == o.indexCount && target == o.target;
  }
};

// Everything one frame draws, in order.
struct DrawList {
  int outputWidth = 0;
  int outputHeight = 0;
  std::vector<DrawVertex> vertices;
  std::vector<int> indices;
  std::vector<DrawCommand> commands;
  // The first command covers the whole screen with opaque pixels: no need to clear first.
  bool opaqueBase = false;

  void Clear();
  bool operator==(const DrawList& o) const;
};

// What a software renderer draws in one go: one quad of a command whose vertex list is
// quads (six indices each), or else the command's whole list; an enlargement is one piece.
struct DrawPiece {
  int command = 0;
  int firstIndex = 0;  // into DrawList::indices
  int indexCount = 0;
  // The pixels it can touch, in its command's space: its vertices' bounds rounded outwards
  // with a pixel to spare, inside its clip; an enlargement's target.
  PixelRect bounds;
};
std::vector<DrawPiece> PiecesOf(const DrawList& list);

// The part of the picture that differs between two lists: the bounds of every piece that
// one draws and the other does not, in the output's pixels (which are the logical pixels
// when the output is the logical screen's size). `whole` when everything must be drawn
// again: a new output size, a change in what lies under the first command, or a changed
// piece drawn in output pixels on an output of another size.
struct ChangedArea {
  bool whole = false;
  std::vector<PixelRect> rects;  // disjoint, inside the output; none: nothing changed

  static ChangedArea Whole() { return {.whole = true, .rects = {}}; }
  bool none() const { return !whole && rects.empty(); }
};
// The part of its picture where `now` differs from `before`, when the backend can tell
// (two rasters of a text of the same size, say): as fractions of the picture's width and
// height from its top-left. Nothing when it cannot tell, or the pictures differ in size.
struct PictureSpan {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
using PictureChange =
    std::function<std::optional<PictureSpan>(const TextureKey& before, const TextureKey& now)>;
// A piece that draws the same quad from a picture changed in part counts only with the
// part of its bounds that shows the changed pixels.
ChangedArea Compare(const DrawList& before, const DrawList& now,
                    const PictureChange& pictureChange = {});

// Adds `rect` to a set of disjoint rectangles: whatever it overlaps is merged with it into
// their bounding box, and beyond `most` rectangles the two whose bounding box wastes the
// least area are merged.
void AddToArea(std::vector<PixelRect>& area, const PixelRect& rect, size_t most);
// The smallest rectangle holding both (either may be empty).
PixelRect Bounding(const PixelRect& a, const PixelRect& b);

}  // namespace kestrel::platform
