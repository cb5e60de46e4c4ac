// What the FX that paint Box2D bodies share: the mapping from world metres (y up) to the
// pixels of their live texture (y down). The shapes they paint with are the kit's canvas.
// It only converts numbers; it never touches a world or a texture.
#pragma once

#include "fx/effects/kit/Canvas.h"

namespace kestrel {

// World metres to texture pixels: the world's x from 0 to `worldWidth` spans the texture's
// width, its y runs up from the bottom row.
struct WorldToPixels {
  float scale = 1;   // pixels per metre
  float height = 0;  // texture height in pixels
  WorldToPixels(int textureWidth, int textureHeight, float worldWidth)
      : scale(static_cast<float>(textureWidth) / worldWidth),
        height(static_cast<float>(textureHeight)) {}
  float X(float metres) const { return metres * scale; }
  float Y(float metres) const { return height - metres * scale; }
  float Length(float metres) const { return metres * scale; }
};

}  // namespace kestrel
