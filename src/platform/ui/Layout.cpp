#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

namespace {

bool Contains(const Rect& r, Vector2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x);
  const float y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width);
  const float y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The rectangle a local layout gives inside `parent`: the pivot sits at the anchor point
// (between the anchors, where the pivot is) plus the anchored position.
Rect Place(const RectTransform& t, const Rect& parent) {
  const float ax0 = parent.x + t.anchorMin.x * parent.width;
  const float ax1 = parent.x + t.anchorMax.x * parent.width;
  const float ay0 = parent.y + t.anchorMin.y * parent.height;
  const float ay1 = parent.y + t.anchorMax.y * parent.height;
  const float w = (ax1 - ax0 + t.sizeDelta.x) * t.localScale.x;
  const float h = (ay1 - ay0 + t.sizeDelta.y) * t.localScale.y;
  const float px = ax0 + (ax1 - ax0) * t.pivot.x + t.anchoredPosition.x;
  const float py = ay0 + (ay1 - ay0) * t.pivot.y + t.anchoredPosition.y;
  return {px - w * t.pivot.x, py - h * t.pivot.y, w, h};
}

// The component of exactly that kind, when enabled. The layout and scroll components are
// never subclassed, so their own tag finds them: the walk asks every object for several of
// them, and a miss through GetComponent would try a dynamic_cast on each component.
template <class T>
const T* Enabled(const GameObject& o) {
  for (const auto& c : o.components()) {
    if (c->ExactType() == T::Tag()) return c->enabled ? static_cast<const T*>(c.get()) : nullptr;
  }
  return nullptr;
}

std::vector<const GameObject*> ActiveChildren(const GameObject& o) {
  std::vector<const GameObject*> out;
  for (size_t i = 0; i < o.childCount(); ++i) {
    if (const GameObject* child = o.GetChild(i); child && child->activeSelf()) out.push_back(child);
  }
  return out;
}

}  // namespace

float LayoutPass::PreferredHeight(const GameObject& o) {
  if (const auto* v = Enabled<VerticalLayoutGroup>(o)) {
    float h = v->padding.top + v->padding.bottom;
    const auto children = ActiveChildren(o);
    for (const GameObject* c : children) h += PreferredHeight(*c);
    if (!children.empty()) h += v->spacing * static_cast<float>(children.size() - 1);
    return h;
  }
  if (const auto* g = Enabled<GridLayoutGroup>(o)) {
    const int n = static_cast<int>(ActiveChildren(o).size());
    const int columns = std::max(1, g->columns);
    const int rows = (n + columns - 1) / columns;
    float h = g->padding.top + g->padding.bottom;
    if (rows > 0)
      h += static_cast<float>(rows) * g->cellSize.y + static_cast<float>(rows - 1) * g->spacing.y;
    return h;
  }
  if (const auto* row = Enabled<HorizontalLayoutGroup>(o)) {
    float h = 0;
    for (const GameObject* c : ActiveChildren(o)) h = std::max(h, PreferredHeight(*c));
    return h + row->padding.top + row->padding.bottom;
  }
  return o.rect().sizeDelta.y;
}

float LayoutPass::PreferredWidth(const GameObject& o) {
  if (const auto* row = Enabled<HorizontalLayoutGroup>(o)) {
    float w = row->padding.left + row->padding.right;
    const auto children = ActiveChildren(o);
    for (const GameObject* c : children) w += PreferredWidth(*c);
    if (!children.empty()) w += row->spacing * static_cast<float>(children.size() - 1);
    return w;
  }
  return o.rect().sizeDelta.x;
}

namespace {

// Whether the size `o` asks for differs from the one its parent's row or stack gave it when
// the parent last arranged its children (a stack gives each child its preferred height, a
// row its preferred size). A grid gives every cell its own size, whatever it asks for.
bool OutgrewItsPlace(const GameObject& o) {
  const GameObject* parent = o.parent();
  if (!parent) return false;
  const Vector2 given = o.rect().sizeDelta;
  if (Enabled<VerticalLayoutGroup>(*parent)) return LayoutPass::PreferredHeight(o) != given.y;
  if (Enabled<HorizontalLayoutGroup>(*parent)) {
    return LayoutPass::PreferredWidth(o) != given.x || LayoutPass::PreferredHeight(o) != given.y;
  }
  return false;
}

struct Pass {
  // Scroll views met on the way down, so that their content can be placed when reached.
  std::vector<std::pair<const GameObject*, const ScrollRect*>> scrolls;
  bool laidOut = false;

