#include "platform/ui/Mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/GameObject.h"

namespace kestrel::platform {

namespace {

uint8_t ToByte(float channel) {
  if (!(channel > 0)) return 0;  // also NaN
  if (channel >= 1) return 255;
  return static_cast<uint8_t>(std::lround(channel * 255.0f));
}

float Clamp01(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void Mesh::AddQuad(const Rect& rect, const UIVertex& colour, const Rect& uv) {
  const int first = static_cast<int>(vertices.size());
  const float x0 = rect.x, x1 = rect.x + rect.width;
  const float y0 = rect.y, y1 = rect.y + rect.height;
  const float u0 = uv.x, u1 = uv.x + uv.width;
  const float v0 = uv.y, v1 = uv.y + uv.height;
  // Top-left, top-right, bottom-right, bottom-left (y up locally, v down in the texture):
  // the order in which SDL's software renderer recognises a quad and copies it as a blit.
  const std::array<std::array<float, 4>, 4> corners = {{
      {x0, y1, u0, v0},
      {x1, y1, u1, v0},
      {x1, y0, u1, v1},
      {x0, y0, u0, v1},
  }};
  for (const auto& [x, y, u, v] : corners) {
    UIVertex vertex = colour;
    vertex.position = {x, y};
    vertex.uv = {u, v};
    vertices.push_back(vertex);
  }
  for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(first + i);
}

UIVertex VertexColour(const Color& colour) {
  UIVertex v;
  v.r = ToByte(colour.r);
  v.g = ToByte(colour.g);
  v.b = ToByte(colour.b);
  v.a = ToByte(colour.a);
  return v;
}

Rect LocalRect(const GameObject& object) {
  const Rect& world = object.worldRect();
  const Vector2 pivot = object.rect().pivot;
  return {-pivot.x * world.width, -pivot.y * world.height, world.width, world.height};
}

void BuildColourRectMesh(Mesh& mesh, const Rect& localRect, const Color& colour) {
  mesh.Clear();
  mesh.AddQuad(localRect, VertexColour(colour), {0, 0, 1, 1});
}

void BuildSpriteMesh(Mesh& mesh, const Rect& localRect, const Color& colour, int spriteWidth,
                     int spriteHeight, const Sprite::Border& border) {
  mesh.Clear();
  const UIVertex tint = VertexColour(colour);
  const bool sliced = border.left > 0 || border.right > 0 || border.top > 0 || border.bottom > 0;
  if (!sliced || spriteWidth <= 0 || spriteHeight <= 0) {
    mesh.AddQuad(localRect, tint, {0, 0, 1, 1});
    return;
  }
  const float w = static_cast<float>(spriteWidth);
  const float h = static_cast<float>(spriteHeight);
  float left = static_cast<float>(std::clamp(border.left, 0, spriteWidth));
  float right = static_cast<float>(std::clamp(border.right, 0, spriteWidth));
  float bottom = static_cast<float>(std::clamp(border.bottom, 0, spriteHeight));
  float top = static_cast<float>(std::clamp(border.top, 0, spriteHeight));
  // Texture coordinates of the slice lines (v runs from the top of the picture).
  std::array<float, 4> us = {0, left / w, 1 - right / w, 1};
  std::array<float, 4> vs = {1, 1 - bottom / h, top / h, 0};
  // Borders that meet (a pill) leave no middle band: stretch the texel where they meet.
  if (us[2] <= us[1]) us[1] = us[2] = std::clamp(us[1], 0.5f / w, 1 - 0.5f / w);
  if (vs[2] >= vs[1]) vs[1] = vs[2] = std::clamp(vs[1], 0.5f / h, 1 - 0.5f / h);
  // Corners keep their pixel size; in a rectangle too small for them they shrink together.
  const float sx =
      left + right > localRect.width && left + right > 0 ? localRect.width / (left + right) : 1;
  const float sy =
      bottom + top > localRect.height && bottom + top > 0 ? localRect.height / (bottom + top) : 1;
  left *= sx;
  right *= sx;
  bottom *= sy;
  top *= sy;
  const std::array<float, 4> xs = {localRect.x, localRect.x + left,
                                   localRect.x + localRect.width - right,
                                   localRect.x + localRect.width};
  const std::array<float, 4> ys = {localRect.y, localRect.y + bottom,
                                   localRect.y + localRect.height - top,
                                   localRect.y + localRect.height};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const Rect cell{xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]};
      if (cell.width <= 0 || cell.height <= 0) continue;
      const Rect uv{us[col], vs[row + 1], us[col + 1] - us[col], vs[row] - vs[row + 1]};
      mesh.AddQuad(cell, tint, uv);
    }
  }
}

void BuildRawImageMesh(Mesh& mesh, const Rect& localRect, const Color& colour, const Rect& uvRect) {
  mesh.Clear();
  // The component's uv rectangle counts from the bottom; texture coordinates from the top.
  // Outside 0..1 there is nothing to show: the renderer has no texture wrap.
  const float u0 = Clamp01(uvRect.x), u1 = Clamp01(uvRect.x + uvRect.width);
  const float v0 = Clamp01(1 - (uvRect.y + uvRect.height)), v1 = Clamp01(1 - uvRect.y);
  mesh.AddQuad(localRect, VertexColour(colour), {u0, v0, u1 - u0, v1 - v0});
}

void BuildTextMesh(Mesh& mesh, const Rect& localRect, Vector2 textSize, TextAlign align,
                   const Color& colour) {
  mesh.Clear();
  float x = localRect.x;
  if (align == TextAlign::Center) x += (localRect.width - textSize.x) / 2;
  if (align == TextAlign::Right) x += localRect.width - textSize.x;
  const float y = localRect.y + (localRect.height - textSize.y) / 2;
  mesh.AddQuad({x, y, textSize.x, textSize.y}, VertexColour(colour), {0, 0, 1, 1});
}

}  // namespace kestrel::platform
