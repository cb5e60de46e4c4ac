// The geometry of the drawn art and the FX pictures: points in pixels (y down), turns and
// angles, and signed distances to shapes (negative inside), with the coverage of a pixel by
// a shape whose distance it knows. Pure and inline: a picture asks these at every pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "fx/effects/kit/Maths.h"

namespace kestrel {

struct V2 {
  float x = 0, y = 0;
};
constexpr V2 operator+(V2 a, V2 b) {
  return {a.x + b.x, a.y + b.y};
}
constexpr V2 operator-(V2 a, V2 b) {
  return {a.x - b.x, a.y - b.y};
}
constexpr V2 operator*(V2 a, float s) {
  return {a.x * s, a.y * s};
}
constexpr float Dot(V2 a, V2 b) {
  return a.x * b.x + a.y * b.y;
}
inline float Len(V2 a) {
  return std::sqrt(Dot(a, a));
}
// A point at `radius` from the origin in direction `angle` (radians, y pointing down, so
// positive angles turn clockwise on screen).
inline V2 Polar(float radius, float angle) {
  return {radius * std::cos(angle), radius * std::sin(angle)};
}
// Turns `p` by the angle whose cosine and sine are `turn` (see Polar(1, angle)), so the
// trigonometry is done once and not at every pixel.
inline V2 Rotate(V2 p, V2 turn) {
  return {p.x * turn.x - p.y * turn.y, p.x * turn.y + p.y * turn.x};
}

// The direction of `p` in radians, (-pi, pi]: a polynomial fit good to about 1e-5, several
// times quicker than std::atan2, which matters at one call a pixel.
inline float Angle(V2 p) {
  const float ax = std::fabs(p.x), ay = std::fabs(p.y);
  const float a = std::min(ax, ay) / std::max(std::max(ax, ay), 1e-20f);
  const float s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  if (ay > ax) r = kPi / 2 - r;
  if (p.x < 0) r = kPi - r;
  return p.y < 0 ? -r : r;
}
// `angle` brought into (-period/2, period/2].
inline float Wrap(float angle, float period) {
  return angle - period * std::round(angle / period);
}

// --- Signed distances (negative inside) --------------------------------------------------

inline float SdSegment(V2 p, V2 a, V2 b) {
  const V2 pa = p - a, ba = b - a;
  const float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
  return Len(pa - ba * h);
}

// A box centred on the origin with half-size `half` and corner radius `radius`.
inline float SdRoundBox(V2 p, V2 half, float radius) {
  const V2 q{std::fabs(p.x) - half.x + radius, std::fabs(p.y) - half.y + radius};
  return Len({std::max(q.x, 0.0f), std::max(q.y, 0.0f)}) + std::min(std::max(q.x, q.y), 0.0f) -
         radius;
}

// An ellipse centred on the origin; a close approximation that keeps edges one pixel soft.
inline float SdEllipse(V2 p, float rx, float ry) {
  const float k0 = Len({p.x / rx, p.y / ry});
  const float k1 = Len({p.x / (rx * rx), p.y / (ry * ry)});
  if (k1 < 1e-6f) return -std::min(rx, ry);
  return k0 * (k0 - 1.0f) / k1;
}

// The distance to an arc of radius `radius` around `centre`, spanning `halfAngle` on both
// sides of `midAngle`, with round ends.
inline float SdArc(V2 p, V2 centre, float radius, float midAngle, float halfAngle) {
  const V2 q = p - centre;
  const float off = Wrap(Angle(q) - midAngle, kTau);
  if (std::fabs(off) <= halfAngle) return std::fabs(Len(q) - radius);
  return Len(p - centre - Polar(radius, off < 0 ? midAngle - halfAngle : midAngle + halfAngle));
}

template <size_t N>
inline float SdPolygon(V2 p, const std::array<V2, N>& v) {
  float d = Dot(p - v[0], p - v[0]);
  float sign = 1.0f;
  for (size_t i = 0, j = N - 1; i < N; j = i, ++i) {
    const V2 e = v[j] - v[i];
    const V2 w = p - v[i];
    const V2 b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
    d = std::min(d, Dot(b, b));
    // Crossings of a ray from p decide whether it is inside (the even-odd rule).
    const bool above = p.y >= v[i].y;
    const bool below = p.y < v[j].y;
    const bool left = (e.x * w.y) > (e.y * w.x);
    if ((above && below && left) || (!above && !below && !left)) sign = -sign;
  }
  return sign * std::sqrt(d);
}

// A capsule whose radius goes from `ra` at `a` to `rb` at `b`: a neck, a tapering mark.
inline float SdTaper(V2 p, V2 a, float ra, V2 b, float rb) {
  const V2 ab = b - a;
  const float h = Len(ab);
  const V2 axis = ab * (1.0f / h);
  const V2 q = p - a;
  const V2 local{std::fabs(q.x * axis.y - q.y * axis.x), Dot(q, axis)};
  const float sb = (ra - rb) / h;
  const float sa = std::sqrt(1.0f - sb * sb);
  const float k = Dot(local, {-sb, sa});
  if (k < 0.0f) return Len(local) - ra;
  if (k > sa * h) return Len(local - V2{0.0f, h}) - rb;
  return Dot(local, {sa, sb}) - ra;
}

inline float SmoothUnion(float a, float b, float k) {
  const float h = Clamp01(0.5f + 0.5f * (b - a) / k);
  return Mix(b, a, h) - k * h * (1.0f - h);
}

// Coverage of a pixel by a shape whose signed distance at the pixel centre is `d` (px): a
// one-pixel ramp across the edge, which reads as an anti-aliased edge.
inline float Coverage(float d) {
  return Clamp01(0.5f - d);
}

// How much of pixel (x, y) a `width` × `height` picture with corners rounded to `radius`
// covers: 1 away from the corners, an anti-aliased edge one pixel wide along them.
inline float RoundedRectCoverage(int x, int y, int width, int height, float radius) {
  const V2 half{width * 0.5f, height * 0.5f};
  return Coverage(SdRoundBox(V2{x + 0.5f, y + 0.5f} - half, half, radius));
}

}  // namespace kestrel