  static void Arrange(GameObject& o, RectTransform& (*edit)(GameObject&)) {
    const Rect& r = o.worldRect();
    if (const auto* v = Enabled<VerticalLayoutGroup>(o)) {
      float y = v->padding.top;
      for (size_t i = 0; i < o.childCount(); ++i) {
        GameObject& c = *o.GetChild(i);
        if (!c.activeSelf()) continue;
        const float h = LayoutPass::PreferredHeight(c);
        RectTransform& t = edit(c);
        t.anchorMin = {0, 1};
        t.anchorMax = {1, 1};
        t.pivot = {0.5f, 1};
        t.sizeDelta = {-(v->padding.left + v->padding.right), h};
        t.anchoredPosition = {(v->padding.left - v->padding.right) / 2, -y};
        y += h + v->spacing;
      }
    } else if (const auto* row = Enabled<HorizontalLayoutGroup>(o)) {
      const float total = LayoutPass::PreferredWidth(o);
      float x = row->padding.left;
      if (row->alignment != ChildAlignment::UpperLeft && total < r.width)
        x += (r.width - total) / 2;
      for (size_t i = 0; i < o.childCount(); ++i) {
        GameObject& c = *o.GetChild(i);
        if (!c.activeSelf()) continue;
        const Vector2 size{LayoutPass::PreferredWidth(c), LayoutPass::PreferredHeight(c)};
        RectTransform& t = edit(c);
        t.anchorMin = t.anchorMax = {0, 0.5f};
        t.pivot = {0, 0.5f};
        t.sizeDelta = size;
        t.anchoredPosition = {x, (row->padding.bottom - row->padding.top) / 2};
        x += size.x + row->spacing;
      }
    } else if (const auto* g = Enabled<GridLayoutGroup>(o)) {
      const int columns = std::max(1, g->columns);
      const float used = static_cast<float>(columns) * g->cellSize.x +
                         static_cast<float>(columns - 1) * g->spacing.x;
      const float inner = r.width - g->padding.left - g->padding.right;
      const float startX =
          g->padding.left + (g->alignment == ChildAlignment::UpperLeft ? 0 : (inner - used) / 2);
      int index = 0;
      for (size_t i = 0; i < o.childCount(); ++i) {
        GameObject& c = *o.GetChild(i);
        if (!c.activeSelf()) continue;
        const int col = index % columns;
        const int rowIndex = index / columns;
        RectTransform& t = edit(c);
        t.anchorMin = t.anchorMax = {0, 1};
        t.pivot = {0, 1};
        t.sizeDelta = g->cellSize;
        t.anchoredPosition = {
            startX + static_cast<float>(col) * (g->cellSize.x + g->spacing.x),
            -(g->padding.top + static_cast<float>(rowIndex) * (g->cellSize.y + g->spacing.y))};
        ++index;
      }
    }
  }
};

}  // namespace

void LayoutPass::MarkOutgrown(GameObject& o) {
  if (o.layoutDirty_) {
    // Laid out on its own, it may ask for another size than its parent gave it; then the
    // parent arranges its children again, and may ask for another size in turn. Below it
    // everything is laid out anew: its preferred size already counts what changed there.
    for (GameObject* c = &o; c->parent_ && OutgrewItsPlace(*c); c = c->parent_) {
      c->parent_->MarkLayoutDirty();
    }
    return;
  }
  if (!o.childLayoutDirty_) return;
  for (size_t i = 0; i < o.childCount(); ++i) {
    GameObject& child = *o.GetChild(i);
    if (child.activeSelf()) MarkOutgrown(child);
  }
}

