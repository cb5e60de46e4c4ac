// The parts the FX built from user-interface objects (Aurora, Wave Strip) make themselves
// from: sprites painted once at build time, objects placed by their lower-left corner,
// still images and scrolling tiles that are never tap targets, and still pictures cut into
// opaque and see-through pieces. It only makes objects and sprites when asked; it never
// moves or repaints them afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Math.h"
#include "platform/services/Assets.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
class Image;
}  // namespace platform

// The FX screen in logical pixels.
inline constexpr int kScreenWidth = 1080;
inline constexpr int kScreenHeight = 1920;

platform::Color Mix(const platform::Color& a, const platform::Color& b, float t);

// A sprite pixel of `c`, alpha included: red in the lowest byte.
uint32_t Pixel(const platform::Color& c);

// A fully transparent sprite to paint into.
std::shared_ptr<platform::Sprite> NewSprite(std::string name, int width, int height);

// An object under `parent` whose rectangle is `width` x `height` with its lower left corner
// at (x, y) in the parent, y up.
platform::GameObject& Place(platform::Engine& engine, platform::GameObject& parent,
                            std::string name, float x, float y, float width, float height);

// An Image on `object` that taps go through.
platform::Image& AddImage(platform::GameObject& object);

// Multiplies every pixel of `sprite` by the colour a `UIGradient` with these colours (and
// its other settings left as they are) lays over a graphic of the sprite's size. A graphic
// tinted by a gradient is drawn triangle by triangle, many times slower than a picture
// with the gradient painted in, which is copied (or blended) as it is.
void PaintGradient(platform::Sprite& sprite, const platform::Color& color1,
                   const platform::Color& color2);

// `picture` shown with its lower left corner at (x, y) in `parent`, cut into pieces as
// children of one object named `name`: the software renderer blends a see-through sprite
// over its whole rectangle at several times the cost of copying an opaque one, so the
// picture is cut into bands of rows, each band into runs of columns that are wholly
// opaque (copied), partly see-through (blended) or wholly clear (left out). It looks the
// same as the picture in one piece.
platform::GameObject& AddCutPicture(platform::Engine& engine, platform::GameObject& parent,
                                    std::string name, float x, float y,
                                    const platform::Sprite& picture);

// A tile the size of `texture` with its lower left corner at (x, y) in `parent`, whose
// texture `TextMove` scrolls sideways; taps go through it.
platform::GameObject& AddScrollingTile(platform::Engine& engine, platform::GameObject& parent,
                                       std::string name, float x, float y,
                                       const platform::SpriteRef& texture);

}  // namespace kestrel
