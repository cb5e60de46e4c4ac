// The parts the FX built from user-interface objects (Aurora, Wave Strip) make themselves
// from: sprites painted once at build time, objects placed by their lower-left corner,
// still images and scrolling tiles that are never tap targets. It only makes objects and
// sprites when asked; it never moves or repaints them afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Assets.h"
#include "platform/Math.h"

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
platform::GameObject& Place(platform::Engine& engine, platform::GameObject& parent, std::string name, float x,
                            float y, float width, float height);

// An Image on `object` that taps go through.
platform::Image& AddImage(platform::GameObject& object);

// A tile the size of `texture` with its lower left corner at (x, y) in `parent`, whose
// texture `TextMove` scrolls sideways; taps go through it.
platform::GameObject& AddScrollingTile(platform::Engine& engine, platform::GameObject& parent, std::string name,
                                       float x, float y, const platform::SpriteRef& texture);

}  // namespace kestrel
