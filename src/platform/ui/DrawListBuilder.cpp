#include "platform/ui/DrawListBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Handle.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Material.h"
#include "platform/ui/Upscale.h"

namespace kestrel::platform {

namespace {

constexpr int kScreenWidth = static_cast<int>(kLogicalScreen.x);
constexpr int kScreenHeight = static_cast<int>(kLogicalScreen.y);
// Larger than this, a sprite is stretched at draw time rather than made at its shown size.
constexpr int kLargestSpriteCopy = 4096;
constexpr int kLargestFontSize = 512;

uint8_t ToByte(float channel) {
  if (!(channel > 0)) return 0;
  if (channel >= 1) return 255;
  return static_cast<uint8_t>(std::lround(channel * 255.0f));
}

uint8_t ScaleAlpha(uint8_t a, uint8_t factor) {
  return static_cast<uint8_t>((a * factor + 127) / 255);
}

float Clamp01(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

uint64_t CacheKey(HandleId id) {
  return (static_cast<uint64_t>(id.index) << 32) | id.generation;
}

// A logical rectangle (origin bottom-left, y up) in whole pixels from the top-left.
PixelRect ToPixelRect(const Rect& r) {
  const int x0 = static_cast<int>(std::lround(r.x));
  const int x1 = static_cast<int>(std::lround(r.x + r.width));
  const int y0 = static_cast<int>(std::lround(kScreenHeight - (r.y + r.height)));
  const int y1 = static_cast<int>(std::lround(kScreenHeight - r.y));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Screen pixels from the top-left, y down.
struct FloatRect {
  float x, y, w, h;
};

// `uv` holds the texture coordinates of the quad's top-left and bottom-right corners.
struct QuadUV {
  float u0, v0, u1, v1;
};

enum class Snap { None, FirstVertex };

}  // namespace

void DrawListBuilder::GraphicEntry::Measure() {
  const Mesh& m = mesh;
  const int n = static_cast<int>(m.vertices.size());
  valid = m.indices.size() % 3 == 0 &&
          std::all_of(m.indices.begin(), m.indices.end(), [n](int i) { return i >= 0 && i < n; });
  opaqueColours = true;
  anyVisible = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < n; ++i) {
    const UIVertex& v = m.vertices[static_cast<size_t>(i)];
    opaqueColours = opaqueColours && v.a == 255;
    anyVisible = anyVisible || v.a > 0;
    if (i == 0) {
      x0 = x1 = v.position.x;
      y0 = y1 = v.position.y;
    }
    x0 = std::min(x0, v.position.x);
    x1 = std::max(x1, v.position.x);
    y0 = std::min(y0, v.position.y);
    y1 = std::max(y1, v.position.y);
  }
  bounds = {x0, y0, x1 - x0, y1 - y0};
}

namespace {

void AddQuad(DrawList& list, DrawCommand& cmd, const FloatRect& r, DrawColour colour,
             QuadUV uv = {0, 0, 1, 1}) {
  const int base = cmd.vertexCount;
  const DrawVertex corners[4] = {
      {{r.x, r.y}, colour, {uv.u0, uv.v0}},
      {{r.x + r.w, r.y}, colour, {uv.u1, uv.v0}},
      {{r.x + r.w, r.y + r.h}, colour, {uv.u1, uv.v1}},
      {{r.x, r.y + r.h}, colour, {uv.u0, uv.v1}},
  };
  list.vertices.insert(list.vertices.end(), std::begin(corners), std::end(corners));
  for (int i : {0, 1, 2, 0, 2, 3}) list.indices.push_back(base + i);
  cmd.vertexCount += 4;
  cmd.indexCount += 6;
}

void AddMesh(DrawList& list, DrawCommand& cmd, const Mesh& mesh, Vector2 pivot, uint8_t alpha,
             Snap snap) {
  float dx = 0, dy = 0;
  if (snap == Snap::FirstVertex && !mesh.vertices.empty()) {
    // Text lands on whole pixels, so that it is copied, not resampled.
    const float x = pivot.x + mesh.vertices[0].position.x;
    const float y = kScreenHeight - (pivot.y + mesh.vertices[0].position.y);
    dx = std::round(x) - x;
    dy = std::round(y) - y;
  }
  const int base = cmd.vertexCount;
  for (const UIVertex& v : mesh.vertices) {
    DrawVertex out;
    out.position = {pivot.x + v.position.x + dx, kScreenHeight - (pivot.y + v.position.y) + dy};
    out.colour = {v.r, v.g, v.b, alpha == 255 ? v.a : ScaleAlpha(v.a, alpha)};
    out.uv = {Clamp01(v.uv.x), Clamp01(v.uv.y)};
    list.vertices.push_back(out);
  }
  for (int i : mesh.indices) list.indices.push_back(base + i);
  cmd.vertexCount += static_cast<int>(mesh.vertices.size());
  cmd.indexCount += static_cast<int>(mesh.indices.size());
}

// A texture key by reference into its graphic: no count is taken until a command or an
// entry keeps it.
struct KeyView {
  TextureKind kind = TextureKind::None;
  const SpriteRef* sprite = nullptr;
  const TextureRef* live = nullptr;
  uint64_t number = 0;
  int width = 0;
  int height = 0;
  uint32_t tint = 0;

