// Layout: turns each object's local RectTransform into a rectangle on the logical screen
// (1080 x 1920, origin bottom-left, y up), arranging children of layout groups and the
// content of scroll views. Only branches marked dirty since the last pass are laid out
// again. Also the walk in drawing order that the renderer and hit testing share.
// Never draws, never reads devices.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace kestrel::platform {

class Engine;
class GameObject;
class Button;

inline constexpr Vector2 kLogicalScreen{1080, 1920};

// Whether an output of `width` x `height` pixels has the logical screen's proportions, so
// that the screen fills it with no bars beside it.
constexpr bool HasScreenShape(int width, int height) {
  return static_cast<int64_t>(width) * static_cast<int64_t>(kLogicalScreen.y) ==
         static_cast<int64_t>(height) * static_cast<int64_t>(kLogicalScreen.x);
}

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;
};

enum class ChildAlignment { UpperLeft, UpperCenter, MiddleCenter };

// Stacks active children top to bottom; each child keeps its own height (or its preferred
// height when it is itself a layout group) and is stretched to the group's width.
class VerticalLayoutGroup : public ComponentOf<VerticalLayoutGroup> {
 public:
  static constexpr std::string_view kTypeName = "VerticalLayoutGroup";
  Padding padding;
  float spacing = 0;
};

// Places active children left to right, each keeping its own size, centred vertically.
class HorizontalLayoutGroup : public ComponentOf<HorizontalLayoutGroup> {
 public:
  static constexpr std::string_view kTypeName = "HorizontalLayoutGroup";
  Padding padding;
  float spacing = 0;
  ChildAlignment alignment = ChildAlignment::MiddleCenter;
};

// Places active children in cells, row by row, `columns` a row.
class GridLayoutGroup : public ComponentOf<GridLayoutGroup> {
 public:
  static constexpr std::string_view kTypeName = "GridLayoutGroup";
  Padding padding;
  Vector2 cellSize{100, 100};
  Vector2 spacing{0, 0};
  int columns = 3;
  ChildAlignment alignment = ChildAlignment::UpperCenter;
};

// Makes the object as tall (and/or wide) as its layout group's content.
class ContentSizeFitter : public ComponentOf<ContentSizeFitter> {
 public:
  static constexpr std::string_view kTypeName = "ContentSizeFitter";
  bool fitWidth = false;
  bool fitHeight = true;
};

// Clips the drawing (and the taps) of its descendants to its own rectangle.
class RectMask : public ComponentOf<RectMask> {
 public:
  static constexpr std::string_view kTypeName = "RectMask";
};

class LayoutPass {
 public:
  // Lays out every branch marked since the last pass, and then again each row or stack one
  // of whose children now asks for another size (a grid in a stack that gained a row of
  // cells pushes what follows it down); true when anything was laid out.
  static bool Run(Engine& engine, Vector2 screen = kLogicalScreen);
  // The height (width) an object asks for: its layout group's content, else its own size.
  static float PreferredHeight(const GameObject& object);
  static float PreferredWidth(const GameObject& object);

 private:
  // Marks, from `o` down, every row or stack one of whose children now asks for another
  // size, so that one walk lays everything out.
  static void MarkOutgrown(GameObject& o);
};

// What an object inherits from its ancestors when it is drawn or tapped.
struct DrawState {
  float alpha = 1;             // product of the CanvasGroup alphas above and on it
  bool blocksRaycasts = true;  // false when some CanvasGroup lets taps through
  bool interactable = true;    // false when some CanvasGroup takes no input
  bool clipped = false;        // true when `clip` applies
  Rect clip;                   // the intersection of the RectMasks above it
};

// Visits every object active in the hierarchy, in drawing order: canvases by sorting
// order (roots without a canvas count as order 0, in their own order), then depth first,
// a parent before its children, children in order.
void VisitInDrawOrder(const Engine& engine,
                      const std::function<void(const GameObject&, const DrawState&)>& visit);

// The button that a tap at `point` reaches (logical pixels, origin top-left, y down): the
// topmost graphic under the point that takes taps decides; its nearest Button (on it or an
// ancestor) gets the tap when that button and its groups are interactable. Null otherwise.
Button* HitTest(const Engine& engine, Vector2 point);

}  // namespace kestrel::platform
