// The gradient tint of user-interface graphics: a two-colour linear gradient laid across a
// graphic's rectangle at any angle, multiplied into its vertex colours each time the
// renderer rebuilds the graphic's vertex list. It never runs per frame, never changes its
// own settings and never touches anything but the vertex list it is handed.
#pragma once

#include <string_view>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/ui/Mesh.h"

namespace kestrel {

// The geometry of the gradient. Pure functions of their arguments.
class UIGradientUtils {
 public:
  // Two rows of three; the third column is the translation.
  struct Matrix2x3 {
    float m00, m01, m02, m10, m11, m12;
    Matrix2x3(float m00_, float m01_, float m02_, float m10_, float m11_, float m12_)
        : m00(m00_), m01(m01_), m02(m02_), m10(m10_), m11(m11_), m12(m12_) {}
    // x = m00 x - m01 y + m02 (minus on the second term), y = m10 x + m11 y + m12.
    friend platform::Vector2 operator*(const Matrix2x3& m, platform::Vector2 v);
  };

  // (cos, sin) of `angle` degrees.
  static platform::Vector2 RotationDir(float angle);
  // `dir` with x scaled by height / width, as a unit vector; (0, 0) when it is too short
  // to have a direction (length 0.00001 or less, or not a number).
  static platform::Vector2 CompensateAspectRatio(const platform::Rect& rect, platform::Vector2 dir);
  // Maps the rectangle's local positions to gradient space, whose y runs 0 to 1 across the
  // rectangle along `dir` and is 0.5 at its centre. A rectangle without width or height
  // has no extent to lay a gradient across: every position maps to (0.5, 0.5).
  static Matrix2x3 LocalPositionMatrix(const platform::Rect& rect, platform::Vector2 dir);
};

class UIGradient : public platform::ComponentOf<UIGradient, platform::MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "UIGradient";

  platform::Color m_color1 = platform::Color::White();  // at gradient position 1
  platform::Color m_color2 = platform::Color::White();  // at gradient position 0
  float m_angle = 0;                                    // degrees
  bool m_ignoreRatio = true;  // false: the direction is corrected for the aspect ratio

  // Leaves the vertices as they are when disabled or when the rectangle has no area.
  void ModifyMesh(platform::Mesh& mesh, const platform::Rect& localRect) override;
  void Fields(platform::FieldVisitor& v) override;
};

}  // namespace kestrel
