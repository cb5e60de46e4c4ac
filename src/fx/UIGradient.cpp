#include "fx/UIGradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/Fields.h"

namespace kestrel {

using platform::Color;
using platform::Mesh;
using platform::Rect;
using platform::UIVertex;
using platform::Vector2;

namespace {

// Degrees to radians, as the 32-bit float the gradient has always used.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kShortestDirection = 0.00001f;

// Held to 0..1, a value that is not a number taken as 0, as the renderer takes vertex colours.
float Clamp01OrZero(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

bool HasArea(const Rect& rect) {
  return std::isfinite(rect.width) && std::isfinite(rect.height) && rect.width != 0 &&
         rect.height != 0;
}

// The byte times `factor`, rounded to the nearest byte with halves to even (the default
// rounding mode), so that 0.5 of white is 128.
uint8_t Scale(uint8_t byte, float factor) {
  const float c = Clamp01OrZero(static_cast<float>(byte) / 255.0f * factor);
  return static_cast<uint8_t>(std::nearbyint(c * 255.0f));
}

}  // namespace

Vector2 operator*(const UIGradientUtils::Matrix2x3& m, Vector2 v) {
  return {m.m00 * v.x - m.m01 * v.y + m.m02, m.m10 * v.x + m.m11 * v.y + m.m12};
}

Vector2 UIGradientUtils::RotationDir(float angle) {
  const float radians = angle * kDegreesToRadians;
  return {std::cos(radians), std::sin(radians)};
}

Vector2 UIGradientUtils::CompensateAspectRatio(const Rect& rect, Vector2 dir) {
  const Vector2 scaled{dir.x * (rect.height / rect.width), dir.y};
  const float length = std::sqrt(scaled.x * scaled.x + scaled.y * scaled.y);
  // A zero width makes the length infinite or not a number: no direction either.
  if (!(length > kShortestDirection) || !std::isfinite(length)) return {0, 0};
  return {scaled.x / length, scaled.y / length};
}

UIGradientUtils::Matrix2x3 UIGradientUtils::LocalPositionMatrix(const Rect& rect, Vector2 dir) {
  if (!HasArea(rect)) return {0, 0, 0.5f, 0, 0, 0.5f};
  const float w = rect.width, h = rect.height;
  const float ax = rect.x / w + 0.5f;
  const float ay = rect.y / h + 0.5f;
  return {dir.x / w, dir.y / h, -(dir.x * ax - dir.y * ay - 0.5f),
          dir.y / w, dir.x / h, -(dir.y * ax + dir.x * ay - 0.5f)};
}

void UIGradient::ModifyMesh(Mesh& mesh, const Rect& localRect) {
  if (!enabled || !HasArea(localRect)) return;
  Vector2 dir = UIGradientUtils::RotationDir(m_angle);
  if (!m_ignoreRatio) dir = UIGradientUtils::CompensateAspectRatio(localRect, dir);
  const UIGradientUtils::Matrix2x3 toGradient =
      UIGradientUtils::LocalPositionMatrix(localRect, dir);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    UIVertex vertex = mesh.vertices[i];
    const float at = Clamp01OrZero((toGradient * vertex.position).y);
    vertex.r = Scale(vertex.r, m_color2.r + (m_color1.r - m_color2.r) * at);
    vertex.g = Scale(vertex.g, m_color2.g + (m_color1.g - m_color2.g) * at);
    vertex.b = Scale(vertex.b, m_color2.b + (m_color1.b - m_color2.b) * at);
    vertex.a = Scale(vertex.a, m_color2.a + (m_color1.a - m_color2.a) * at);
    mesh.vertices[i] = vertex;
  }
}

void UIGradient::Fields(platform::FieldVisitor& v) {
  v.Field("m_color1", m_color1);
  v.Field("m_color2", m_color2);
  v.Field("m_angle", m_angle);
  v.Field("m_ignoreRatio", m_ignoreRatio);
}

}  // namespace kestrel
