#include "fx/effects/UiLayers.h"

#include <algorithm>

#include "fx/TextMove.h"
#include "fx/effects/FxMath.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/Material.h"
#include "platform/Ui.h"

namespace kestrel {

using platform::Color;
using platform::GameObject;

Color Mix(const Color& a, const Color& b, float t) {
  return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}

uint32_t Pixel(const Color& c) {
  auto byte = [](float x) { return static_cast<uint32_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(c.a) << 24 | byte(c.b) << 16 | byte(c.g) << 8 | byte(c.r);
}

std::shared_ptr<platform::Sprite> NewSprite(std::string name, int width, int height) {
  auto sprite = std::make_shared<platform::Sprite>();
  sprite->name = std::move(name);
  sprite->width = width;
  sprite->height = height;
  sprite->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return sprite;
}

GameObject& Place(platform::Engine& engine, GameObject& parent, std::string name, float x, float y, float width,
                  float height) {
  GameObject& object = engine.CreateObject(std::move(name), &parent);
  auto& rect = object.EditRect();
  rect.anchorMin = {0, 0};
  rect.anchorMax = {0, 0};
  rect.pivot = {0, 0};
  rect.anchoredPosition = {x, y};
  rect.sizeDelta = {width, height};
  return object;
}

platform::Image& AddImage(GameObject& object) {
  auto& image = object.AddComponent<platform::Image>();
  image.raycastTarget = false;
  return image;
}

GameObject& AddScrollingTile(platform::Engine& engine, GameObject& parent, std::string name, float x, float y,
                             const platform::SpriteRef& texture) {
  GameObject& tile = Place(engine, parent, std::move(name), x, y, static_cast<float>(texture->width),
                           static_cast<float>(texture->height));
  auto& renderer = tile.AddComponent<platform::MaterialRenderer>();
  renderer.raycastTarget = false;
  renderer.texture = texture;
  tile.AddComponent<TextMove>();
  return tile;
}

}  // namespace kestrel