  bool Names(const TextureKey& k) const {
    return k.kind == kind && k.sprite.get() == (sprite ? sprite->get() : nullptr) &&
           k.live.get() == (live ? live->get() : nullptr) && k.number == number &&
           k.width == width && k.height == height && k.tint == tint;
  }
  TextureKey Key() const {
    return {.kind = kind,
            .sprite = sprite ? *sprite : nullptr,
            .live = live ? *live : nullptr,
            .number = number,
            .width = width,
            .height = height,
            .tint = tint};
  }
};

// The last command when it draws in the same state, else a new one.
DrawCommand& CommandFor(DrawList& list, const KeyView& texture, Blend blend, DrawSpace space,
                        bool clipped, const PixelRect& clip) {
  if (!list.commands.empty()) {
    DrawCommand& back = list.commands.back();
    if (!back.enlarge && texture.Names(back.texture) && back.blend == blend &&
        back.space == space && back.clipped == clipped && (!clipped || back.clip == clip)) {
      return back;
    }
  }
  DrawCommand& cmd = list.commands.emplace_back();
  cmd.texture = texture.Key();
  cmd.blend = blend;
  cmd.space = space;
  cmd.clipped = clipped;
  if (clipped) cmd.clip = clip;
  cmd.firstVertex = static_cast<int>(list.vertices.size());
  cmd.firstIndex = static_cast<int>(list.indices.size());
  return cmd;
}

// The picture of a live texture as its owner leaves it once asked to redraw; nothing when
// its pixels do not fill its size.
std::optional<PictureInfo> LivePicture(const Texture& texture) {
  if (texture.redraw) texture.redraw();
  if (texture.width <= 0 || texture.height <= 0 ||
      texture.pixels.size() <
          static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height)) {
    return std::nullopt;
  }
  return PictureInfo{.width = texture.width, .height = texture.height, .opaque = texture.opaque};
}

}  // namespace

DrawListBuilder::DrawListBuilder(DrawListSettings settings) : settings_(settings) {}
DrawListBuilder::~DrawListBuilder() = default;

std::optional<PictureInfo> DrawListBuilder::TextPicture(GraphicEntry& e, const Text& t, float width,
                                                        PictureSource& pictures) {
  const int wrap = std::max(0, static_cast<int>(std::floor(width)));
  const TextRaster& was = e.text;
  if (e.textKeyed && was.text == t.text() && was.fontSize == t.fontSize && was.bold == t.bold &&
      was.wrapWidth == wrap && was.align == t.align && was.caret == t.caret()) {
    return e.textPicture;
  }
  TextRaster want{.text = t.text(),
                  .fontSize = t.fontSize,
                  .bold = t.bold,
                  .wrapWidth = wrap,
                  .align = t.align,
                  .caret = t.caret()};
  if (e.textNumber != 0) pictures.ReleaseText(e.textNumber);
  e.textNumber = 0;
  e.textPicture.reset();
  if ((!want.text.empty() || want.caret.at >= 0) && want.fontSize > 0) {
    e.textNumber = ++textNumbers_;
    TextRaster raster = want;
    raster.fontSize = std::min(want.fontSize, kLargestFontSize);
    e.textPicture = pictures.TextPicture(e.textNumber, raster);
  }
  e.textKeyed = true;
  e.text = std::move(want);
  return e.textPicture;
}

void DrawListBuilder::AddGraphic(Graphic& g, const GameObject& object, const DrawState& state,
                                 PictureSource& pictures) {
  const uint8_t groupAlpha = ToByte(state.alpha);
  if (groupAlpha == 0) return;
  const Rect& world = object.worldRect();
  if (!(world.width > 0) || !(world.height > 0)) return;

  PixelRect clip{0, 0, kScreenWidth, kScreenHeight};
  if (state.clipped) {
    const std::optional<PixelRect> inside = Overlap(ToPixelRect(state.clip), clip);
    if (!inside) return;
    clip = *inside;
  }

  GraphicEntry& e = graphics_[CacheKey(HandleOf(static_cast<const Component*>(&g)))];
  e.lastSeen = frame_;
  const Rect local = LocalRect(object);

  std::optional<PictureInfo> picture;
  KeyView content;
  const Sprite* sprite = nullptr;  // an image's sprite that has a picture
  const auto* image = dynamic_cast<const Image*>(&g);
  const auto* text = dynamic_cast<const Text*>(&g);
  const auto* raw = dynamic_cast<const RawImage*>(&g);
  const auto* textured = dynamic_cast<const MaterialRenderer*>(&g);
  if (image && image->sprite()) {
    picture = pictures.SpritePicture(image->sprite());
    if (picture) {
      sprite = image->sprite().get();
      content = {.kind = TextureKind::Sprite, .sprite = &image->sprite()};
    }
  } else if (textured) {
    // Drawn from its vertex list: the wrapped quads are not a sprite made at its size.
    if (textured->texture) picture = pictures.SpritePicture(textured->texture);
    if (picture) content = {.kind = TextureKind::Sprite, .sprite = &textured->texture};
  } else if (text) {
    picture = TextPicture(e, *text, local.width, pictures);
    if (!picture) return;  // no font, or nothing to show
    content = {.kind = TextureKind::Text, .number = e.textNumber};
  } else if (raw && raw->texture() && (raw->texture()->hasPixels() || raw->texture()->redraw)) {
    picture = LivePicture(*raw->texture());
    if (picture) {
      content = {
          .kind = TextureKind::Live, .live = &raw->texture(), .number = raw->texture()->version};
    }
  } else if (!image && !raw) {
    return;  // a kind of graphic this builder does not know
  }

  std::vector<HandleId> modifiers;
  std::vector<MeshModifier*> active;
  for (const auto& c : object.components()) {
    if (!c->enabled) continue;
    if (auto* m = dynamic_cast<MeshModifier*>(c.get())) {
      modifiers.push_back(HandleOf(static_cast<const Component*>(m)));
      active.push_back(m);
    }
  }

  const Rect uvRect = raw ? raw->uvRect : Rect{};
  const Vector2 offset =
      textured ? textured->shownMaterial().GetTextureOffset(kMainTexture) : Vector2{};
  if (!e.built || g.dirty || !SameRect(local, e.localRect) || !content.Names(e.content) ||
      modifiers != e.modifiers || !SameRect(uvRect, e.uvRect) || !(offset == e.textureOffset)) {
    if (text) {
      BuildTextMesh(e.mesh, local,
                    {static_cast<float>(picture->width), static_cast<float>(picture->height)},
                    text->align, g.color());
    } else if (raw) {
      BuildRawImageMesh(e.mesh, local, g.color(), raw->uvRect);
    } else if (textured) {
      BuildScrolledTextureMesh(e.mesh, local, g.color(), offset);
    } else if (sprite) {
      BuildSpriteMesh(e.mesh, local, g.color(), picture->width, picture->height, sprite->border);
    } else {
      BuildColourRectMesh(e.mesh, local, g.color());
    }
    for (MeshModifier* m : active) m->ModifyMesh(e.mesh, local);
    e.Measure();
    e.built = true;
    e.localRect = local;
    e.uvRect = uvRect;
    e.textureOffset = offset;
    e.content = content.Key();
    e.modifiers = std::move(modifiers);
    g.dirty = false;
    ++meshBuilds_;
  }
  if (!e.valid || !e.anyVisible || e.mesh.vertices.empty()) return;

  const Vector2 pivot{world.x - local.x, world.y - local.y};
  const FloatRect bounds{pivot.x + e.bounds.x,
                         kScreenHeight - (pivot.y + e.bounds.y + e.bounds.height), e.bounds.width,
                         e.bounds.height};
  if (bounds.x >= clip.x + clip.w || bounds.x + bounds.w <= clip.x || bounds.y >= clip.y + clip.h ||
      bounds.y + bounds.h <= clip.y) {
    return;  // nothing of it is on screen
  }

  const bool opaque = (!picture || picture->opaque) && e.opaqueColours && groupAlpha == 255;
  const Blend blend = opaque ? Blend::Replace : Blend::Alpha;
  // An opaque graphic over the whole screen hides everything drawn before it (the FX
  // screen under the gallery, say): none of that need be drawn.
  if (opaque && !state.clipped && bounds.x <= 0 && bounds.y <= 0 &&
      bounds.x + bounds.w >= kScreenWidth && bounds.y + bounds.h >= kScreenHeight) {
    next_.Clear();
    next_.opaqueBase = true;
    shown_.clear();
  }
  shown_.push_back(&g.gameObject());

  // Shown a whole number of times its size, opaque, untinted and unclipped, a live texture
  // is enlarged by our own bilinear loop straight into the output: smoother than a nearest
  // stretch and cheaper than the renderer's smooth one. Otherwise it is stretched.
  if (raw && picture && picture->opaque && settings_.liveEnlarging == LiveEnlarging::IntoOutput &&
      e.modifiers.empty() && !state.clipped && groupAlpha == 255 &&
      SameRect(raw->uvRect, Rect{0, 0, 1, 1})) {
    // Output pixels per logical pixel: the logical screen fills an output of its own shape
    // (the headless surface, a window of the screen's proportions); in any other output the
    // renderer letterboxes it, and the texture is stretched instead.
    const bool sameShape = HasScreenShape(next_.outputWidth, next_.outputHeight);
    const float scale = static_cast<float>(next_.outputWidth) / kScreenWidth;
    const int x0 = static_cast<int>(std::lround(bounds.x * scale));
    const int y0 = static_cast<int>(std::lround(bounds.y * scale));
    const int w = static_cast<int>(std::lround((bounds.x + bounds.w) * scale)) - x0;
    const int h = static_cast<int>(std::lround((bounds.y + bounds.h) * scale)) - y0;
    const UIVertex& tint = e.mesh.vertices[0];
    const bool untinted = tint.r == 255 && tint.g == 255 && tint.b == 255 && tint.a == 255;
    const int factor = picture->width > 0 ? w / picture->width : 0;
    if (sameShape && untinted && factor >= 2 && factor <= Upscaler::kLargestFactor &&
        w == factor * picture->width && h == factor * picture->height && x0 >= 0 && y0 >= 0 &&
        x0 + w <= next_.outputWidth && y0 + h <= next_.outputHeight) {
      DrawCommand& cmd = next_.commands.emplace_back();
      cmd.texture = content.Key();  // its version tells one picture from the next
      cmd.enlarge = true;
      cmd.blend = Blend::Replace;
      cmd.target = {x0, y0, w, h};
      cmd.firstVertex = static_cast<int>(next_.vertices.size());
      cmd.firstIndex = static_cast<int>(next_.indices.size());
      return;
    }
  }

  // Output pixels per logical pixel for a copy at the shown size: 1 where output pixels are
  // logical pixels; an output of another shape is letterboxed, and its pictures stretched.
  const float copyScale = settings_.spriteCopies == SpriteCopies::AtShownSize ? 1.0f
                          : settings_.spriteCopies == SpriteCopies::AtOutputSize &&
                                  HasScreenShape(next_.outputWidth, next_.outputHeight)
                              ? static_cast<float>(next_.outputWidth) / kScreenWidth
                              : 0.0f;
  if (sprite && copyScale > 0 && e.modifiers.empty()) {
    // The sprite is copied at the size it is shown, in output pixels; its quad stays in
    // logical pixels, and lands on exactly those output pixels.
    const int x0 = static_cast<int>(std::lround(bounds.x * copyScale));
    const int y0 = static_cast<int>(std::lround(bounds.y * copyScale));
    const int w = static_cast<int>(std::lround((bounds.x + bounds.w) * copyScale)) - x0;
    const int h = static_cast<int>(std::lround((bounds.y + bounds.h) * copyScale)) - y0;
    if (w <= 0 || h <= 0) {
      shown_.pop_back();
      return;
    }
    // While its size changes from frame to frame (an animation) the sprite is stretched
    // as it is drawn, rather than made anew every frame; a copy is made when it is first
    // shown and once the size holds.
    const bool steady = e.shownWidth == 0 || (w == e.shownWidth && h == e.shownHeight);
    e.shownWidth = w;
    e.shownHeight = h;
    const UIVertex& tint = e.mesh.vertices[0];
    const uint32_t tintKey = static_cast<uint32_t>(tint.a) << 24 |
                             static_cast<uint32_t>(tint.r) << 16 |
                             static_cast<uint32_t>(tint.g) << 8 | tint.b;
    const Sprite::Border& b = sprite->border;
    const bool sliced = b.left > 0 || b.right > 0 || b.top > 0 || b.bottom > 0;
    const bool asIs =
        !sliced && tintKey == 0xFFFFFFFFu && w == picture->width && h == picture->height;
    const SpriteRef& ref = image->sprite();
    const SpriteSize size{.width = w, .height = h, .tint = tintKey};
    std::optional<PictureInfo> shown =
        asIs ? picture : pictures.SpriteCopy(ref, size, Making::FindOnly);
    if (!shown && steady && w <= kLargestSpriteCopy && h <= kLargestSpriteCopy) {
      shown = pictures.SpriteCopy(ref, size, Making::MakeIfMissing);
    }
    if (shown) {
      const KeyView key = asIs ? content
                               : KeyView{.kind = TextureKind::SpriteAtSize,
                                         .sprite = &ref,
                                         .width = w,
                                         .height = h,
                                         .tint = tintKey};
      // The copy carries the tint; only the group's opacity is left to apply.
      const DrawColour colour{255, 255, 255, groupAlpha};
      const float fx = static_cast<float>(x0) / copyScale;
      const float fy = static_cast<float>(y0) / copyScale;
      const float fw = static_cast<float>(w) / copyScale;
      const float fh = static_cast<float>(h) / copyScale;
      const int k = shown->opaqueInset;
      if (k > 0 && groupAlpha == 255) {
        // Blending costs several times a plain copy: only the see-through corners blend.
        const float fk = static_cast<float>(k) / copyScale;
        const float ku = static_cast<float>(k) / static_cast<float>(w);
        const float kv = static_cast<float>(k) / static_cast<float>(h);
        DrawCommand& solid =
            CommandFor(next_, key, Blend::Replace, DrawSpace::Logical, state.clipped, clip);
        AddQuad(next_, solid, {fx + fk, fy, fw - 2 * fk, fh}, colour, {ku, 0, 1 - ku, 1});
        AddQuad(next_, solid, {fx, fy + fk, fk, fh - 2 * fk}, colour, {0, kv, ku, 1 - kv});
        AddQuad(next_, solid, {fx + fw - fk, fy + fk, fk, fh - 2 * fk}, colour,
                {1 - ku, kv, 1, 1 - kv});
        DrawCommand& corners =
            CommandFor(next_, key, Blend::Alpha, DrawSpace::Logical, state.clipped, clip);
        AddQuad(next_, corners, {fx, fy, fk, fk}, colour, {0, 0, ku, kv});
        AddQuad(next_, corners, {fx + fw - fk, fy, fk, fk}, colour, {1 - ku, 0, 1, kv});
        AddQuad(next_, corners, {fx, fy + fh - fk, fk, fk}, colour, {0, 1 - kv, ku, 1});
        AddQuad(next_, corners, {fx + fw - fk, fy + fh - fk, fk, fk}, colour,
                {1 - ku, 1 - kv, 1, 1});
        return;
      }
      DrawCommand& cmd = CommandFor(next_, key, blend, DrawSpace::Logical, state.clipped, clip);
      AddQuad(next_, cmd, {fx, fy, fw, fh}, colour);
      return;
    }
  }
  // Reshaped only (rounded corners), a sprite is drawn from its untinted copy at the shown
  // size, the vertex colours tinting it: filtered as well as an unmodified sprite is.
  KeyView drawn = content;
  if (sprite && settings_.spriteCopies == SpriteCopies::AtShownSize && !active.empty() &&
      std::all_of(active.begin(), active.end(),
                  [](const MeshModifier* m) { return m->KeepsPicturePlacement(); })) {
    const int w = static_cast<int>(std::lround(world.width));
    const int h = static_cast<int>(std::lround(world.height));
    const bool steady = e.shownWidth == 0 || (w == e.shownWidth && h == e.shownHeight);
    e.shownWidth = w;
    e.shownHeight = h;
    const SpriteRef& ref = image->sprite();
    const SpriteSize size{.width = w, .height = h, .tint = 0xFFFFFFFFu};
    std::optional<PictureInfo> shown = pictures.SpriteCopy(ref, size, Making::FindOnly);
    if (!shown && steady && w <= kLargestSpriteCopy && h <= kLargestSpriteCopy) {
      shown = pictures.SpriteCopy(ref, size, Making::MakeIfMissing);
    }
    if (shown) {
      drawn = {.kind = TextureKind::SpriteAtSize,
               .sprite = &ref,
               .width = w,
               .height = h,
               .tint = size.tint};
    }
  }
  DrawCommand& cmd = CommandFor(next_, drawn, blend, DrawSpace::Logical, state.clipped, clip);
  AddMesh(next_, cmd, e.mesh, pivot, groupAlpha, text ? Snap::FirstVertex : Snap::None);
}

void DrawListBuilder::AddObject(const GameObject& object, const DrawState& state,
                                PictureSource& pictures) {
  for (const auto& c : object.components()) {
    if (!c->enabled) continue;
    if (auto* g = dynamic_cast<Graphic*>(c.get())) AddGraphic(*g, object, state, pictures);
  }
}

void DrawListBuilder::AddOverlay(const Overlay& overlay, PictureSource& pictures) {
  std::vector<const OverlayLabel*> labels;
  for (const OverlayLabel& l : overlay.labels()) labels.push_back(&l);
  // Lower depths are drawn above higher ones.
  std::stable_sort(labels.begin(), labels.end(), [](const OverlayLabel* a, const OverlayLabel* b) {
    return a->depth > b->depth;
  });
  for (const OverlayLabel* label : labels) {
    if (label->text.empty() || label->style.fontSize <= 0) continue;
    const Rect& r = label->rect;
    if (!(r.width > 0) || !(r.height > 0)) continue;
    const int wrap = static_cast<int>(std::floor(r.width));
    OverlayText& entry = overlayTexts_[{label->text, label->style.fontSize, wrap}];
    entry.lastUsed = frame_;
    if (entry.number == 0) {
      entry.number = ++textNumbers_;
      entry.picture = pictures.TextPicture(
          entry.number, {.text = label->text,
                         .fontSize = std::min(label->style.fontSize, kLargestFontSize),
                         .wrapWidth = wrap,
                         .align = TextAlign::Left});
    }
    if (!entry.picture) continue;
    const PixelRect clip{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                         static_cast<int>(std::lround(r.width)),
                         static_cast<int>(std::lround(r.height))};
    const Color& c = label->style.color;
    DrawCommand& cmd = CommandFor(next_, {.kind = TextureKind::Text, .number = entry.number},
                                  Blend::Alpha, DrawSpace::Output, true, clip);
    AddQuad(next_, cmd,
            {static_cast<float>(clip.x), static_cast<float>(clip.y),
             static_cast<float>(entry.picture->width), static_cast<float>(entry.picture->height)},
            {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
  }
}

// Lets go of what this frame did not use.
void DrawListBuilder::Evict(PictureSource& pictures) {
  for (auto it = graphics_.begin(); it != graphics_.end();) {
    const HandleId id{static_cast<uint32_t>(it->first >> 32), static_cast<uint32_t>(it->first)};
    if (it->second.lastSeen != frame_ && ComponentHandles().Lookup(id) == nullptr) {
      if (it->second.textNumber != 0) pictures.ReleaseText(it->second.textNumber);
      it = graphics_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = overlayTexts_.begin(); it != overlayTexts_.end();) {
    if (it->second.lastUsed != frame_) {
      pictures.ReleaseText(it->second.number);
      it = overlayTexts_.erase(it);
    } else {
      ++it;
    }
  }
}

bool DrawListBuilder::Build(Engine& engine, const Overlay& overlay, PictureSource& pictures,
                            OutputSize output) {
  LayoutPass::Run(engine, kLogicalScreen);
  ++frame_;
  next_.Clear();
  next_.outputWidth = output.width;
  next_.outputHeight = output.height;
  shown_.clear();
  VisitInDrawOrder(engine,
                   [&](const GameObject& o, const DrawState& s) { AddObject(o, s, pictures); });
  AddOverlay(overlay, pictures);
  Evict(pictures);

  for (GameObject* o : shown_) o->MarkShown(engine.framesBegun());

  const bool changed = !(next_ == last_);
  std::swap(next_, last_);
  // Lets go of the pictures that only the frame before showed.
  next_.Clear();
  return changed;
}

}  // namespace kestrel::platform