bool LayoutPass::Run(Engine& engine, Vector2 screen) {
  for (GameObject* root : engine.Roots()) {
    if (root->activeSelf()) MarkOutgrown(*root);
  }
  Pass pass;
  const Rect screenRect{0, 0, screen.x, screen.y};

  struct Walker {
    Pass& pass;
    void Walk(GameObject& o, const Rect& parent, bool force) {
      const bool relayout = force || o.layoutDirty_;
      if (relayout) {
        pass.laidOut = true;
        if (const auto* fitter = Enabled<ContentSizeFitter>(o)) {
          const RectTransform& t = o.rect_;
          if (fitter->fitHeight) {
            o.rect_.sizeDelta.y =
                PreferredHeight(o) - (t.anchorMax.y - t.anchorMin.y) * parent.height;
          }
          if (fitter->fitWidth) {
            o.rect_.sizeDelta.x =
                PreferredWidth(o) - (t.anchorMax.x - t.anchorMin.x) * parent.width;
          }
        }
        for (const auto& [content, scroll] : pass.scrolls) {
          if (content == &o) PlaceContent(o, parent, *scroll);
        }
        o.worldRect_ = Place(o.rect_, parent);
        // Arranging writes the children's layout directly: they are laid out next anyway.
        Pass::Arrange(o, [](GameObject& c) -> RectTransform& { return c.rect_; });
      }
      if (const auto* scroll = Enabled<ScrollRect>(o)) {
        if (const GameObject* content = scroll->content.get())
          pass.scrolls.push_back({content, scroll});
      }
      if (relayout || o.childLayoutDirty_) {
        for (size_t i = 0; i < o.childCount(); ++i) {
          GameObject& c = *o.GetChild(i);
          if (c.activeSelf()) {
            Walk(c, o.worldRect_, relayout);
          } else if (relayout) {
            c.layoutDirty_ = true;  // laid out when it is shown
          }
        }
      }
      o.layoutDirty_ = false;
      o.childLayoutDirty_ = false;
    }

    // The content of a scroll view hangs from the view's top-left corner and moves by
    // its normalized position over the part that does not fit. Scrolling one way only,
    // it fills the view the other way.
    static void PlaceContent(GameObject& content, const Rect& viewport, const ScrollRect& scroll) {
      RectTransform& t = content.rect_;
      const float height = t.sizeDelta.y + (t.anchorMax.y - t.anchorMin.y) * viewport.height;
      const float width = t.sizeDelta.x + (t.anchorMax.x - t.anchorMin.x) * viewport.width;
      if (!scroll.vertical) {
        t.anchorMin.y = 0;
        t.anchorMax.y = 1;
        t.pivot.y = 0.5f;
        t.sizeDelta.y = 0;
        t.anchoredPosition.y = 0;
      } else {
        t.anchorMin.y = t.anchorMax.y = 1;
        t.pivot.y = 1;
        t.sizeDelta.y = height;
        t.anchoredPosition.y =
            (1 - scroll.verticalNormalizedPosition()) * std::max(0.0f, height - viewport.height);
      }
      if (!scroll.horizontal) {
        // Scrolling only up and down, the content is as wide as the view.
        t.anchorMin.x = 0;
        t.anchorMax.x = 1;
        t.pivot.x = 0.5f;
        t.sizeDelta.x = 0;
        t.anchoredPosition.x = 0;
      } else {
        t.anchorMin.x = t.anchorMax.x = 0;
        t.pivot.x = 0;
        t.sizeDelta.x = width;
        t.anchoredPosition.x =
            -scroll.horizontalNormalizedPosition() * std::max(0.0f, width - viewport.width);
      }
    }
  };

  Walker walker{pass};
  for (GameObject* root : engine.Roots()) {
    if (root->activeSelf() && (root->layoutDirty_ || root->childLayoutDirty_)) {
      walker.Walk(*root, screenRect, false);
    }
  }
  return pass.laidOut;
}

void VisitInDrawOrder(const Engine& engine,
                      const std::function<void(const GameObject&, const DrawState&)>& visit) {
  std::vector<GameObject*> roots = engine.Roots();
  std::stable_sort(roots.begin(), roots.end(), [](const GameObject* a, const GameObject* b) {
    const auto* ca = a->GetComponent<Canvas>();
    const auto* cb = b->GetComponent<Canvas>();
    return (ca ? ca->sortingOrder : 0) < (cb ? cb->sortingOrder : 0);
  });
  struct Walker {
    const std::function<void(const GameObject&, const DrawState&)>& visit;
    void Walk(const GameObject& o, DrawState state) {
      if (const auto* group = Enabled<CanvasGroup>(o)) {
        state.alpha *= group->alpha;
        state.blocksRaycasts = state.blocksRaycasts && group->blocksRaycasts;
        state.interactable = state.interactable && group->interactable;
      }
      visit(o, state);
      if (Enabled<RectMask>(o)) {
        state.clip = state.clipped ? Intersect(state.clip, o.worldRect()) : o.worldRect();
        state.clipped = true;
      }
      for (size_t i = 0; i < o.childCount(); ++i) {
        const GameObject& c = *o.GetChild(i);
        if (c.activeSelf()) Walk(c, state);
      }
    }
  };
  Walker walker{visit};
  for (const GameObject* root : roots) {
    if (root->activeInHierarchy()) walker.Walk(*root, DrawState{});
  }
}

Button* HitTest(const Engine& engine, Vector2 point) {
  const Vector2 p{point.x, kLogicalScreen.y - point.y};
  const GameObject* top = nullptr;
  DrawState topState;
  VisitInDrawOrder(engine, [&](const GameObject& o, const DrawState& state) {
    if (!state.blocksRaycasts || state.alpha <= 0) return;
    if (state.clipped && !Contains(state.clip, p)) return;
    const auto* graphic = o.GetComponent<Graphic>();
    if (!graphic || !graphic->enabled || !graphic->raycastTarget) return;
    if (!Contains(o.worldRect(), p)) return;
    top = &o;
    topState = state;
  });
  if (!top || !topState.interactable) return nullptr;
  Button* button = top->GetComponentInParent<Button>();
  return button && button->enabled && button->interactable ? button : nullptr;
}

}  // namespace kestrel::platform
