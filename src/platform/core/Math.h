// Small value types shared by layout, rendering and effects.
#pragma once

namespace kestrel::platform {

struct Vector2 {
  float x = 0;
  float y = 0;
  friend bool operator==(Vector2, Vector2) = default;
};

struct Color {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;
  friend bool operator==(Color, Color) = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  // From 8-bit channels, as colours are written in design documents.
  static constexpr Color FromBytes(int r, int g, int b, int a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

}  // namespace kestrel::platform
