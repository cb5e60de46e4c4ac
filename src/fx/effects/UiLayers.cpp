#include "fx/effects/UiLayers.h"

#include <algorithm>
#include <vector>

#include "fx/TextMove.h"
#include "fx/UIGradient.h"
#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Maths.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Material.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::Color;
using platform::GameObject;

Color Mix(const Color& a, const Color& b, float t) {
  return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}

uint32_t Pixel(const Color& c) {
  return PackRgba(c.r, c.g, c.b, c.a);
}

std::shared_ptr<platform::Sprite> NewSprite(std::string name, int width, int height) {
  auto sprite = std::make_shared<platform::Sprite>();
  sprite->name = std::move(name);
  sprite->width = width;
  sprite->height = height;
  sprite->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return sprite;
}

GameObject& Place(platform::Engine& engine, GameObject& parent, std::string name, float x, float y,
                  float width, float height) {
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

void PaintGradient(platform::Sprite& sprite, const Color& color1, const Color& color2) {
  const UIGradient settings;
  const platform::Rect rect{0, 0, static_cast<float>(sprite.width),
                            static_cast<float>(sprite.height)};
  const UIGradientUtils::Matrix2x3 toGradient =
      UIGradientUtils::LocalPositionMatrix(rect, UIGradientUtils::RotationDir(settings.m_angle));
  auto channel = [](uint32_t p, int shift) {
    return static_cast<float>(p >> shift & 0xFF) / 255.0f;
  };
  for (int row = 0; row < sprite.height; ++row) {
    // Rows count from the top, the gradient's positions from the bottom.
    const float y = static_cast<float>(sprite.height - row) - 0.5f;
    for (int col = 0; col < sprite.width; ++col) {
      const float at = std::clamp(
          (toGradient * platform::Vector2{static_cast<float>(col) + 0.5f, y}).y, 0.0f, 1.0f);
      const Color tint = Mix(color2, color1, at);
      uint32_t& p = sprite.pixels[static_cast<size_t>(row * sprite.width + col)];
      p = Pixel({channel(p, 0) * tint.r, channel(p, 8) * tint.g, channel(p, 16) * tint.b,
                 channel(p, 24) * tint.a});
    }
  }
}

namespace {

// How a run of columns of a band of rows is drawn.
enum class Coverage { kClear, kOpaque, kSeeThrough };

// Rows in a band of a cut picture: fewer follow the picture's edges more closely, at a draw
// (a small fixed cost) for every piece.
constexpr int kCutBandRows = 8;
// An opaque or clear run narrower than this is blended with its neighbours rather than made
// a piece of its own, whose draw would cost more than it saves.
constexpr int kShortestRun = 16;

struct Run {
  Coverage coverage;
  int from, to;  // columns, `to` past the end
};

Coverage CoverageOf(const platform::Sprite& picture, int col, int firstRow, int endRow) {
  bool clear = true, opaque = true;
  for (int row = firstRow; row < endRow; ++row) {
    const uint32_t alpha = picture.pixels[static_cast<size_t>(row * picture.width + col)] >> 24;
    clear = clear && alpha == 0;
    opaque = opaque && alpha == 0xFF;
  }
  return clear ? Coverage::kClear : opaque ? Coverage::kOpaque : Coverage::kSeeThrough;
}

// The runs of columns of one band, the short ones merged into blended ones.
std::vector<Run> RunsOf(const platform::Sprite& picture, int firstRow, int endRow) {
  std::vector<Run> runs;
  for (int col = 0; col < picture.width; ++col) {
    const Coverage c = CoverageOf(picture, col, firstRow, endRow);
    if (!runs.empty() && runs.back().coverage == c) {
      runs.back().to = col + 1;
    } else {
      runs.push_back({c, col, col + 1});
    }
  }
  std::vector<Run> merged;
  for (Run run : runs) {
    if (run.to - run.from < kShortestRun) run.coverage = Coverage::kSeeThrough;
    if (!merged.empty() && merged.back().coverage == run.coverage) {
      merged.back().to = run.to;
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

}  // namespace

GameObject& AddCutPicture(platform::Engine& engine, GameObject& parent, std::string name, float x,
                          float y, const platform::Sprite& picture) {
  GameObject& whole = Place(engine, parent, name, x, y, static_cast<float>(picture.width),
                            static_cast<float>(picture.height));
  for (int firstRow = 0; firstRow < picture.height; firstRow += kCutBandRows) {
    const int endRow = std::min(firstRow + kCutBandRows, picture.height);
    for (const Run& run : RunsOf(picture, firstRow, endRow)) {
      if (run.coverage == Coverage::kClear) continue;
      const int width = run.to - run.from;
      auto piece = NewSprite(picture.name, width, endRow - firstRow);
      for (int row = firstRow; row < endRow; ++row) {
        const auto from = picture.pixels.begin() + row * picture.width + run.from;
        std::copy(from, from + width, piece->pixels.begin() + (row - firstRow) * width);
      }
      // Rows count from the top of the picture, positions from its bottom.
      AddImage(Place(engine, whole, name, static_cast<float>(run.from),
                     static_cast<float>(picture.height - endRow), static_cast<float>(width),
                     static_cast<float>(endRow - firstRow)))
          .SetSprite(std::move(piece));
    }
  }
  return whole;
}

GameObject& AddScrollingTile(platform::Engine& engine, GameObject& parent, std::string name,
                             float x, float y, const platform::SpriteRef& texture) {
  GameObject& tile = Place(engine, parent, std::move(name), x, y,
                           static_cast<float>(texture->width), static_cast<float>(texture->height));
  auto& renderer = tile.AddComponent<platform::MaterialRenderer>();
  renderer.raycastTarget = false;
  renderer.texture = texture;
  tile.AddComponent<TextMove>();
  return tile;
}

}  // namespace kestrel
