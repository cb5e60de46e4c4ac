#include "platform/backends/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/services/Assets.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Layout.h"
#include "platform/core/Log.h"
#include "platform/ui/Material.h"
#include "platform/ui/Mesh.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Upscale.h"

namespace kestrel::platform {

namespace {

constexpr int kScreenWidth = static_cast<int>(kLogicalScreen.x);
constexpr int kScreenHeight = static_cast<int>(kLogicalScreen.y);
constexpr int kWindowWidth = 540;
constexpr int kWindowHeight = 960;
// The format of every picture made here, so that blits need no conversion.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;
// Screenshots have no alpha: blending leaves the frame's own alpha a little below opaque at
// soft edges, which a viewer would show as see-through. (Drawing into a frame without alpha
// is no cure: with SDL 2.26's software renderer that gave soft edges a bright rim.)
constexpr Uint32 kScreenshotFormat = SDL_PIXELFORMAT_RGB24;
// A sprite scaled to a size that has not been shown for this many frames is let go.
constexpr uint64_t kScaledSpriteKeepFrames = 120;
// Larger than this, a sprite is stretched at draw time rather than kept at its shown size.
constexpr int kLargestScaledSprite = 4096;
constexpr int kLargestFontSize = 512;

static_assert(sizeof(SDL_Vertex) == 20, "draw lists compare vertices byte by byte");

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// A texture with a number never given to another one, so that two frames' draw lists can
// be compared without being fooled by a new texture at a freed one's address.
struct Picture {
  std::unique_ptr<SDL_Texture, TextureDeleter> texture;
  uint64_t id = 0;
  int width = 0;
  int height = 0;
  bool opaque = false;
  // For a picture that is opaque but for its four corners (a rounded card): the size of
  // the corner squares that hold every see-through pixel; 0 when there is no such core.
  int opaqueInset = 0;
};

struct SpriteEntry {
  SpriteRef sprite;  // holds the key's address while the entry lives
  bool failed = false;
  SurfacePtr source;
  Picture picture;
  bool sliced = false;
  struct Scaled {
    Picture picture;
    uint64_t lastUsed = 0;
  };
  // By shown size and tint (0xAARRGGBB): the tint is multiplied into the copy, because SDL
  // blends a tinted texture several times slower than a plain one.
  std::map<std::tuple<int, int, uint32_t>, Scaled> scaled;
};

struct TextRaster {
  bool keyed = false;
  std::string text;
  int fontSize = 0;
  bool bold = false;
  int wrapWidth = 0;
  TextAlign align = TextAlign::Center;
  Picture picture;

  bool Matches(const Text& t, int wrap) const {
    return keyed && text == t.text() && fontSize == t.fontSize && bold == t.bold &&
           wrapWidth == wrap && align == t.align;
  }
};

struct GraphicEntry {
  uint64_t lastSeen = 0;
  bool built = false;
  Rect localRect;
  Rect uvRect;
  Vector2 textureOffset;  // of a material renderer's main texture
  uint64_t contentId = 0;
  std::vector<HandleId> modifiers;
  Mesh mesh;
  bool valid = true;          // the indices stay inside the vertex list
  bool opaqueColours = true;  // every vertex alpha is 255
  bool anyVisible = true;     // some vertex alpha is above 0
  Rect bounds;                // of the vertices, local
  int shownWidth = 0;         // the pixel size its sprite was shown at last frame
  int shownHeight = 0;
  TextRaster text;
};

enum class Space : uint8_t { Logical, Window };

struct DrawCommand {
  SDL_Texture* texture = nullptr;
  uint64_t textureId = 0;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
  Space space = Space::Logical;
  bool clipped = false;
  SDL_Rect clip{0, 0, 0, 0};
  int firstVertex = 0;
  int vertexCount = 0;
  int firstIndex = 0;
  int indexCount = 0;
  // Instead of vertices: a live texture enlarged a whole number of times straight into the
  // headless surface at `target` (opaque, untinted, unclipped), which saves copying a
  // screen-sized texture each frame.
  TextureRef enlarge;
  SDL_Rect target{0, 0, 0, 0};

  bool SameState(const DrawCommand& o) const {
    return textureId == o.textureId && blend == o.blend && space == o.space && enlarge == o.enlarge &&
           clipped == o.clipped && (!clipped || SDL_RectEquals(&clip, &o.clip));
  }
  bool operator==(const DrawCommand& o) const {
    return SameState(o) && firstVertex == o.firstVertex && vertexCount == o.vertexCount &&
           firstIndex == o.firstIndex && indexCount == o.indexCount && SDL_RectEquals(&target, &o.target);
  }
};

// Everything one frame draws, in order: what is compared to decide whether to draw at all.
struct DrawList {
  int outputWidth = 0;
  int outputHeight = 0;
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  std::vector<DrawCommand> commands;
  // The first command covers the whole screen with opaque pixels: no need to clear first.
  bool opaqueBase = false;
  // The objects whose graphics the list draws (not compared: they are marked shown).
  std::vector<const GameObject*> shown;

  void Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
    opaqueBase = false;
    shown.clear();
  }
  bool operator==(const DrawList& o) const {
    return outputWidth == o.outputWidth && outputHeight == o.outputHeight && opaqueBase == o.opaqueBase &&
           commands == o.commands && indices == o.indices && vertices.size() == o.vertices.size() &&
           (vertices.empty() || std::memcmp(vertices.data(), o.vertices.data(),
                                            vertices.size() * sizeof(SDL_Vertex)) == 0);
  }
};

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

// A logical rectangle (origin bottom-left, y up) as SDL's (origin top-left, y down).
SDL_Rect ToSdlRect(const Rect& r) {
  const int x0 = static_cast<int>(std::lround(r.x));
  const int x1 = static_cast<int>(std::lround(r.x + r.width));
  const int y0 = static_cast<int>(std::lround(kScreenHeight - (r.y + r.height)));
  const int y1 = static_cast<int>(std::lround(kScreenHeight - r.y));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

bool IsOpaque(SDL_Surface* s) {
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  bool opaque = true;
  for (int y = 0; y < s->h && opaque; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      if ((row[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return opaque;
}

// The corner size outside which `s` is opaque (see Picture::opaqueInset), or 0.
int OpaqueInset(SDL_Surface* s) {
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  int top = 0;        // rows from the top that are not opaque throughout
  int bottom = 0;     // the same from the bottom
  int corner = 0;     // the widest see-through run at either end of such a row
  bool clean = true;  // no see-through pixel away from the row ends
  bool inTop = true;
  std::vector<int> dirtyRows;
  for (int y = 0; y < s->h && clean; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    int left = 0;
    while (left < s->w && (row[left] >> 24) != 0xFF) ++left;
    int right = 0;
    while (right < s->w - left && (row[s->w - 1 - right] >> 24) != 0xFF) ++right;
    for (int x = left; x < s->w - right && clean; ++x) clean = (row[x] >> 24) == 0xFF;
    if (left == 0 && right == 0) {
      inTop = false;
      continue;
    }
    corner = std::max({corner, left, right});
    if (inTop) {
      ++top;
    } else {
      dirtyRows.push_back(y);
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  if (!clean) return 0;
  // The rows below the clean middle must all be at the bottom, one after another.
  for (size_t i = 0; i < dirtyRows.size(); ++i) {
    if (dirtyRows[dirtyRows.size() - 1 - i] != s->h - 1 - static_cast<int>(i)) return 0;
  }
  bottom = static_cast<int>(dirtyRows.size());
  const int inset = std::max({top, bottom, corner});
  return inset > 0 && 2 * inset < std::min(s->w, s->h) ? inset : 0;
}

// Multiplies every pixel of `s` (kPixelFormat) by `tint` (0xAARRGGBB), channel by channel.
void Tint(SDL_Surface* s, uint32_t tint) {
  const uint32_t ta = tint >> 24, tr = (tint >> 16) & 0xFF, tg = (tint >> 8) & 0xFF, tb = tint & 0xFF;
  const auto mul = [](uint32_t channel, uint32_t by) { return (channel * by + 127) / 255; };
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const uint32_t p = row[x];
      row[x] = mul(p >> 24, ta) << 24 | mul((p >> 16) & 0xFF, tr) << 16 |
               mul((p >> 8) & 0xFF, tg) << 8 | mul(p & 0xFF, tb);
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

// The slice lines of a nine-sliced picture of `size` pixels shown at `shown` pixels along
// one axis: the borders keep their size unless they do not fit, then they shrink together.
std::array<int, 4> SliceLines(int size, int first, int last, int shown) {
  first = std::clamp(first, 0, size);
  last = std::clamp(last, 0, size);
  double scale = 1;
  if (first + last > shown && first + last > 0) scale = static_cast<double>(shown) / (first + last);
  const int a = static_cast<int>(std::lround(first * scale));
  const int b = static_cast<int>(std::lround(last * scale));
  return {0, a, shown - b, shown};
}

// Resamples `from` of `src` into `to` of `dst` (both kPixelFormat). Filtering is done on
// premultiplied colour, so that clear pixels lend no colour to the edges beside them, and
// each output pixel averages the samples over its footprint, so that shrinking does not
// alias.
void Resample(SDL_Surface* src, const SDL_Rect& from, SDL_Surface* dst, const SDL_Rect& to) {
  const auto pixel = [](SDL_Surface* s, int x, int y) -> uint32_t& {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x];
  };
  const double scaleX = static_cast<double>(from.w) / to.w;
  const double scaleY = static_cast<double>(from.h) / to.h;
  const int tapsX = std::max(1, static_cast<int>(std::ceil(scaleX)));
  const int tapsY = std::max(1, static_cast<int>(std::ceil(scaleY)));
  const double taps = static_cast<double>(tapsX) * tapsY;
  for (int y = 0; y < to.h; ++y) {
    for (int x = 0; x < to.w; ++x) {
      double a = 0, r = 0, g = 0, b = 0;
      for (int ty = 0; ty < tapsY; ++ty) {
        const double sy = std::clamp(from.y + (y + (ty + 0.5) / tapsY) * scaleY - 0.5,
                                     double(from.y), double(from.y + from.h - 1));
        const int y0 = static_cast<int>(sy);
        const int y1 = std::min(y0 + 1, from.y + from.h - 1);
        const double fy = sy - y0;
        for (int tx = 0; tx < tapsX; ++tx) {
          const double sx = std::clamp(from.x + (x + (tx + 0.5) / tapsX) * scaleX - 0.5,
                                       double(from.x), double(from.x + from.w - 1));
          const int x0 = static_cast<int>(sx);
          const int x1 = std::min(x0 + 1, from.x + from.w - 1);
          const double fx = sx - x0;
          const std::array<std::pair<uint32_t, double>, 4> samples = {{
              {pixel(src, x0, y0), (1 - fx) * (1 - fy)},
              {pixel(src, x1, y0), fx * (1 - fy)},
              {pixel(src, x0, y1), (1 - fx) * fy},
              {pixel(src, x1, y1), fx * fy},
          }};
          for (const auto& [p, w] : samples) {
            const double alpha = (p >> 24) * w;
            a += alpha;
            r += ((p >> 16) & 0xFF) * alpha;
            g += ((p >> 8) & 0xFF) * alpha;
            b += (p & 0xFF) * alpha;
          }
        }
      }
      uint32_t out = 0;
      if (a > 0) {
        const auto channel = [](double v) {
          return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
        };
        out = channel(a / taps) << 24 | channel(r / a) << 16 | channel(g / a) << 8 | channel(b / a);
      }
      pixel(dst, to.x + x, to.y + y) = out;
    }
  }
}

}  // namespace

struct SdlRenderer::Backend {
  RendererSettings settings;
  bool headless = true;
  // The surface's pixels are the logical pixels (a headless surface of the full size).
  bool oneToOne = false;
  // For the live textures enlarged straight into the surface.
  Upscaler directUpscaler;
  std::vector<uint32_t> swizzled;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the headless target
  SDL_Renderer* renderer = nullptr;
  bool vsync = false;
  bool videoStarted = false;
  bool ttfStarted = false;

  std::filesystem::path boldFontPath;
  bool emboldenRegular = false;
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  std::set<std::string> failedFiles;

  std::unordered_map<const Sprite*, SpriteEntry> sprites;
  std::unordered_map<uint64_t, GraphicEntry> graphics;
  struct OverlayText {
    Picture picture;
    uint64_t lastUsed = 0;
  };
  std::map<std::tuple<std::string, int, int>, OverlayText> overlayTexts;

  DrawList next;
  DrawList last;
  bool force = true;
  bool drawn = false;
  bool presentPending = false;
  bool geometryErrorReported = false;
  uint64_t frame = 0;
  uint64_t pictureIds = 0;
  RenderStats stats;

  explicit Backend(RendererSettings s, bool isHeadless)
      : settings(std::move(s)), headless(isHeadless) {}

  ~Backend() {
    // Textures before their renderer, fonts before the font library.
    graphics.clear();
    sprites.clear();
    overlayTexts.clear();
    for (auto& [key, font] : fonts) {
      if (font) TTF_CloseFont(font);
    }
    fonts.clear();
    if (ttfStarted) TTF_Quit();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (surface) SDL_FreeSurface(surface);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void Start() {
    if (TTF_Init() == 0) {
      ttfStarted = true;
    } else {
      Log::Error(std::string("The font library could not start: ") + TTF_GetError());
    }
    static const bool imagesStarted = (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0;
    (void)imagesStarted;  // PNG loading starts on first use when this fails
    const std::filesystem::path& regular = settings.fontPath;
    boldFontPath =
        regular.parent_path() / (regular.stem().string() + "-Bold" + regular.extension().string());
    std::error_code ec;
    emboldenRegular = !std::filesystem::is_regular_file(boldFontPath, ec);
    SetClearColour();
    SDL_RenderClear(renderer);
    if (headless) SDL_RenderFlush(renderer);
  }

  void SetClearColour() {
    const Color& c = settings.background;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, ToByte(c.r), ToByte(c.g), ToByte(c.b), 255);
  }

  void ReportOnce(const std::string& file, const std::string& message) {
    if (failedFiles.insert(file).second) Log::Error(message);
  }

  Picture MakePicture(SDL_Surface* s, bool opaque) {
    Picture p;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    if (!t) {
      Log::Error(std::string("A picture could not be made into a texture: ") + SDL_GetError());
      return p;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    p.texture.reset(t);
    p.id = ++pictureIds;
    p.width = s->w;
    p.height = s->h;
    p.opaque = opaque;
    return p;
  }

  // --- Fonts and text ---------------------------------------------------------------------

  TTF_Font* FontFor(int size, bool bold) {
    const auto key = std::make_pair(size, bold);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    TTF_Font* font = nullptr;
    if (ttfStarted) {
      if (bold && !emboldenRegular) {
        font = TTF_OpenFont(boldFontPath.c_str(), size);
        if (!font) emboldenRegular = true;
      }
      if (!font && failedFiles.count(settings.fontPath.string()) == 0) {
        font = TTF_OpenFont(settings.fontPath.c_str(), size);
        if (!font) {
          ReportOnce(settings.fontPath.string(),
                     "The font file " + settings.fontPath.string() +
                         " (fontPath in settings.json) could not be opened: " + TTF_GetError());
        } else if (bold) {
          TTF_SetFontStyle(font, TTF_STYLE_BOLD);
        }
      }
    }
    fonts[key] = font;
    return font;
  }

  static int WrapAlign(TextAlign align) {
    switch (align) {
      case TextAlign::Left:
        return TTF_WRAPPED_ALIGN_LEFT;
      case TextAlign::Right:
        return TTF_WRAPPED_ALIGN_RIGHT;
      case TextAlign::Center:
        break;
    }
    return TTF_WRAPPED_ALIGN_CENTER;
  }

  // White text wrapped at `wrap` pixels (0: only at line breaks), tinted by the vertex
  // colours when drawn.
  SurfacePtr RasterizeText(TTF_Font* font, const std::string& text, TextAlign align, int wrap) {
    TTF_SetFontWrappedAlign(font, WrapAlign(align));
    SurfacePtr s(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255},
                                                static_cast<Uint32>(std::max(0, wrap))));
    if (s) ++stats.textRasterizations;
    return s;
  }

  // The text's picture, rasterized again only when what it shows changed. Null when there
  // is nothing to draw: no text, or no font.
  const Picture* TextPicture(TextRaster& raster, const Text& t, float width) {
    const int wrap = std::max(0, static_cast<int>(std::floor(width)));
    if (raster.Matches(t, wrap)) return raster.picture.texture ? &raster.picture : nullptr;
    SurfacePtr s;
    if (!t.text().empty() && t.fontSize > 0) {
      TTF_Font* font = FontFor(std::min(t.fontSize, kLargestFontSize), t.bold);
      if (!font) return nullptr;
      s = RasterizeText(font, t.text(), t.align, wrap);
    }
    raster.keyed = true;
    raster.text = t.text();
    raster.fontSize = t.fontSize;
    raster.bold = t.bold;
    raster.wrapWidth = wrap;
    raster.align = t.align;
    raster.picture = s ? MakePicture(s.get(), false) : Picture{};
    return raster.picture.texture ? &raster.picture : nullptr;
  }

  // --- Sprites ----------------------------------------------------------------------------

  SurfacePtr LoadSpritePixels(const Sprite& sprite) {
    if (sprite.hasPixels()) {
      if (sprite.width <= 0 || sprite.height <= 0 ||
          sprite.pixels.size() !=
              static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height)) {
        Log::Error("The sprite " + sprite.name + " has " + std::to_string(sprite.pixels.size()) +
                   " pixels for " + std::to_string(sprite.width) + " x " +
                   std::to_string(sprite.height));
        return nullptr;
      }
      // Sprite pixels are R, G, B, A bytes in memory order; SDL only reads them here.
      SurfacePtr view(SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(sprite.pixels.data()), sprite.width, sprite.height, 32,
          sprite.width * 4, SDL_PIXELFORMAT_RGBA32));
      if (!view) return nullptr;
      return SurfacePtr(SDL_ConvertSurfaceFormat(view.get(), kPixelFormat, 0));
    }
    const std::filesystem::path file = settings.assetsDir / "sprites" / (sprite.name + ".png");
    SurfacePtr loaded(IMG_Load(file.c_str()));
    if (!loaded) {
      ReportOnce(file.string(), "The sprite file " + file.string() + " (the sprite " + sprite.name +
                                    ") could not be loaded: " + IMG_GetError());
      return nullptr;
    }
    return SurfacePtr(SDL_ConvertSurfaceFormat(loaded.get(), kPixelFormat, 0));
  }

  // The sprite's texture, made on first use; null when it has no picture (drawn as colour).
  SpriteEntry* SpriteFor(const SpriteRef& sprite) {
    auto [it, inserted] = sprites.try_emplace(sprite.get());
    SpriteEntry& e = it->second;
    if (inserted) {
      e.sprite = sprite;
      e.source = LoadSpritePixels(*sprite);
      if (e.source) e.picture = MakePicture(e.source.get(), IsOpaque(e.source.get()));
      e.failed = !e.picture.texture;
      if (!e.failed) ++stats.textureUploads;
      const Sprite::Border& b = sprite->border;
      e.sliced = b.left > 0 || b.right > 0 || b.top > 0 || b.bottom > 0;
    }
    return e.failed ? nullptr : &e;
  }

  // A texture that its owner redraws: uploaded again whenever its version moves on, under a
  // new picture number so that the frame counts as changed.
  struct Stream {
    TextureRef texture;
    Picture picture;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
  };
  std::map<const Texture*, Stream> streams;

  const Picture* StreamFor(const TextureRef& texture) {
    Stream& s = streams[texture.get()];
    s.texture = texture;
    s.lastUsed = frame;
    if (texture->redraw) texture->redraw();
    const Texture& t = *texture;
    if (t.width <= 0 || t.height <= 0 ||
        t.pixels.size() < static_cast<size_t>(t.width) * static_cast<size_t>(t.height)) {
      return nullptr;
    }
    if (!s.picture.texture || s.picture.width != t.width || s.picture.height != t.height) {
      SDL_Texture* made = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                            SDL_TEXTUREACCESS_STREAMING, t.width, t.height);
      if (!made) return nullptr;
      SDL_SetTextureScaleMode(made, SDL_ScaleModeLinear);
      s.picture.texture.reset(made);
      s.picture.width = t.width;
      s.picture.height = t.height;
      s.version = t.version - 1;
    }
    if (s.version != t.version) {
      SDL_UpdateTexture(s.picture.texture.get(), nullptr, t.pixels.data(), t.width * 4);
      s.picture.id = ++pictureIds;
      s.picture.opaque = t.opaque;
      s.version = t.version;
      ++stats.textureUploads;
    }
    return &s.picture;
  }

  // The sprite drawn at exactly `width` x `height` pixels (nine-sliced when it has a
  // border), made once: stretching at draw time costs several times an unscaled copy.
  const Picture* FindScaledSprite(SpriteEntry& e, int width, int height, uint32_t tint) {
    auto it = e.scaled.find({width, height, tint});
    if (it == e.scaled.end() || !it->second.picture.texture) return nullptr;
    it->second.lastUsed = frame;
    return &it->second.picture;
  }

  const Picture* ScaledSprite(SpriteEntry& e, int width, int height, uint32_t tint) {
    auto& slot = e.scaled[{width, height, tint}];
    slot.lastUsed = frame;
    if (slot.picture.texture) return &slot.picture;
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat));
    if (!out) return nullptr;
    SDL_Surface* src = e.source.get();
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    const Sprite::Border& b = e.sprite->border;
    const std::array<int, 4> sx = e.sliced ? SliceLines(src->w, b.left, b.right, src->w)
                                           : std::array<int, 4>{0, 0, src->w, src->w};
    const std::array<int, 4> sy = e.sliced ? SliceLines(src->h, b.top, b.bottom, src->h)
                                           : std::array<int, 4>{0, 0, src->h, src->h};
    const std::array<int, 4> dx = e.sliced ? SliceLines(src->w, b.left, b.right, width)
                                           : std::array<int, 4>{0, 0, width, width};
    const std::array<int, 4> dy = e.sliced ? SliceLines(src->h, b.top, b.bottom, height)
                                           : std::array<int, 4>{0, 0, height, height};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        SDL_Rect from{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
        SDL_Rect to{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
        if (to.w <= 0 || to.h <= 0) continue;
        // A picture whose borders meet (a pill) has no middle band of its own: stretch
        // the line of pixels where they meet.
        if (from.w <= 0) {
          from.x = std::clamp(from.x - 1, 0, src->w - 1);
          from.w = 1;
        }
        if (from.h <= 0) {
          from.y = std::clamp(from.y - 1, 0, src->h - 1);
          from.h = 1;
        }
        if (from.w == to.w && from.h == to.h) {
          SDL_BlitSurface(src, &from, out.get(), &to);
        } else {
          Resample(src, from, out.get(), to);
        }
      }
    }
    if (tint != 0xFFFFFFFFu) Tint(out.get(), tint);
    slot.picture = MakePicture(out.get(), e.picture.opaque && (tint >> 24) == 0xFF);
    if (!slot.picture.opaque) slot.picture.opaqueInset = OpaqueInset(out.get());
    ++stats.textureUploads;
    return slot.picture.texture ? &slot.picture : nullptr;
  }

  // --- The draw list ----------------------------------------------------------------------

  DrawCommand& CommandFor(const Picture* picture, SDL_BlendMode blend, Space space, bool clipped,
                          const SDL_Rect& clip) {
    DrawCommand want;
    want.texture = picture ? picture->texture.get() : nullptr;
    want.textureId = picture ? picture->id : 0;
    want.blend = blend;
    want.space = space;
    want.clipped = clipped;
    if (clipped) want.clip = clip;
    want.firstVertex = static_cast<int>(next.vertices.size());
    want.firstIndex = static_cast<int>(next.indices.size());
    if (!next.commands.empty() && next.commands.back().SameState(want)) return next.commands.back();
    next.commands.push_back(want);
    return next.commands.back();
  }

  // `uv` holds the texture coordinates of the quad's top-left and bottom-right corners.
  struct QuadUV {
    float u0, v0, u1, v1;
  };
  void AddQuad(DrawCommand& cmd, const SDL_FRect& r, SDL_Color colour) {
    AddQuad(cmd, r, colour, QuadUV{0, 0, 1, 1});
  }
  void AddQuad(DrawCommand& cmd, const SDL_FRect& r, SDL_Color colour, QuadUV uv) {
    const int base = cmd.vertexCount;
    const SDL_Vertex corners[4] = {
        {{r.x, r.y}, colour, {uv.u0, uv.v0}},
        {{r.x + r.w, r.y}, colour, {uv.u1, uv.v0}},
        {{r.x + r.w, r.y + r.h}, colour, {uv.u1, uv.v1}},
        {{r.x, r.y + r.h}, colour, {uv.u0, uv.v1}},
    };
    next.vertices.insert(next.vertices.end(), std::begin(corners), std::end(corners));
    for (int i : {0, 1, 2, 0, 2, 3}) next.indices.push_back(base + i);
    cmd.vertexCount += 4;
    cmd.indexCount += 6;
  }

  enum class Snap { None, FirstVertex };

  void AddMesh(DrawCommand& cmd, const Mesh& mesh, Vector2 pivot, uint8_t alpha, Snap snap) {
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
      SDL_Vertex out;
      out.position = {pivot.x + v.position.x + dx, kScreenHeight - (pivot.y + v.position.y) + dy};
      out.color = {v.r, v.g, v.b, alpha == 255 ? v.a : ScaleAlpha(v.a, alpha)};
      out.tex_coord = {Clamp01(v.uv.x), Clamp01(v.uv.y)};
      next.vertices.push_back(out);
    }
    for (int i : mesh.indices) next.indices.push_back(base + i);
    cmd.vertexCount += static_cast<int>(mesh.vertices.size());
    cmd.indexCount += static_cast<int>(mesh.indices.size());
  }

  void Measure(GraphicEntry& e) {
    const Mesh& m = e.mesh;
    const int n = static_cast<int>(m.vertices.size());
    e.valid = m.indices.size() % 3 == 0 && std::all_of(m.indices.begin(), m.indices.end(),
                                                       [n](int i) { return i >= 0 && i < n; });
    e.opaqueColours = true;
    e.anyVisible = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < n; ++i) {
      const UIVertex& v = m.vertices[static_cast<size_t>(i)];
      e.opaqueColours = e.opaqueColours && v.a == 255;
      e.anyVisible = e.anyVisible || v.a > 0;
      if (i == 0) {
        x0 = x1 = v.position.x;
        y0 = y1 = v.position.y;
      }
      x0 = std::min(x0, v.position.x);
      x1 = std::max(x1, v.position.x);
      y0 = std::min(y0, v.position.y);
      y1 = std::max(y1, v.position.y);
    }
    e.bounds = {x0, y0, x1 - x0, y1 - y0};
  }

  void AddGraphic(Graphic& g, const GameObject& object, const DrawState& state) {
    const uint8_t groupAlpha = ToByte(state.alpha);
    if (groupAlpha == 0) return;
    const Rect& world = object.worldRect();
    if (!(world.width > 0) || !(world.height > 0)) return;

    SDL_Rect clip{0, 0, kScreenWidth, kScreenHeight};
    if (state.clipped) {
      const SDL_Rect mask = ToSdlRect(state.clip);
      if (!SDL_IntersectRect(&mask, &clip, &clip)) return;
    }

    GraphicEntry& e = graphics[CacheKey(HandleOf(static_cast<const Component*>(&g)))];
    e.lastSeen = frame;
    const Rect local = LocalRect(object);

    const Picture* picture = nullptr;
    SpriteEntry* sprite = nullptr;
    const auto* image = dynamic_cast<const Image*>(&g);
    const auto* text = dynamic_cast<const Text*>(&g);
    const auto* raw = dynamic_cast<const RawImage*>(&g);
    const auto* textured = dynamic_cast<const MaterialRenderer*>(&g);
    if (image && image->sprite()) {
      sprite = SpriteFor(image->sprite());
      if (sprite) picture = &sprite->picture;
    } else if (textured) {
      // Drawn from its vertex list: the wrapped quads are not a sprite copied at its size.
      SpriteEntry* source = textured->texture ? SpriteFor(textured->texture) : nullptr;
      if (source) picture = &source->picture;
    } else if (text) {
      picture = TextPicture(e.text, *text, local.width);
      if (!picture) return;  // no font, or nothing to show
    } else if (raw && raw->texture() && (raw->texture()->hasPixels() || raw->texture()->redraw)) {
      picture = StreamFor(raw->texture());
    } else if (!image && !raw) {
      return;  // a kind of graphic this renderer does not know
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

    const uint64_t contentId = picture ? picture->id : 0;
    const Rect uvRect = raw ? raw->uvRect : Rect{};
    const Vector2 offset =
        textured ? textured->shownMaterial().GetTextureOffset(kMainTexture) : Vector2{};
    if (!e.built || g.dirty || !SameRect(local, e.localRect) || contentId != e.contentId ||
        modifiers != e.modifiers || !SameRect(uvRect, e.uvRect) || !(offset == e.textureOffset)) {
      if (text) {
        BuildTextMesh(e.mesh, local,
                      {static_cast<float>(picture->width), static_cast<float>(picture->height)},
                      text->align, g.color());
      } else if (raw) {
        BuildRawImageMesh(e.mesh, local, g.color(), raw->uvRect);
      } else if (textured) {
        BuildScrolledTextureMesh(e.mesh, local, g.color(), offset);
      } else if (picture) {
        BuildSpriteMesh(e.mesh, local, g.color(), picture->width, picture->height,
                        sprite->sprite->border);
      } else {
        BuildColourRectMesh(e.mesh, local, g.color());
      }
      for (MeshModifier* m : active) m->ModifyMesh(e.mesh, local);
      Measure(e);
      e.built = true;
      e.localRect = local;
      e.uvRect = uvRect;
      e.textureOffset = offset;
      e.contentId = contentId;
      e.modifiers = std::move(modifiers);
      g.dirty = false;
      ++stats.meshBuilds;
    }
    if (!e.valid || !e.anyVisible || e.mesh.vertices.empty()) return;

    const Vector2 pivot{world.x - local.x, world.y - local.y};
    const SDL_FRect bounds{pivot.x + e.bounds.x,
                           kScreenHeight - (pivot.y + e.bounds.y + e.bounds.height), e.bounds.width,
                           e.bounds.height};
    if (bounds.x >= clip.x + clip.w || bounds.x + bounds.w <= clip.x ||
        bounds.y >= clip.y + clip.h || bounds.y + bounds.h <= clip.y) {
      return;  // nothing of it is on screen
    }

    const bool opaque = (!picture || picture->opaque) && e.opaqueColours && groupAlpha == 255;
    const SDL_BlendMode blend = opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    // An opaque graphic over the whole screen hides everything drawn before it (the FX
    // screen under the gallery, say): none of that need be drawn.
    if (opaque && !state.clipped && bounds.x <= 0 && bounds.y <= 0 &&
        bounds.x + bounds.w >= kScreenWidth && bounds.y + bounds.h >= kScreenHeight) {
      next.Clear();
      next.opaqueBase = true;
    }
    next.shown.push_back(&object);

    // Shown a whole number of times its size, opaque, untinted and unclipped, a live texture
    // is enlarged by our own bilinear loop straight into the headless surface: smoother than
    // a nearest stretch and cheaper than SDL's smooth one. Otherwise SDL stretches it.
    if (raw && picture && picture->opaque && headless && oneToOne && e.modifiers.empty() && !state.clipped &&
        groupAlpha == 255 && SameRect(raw->uvRect, Rect{0, 0, 1, 1})) {
      const int x0 = static_cast<int>(std::lround(bounds.x));
      const int y0 = static_cast<int>(std::lround(bounds.y));
      const int w = static_cast<int>(std::lround(bounds.x + bounds.w)) - x0;
      const int h = static_cast<int>(std::lround(bounds.y + bounds.h)) - y0;
      const UIVertex& tint = e.mesh.vertices[0];
      const bool untinted = tint.r == 255 && tint.g == 255 && tint.b == 255 && tint.a == 255;
      const Texture& t = *raw->texture();
      const int factor = t.width > 0 ? w / t.width : 0;
      if (untinted && factor >= 2 && factor <= Upscaler::kLargestFactor && w == factor * t.width &&
          h == factor * t.height && x0 >= 0 && y0 >= 0 && x0 + w <= surface->w && y0 + h <= surface->h) {
        DrawCommand& cmd = next.commands.emplace_back();
        cmd.enlarge = raw->texture();
        cmd.textureId = picture->id;  // a new one for every version of the texture
        cmd.blend = SDL_BLENDMODE_NONE;
        cmd.target = {x0, y0, w, h};
        cmd.firstVertex = static_cast<int>(next.vertices.size());
        cmd.firstIndex = static_cast<int>(next.indices.size());
        return;
      }
    }

    if (sprite && headless && e.modifiers.empty()) {
      // Headless pixels are logical pixels: the sprite is copied at the size it is shown.
      const int x0 = static_cast<int>(std::lround(bounds.x));
      const int y0 = static_cast<int>(std::lround(bounds.y));
      const int w = static_cast<int>(std::lround(bounds.x + bounds.w)) - x0;
      const int h = static_cast<int>(std::lround(bounds.y + bounds.h)) - y0;
      if (w <= 0 || h <= 0) return;
      // While its size changes from frame to frame (an animation) the sprite is stretched
      // as it is drawn, rather than copied anew every frame; a copy is made when it is first
      // shown and once the size holds.
      const bool steady = e.shownWidth == 0 || (w == e.shownWidth && h == e.shownHeight);
      e.shownWidth = w;
      e.shownHeight = h;
      const UIVertex& tint = e.mesh.vertices[0];
      const uint32_t tintKey = static_cast<uint32_t>(tint.a) << 24 | static_cast<uint32_t>(tint.r) << 16 |
                               static_cast<uint32_t>(tint.g) << 8 | tint.b;
      const bool asIs = !sprite->sliced && tintKey == 0xFFFFFFFFu && w == picture->width &&
                        h == picture->height;
      const Picture* shown = asIs ? picture : FindScaledSprite(*sprite, w, h, tintKey);
      if (!shown && steady && w <= kLargestScaledSprite && h <= kLargestScaledSprite) {
        shown = ScaledSprite(*sprite, w, h, tintKey);
      }
      if (shown) {
        // The copy carries the tint; only the group's opacity is left to apply.
        const SDL_Color colour{255, 255, 255, groupAlpha};
        const float fx = static_cast<float>(x0);
        const float fy = static_cast<float>(y0);
        const float fw = static_cast<float>(w);
        const float fh = static_cast<float>(h);
        const int k = shown->opaqueInset;
        if (k > 0 && groupAlpha == 255) {
          // Blending costs several times a plain copy: only the see-through corners blend.
          const float fk = static_cast<float>(k);
          const float ku = fk / fw;
          const float kv = fk / fh;
          DrawCommand& solid = CommandFor(shown, SDL_BLENDMODE_NONE, Space::Logical, state.clipped, clip);
          AddQuad(solid, {fx + fk, fy, fw - 2 * fk, fh}, colour, {ku, 0, 1 - ku, 1});
          AddQuad(solid, {fx, fy + fk, fk, fh - 2 * fk}, colour, {0, kv, ku, 1 - kv});
          AddQuad(solid, {fx + fw - fk, fy + fk, fk, fh - 2 * fk}, colour, {1 - ku, kv, 1, 1 - kv});
          DrawCommand& corners = CommandFor(shown, SDL_BLENDMODE_BLEND, Space::Logical, state.clipped, clip);
          AddQuad(corners, {fx, fy, fk, fk}, colour, {0, 0, ku, kv});
          AddQuad(corners, {fx + fw - fk, fy, fk, fk}, colour, {1 - ku, 0, 1, kv});
          AddQuad(corners, {fx, fy + fh - fk, fk, fk}, colour, {0, 1 - kv, ku, 1});
          AddQuad(corners, {fx + fw - fk, fy + fh - fk, fk, fk}, colour, {1 - ku, 1 - kv, 1, 1});
          return;
        }
        DrawCommand& cmd = CommandFor(shown, blend, Space::Logical, state.clipped, clip);
        AddQuad(cmd, {fx, fy, fw, fh}, colour);
        return;
      }
    }
    DrawCommand& cmd = CommandFor(picture, blend, Space::Logical, state.clipped, clip);
    AddMesh(cmd, e.mesh, pivot, groupAlpha, text ? Snap::FirstVertex : Snap::None);
  }

  void AddObject(const GameObject& object, const DrawState& state) {
    for (const auto& c : object.components()) {
      if (!c->enabled) continue;
      if (auto* g = dynamic_cast<Graphic*>(c.get())) AddGraphic(*g, object, state);
    }
  }

  void AddOverlay(const Overlay& overlay) {
    std::vector<const OverlayLabel*> labels;
    for (const OverlayLabel& l : overlay.labels()) labels.push_back(&l);
    // Lower depths are drawn above higher ones.
    std::stable_sort(
        labels.begin(), labels.end(),
        [](const OverlayLabel* a, const OverlayLabel* b) { return a->depth > b->depth; });
    for (const OverlayLabel* label : labels) {
      if (label->text.empty() || label->style.fontSize <= 0) continue;
      const Rect& r = label->rect;
      if (!(r.width > 0) || !(r.height > 0)) continue;
      const int wrap = static_cast<int>(std::floor(r.width));
      OverlayText& entry = overlayTexts[{label->text, label->style.fontSize, wrap}];
      entry.lastUsed = frame;
      if (!entry.picture.texture) {
        TTF_Font* font = FontFor(std::min(label->style.fontSize, kLargestFontSize), false);
        if (!font) continue;
        SurfacePtr s = RasterizeText(font, label->text, TextAlign::Left, wrap);
        if (!s) continue;
        entry.picture = MakePicture(s.get(), false);
        if (!entry.picture.texture) continue;
      }
      const SDL_Rect clip{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                          static_cast<int>(std::lround(r.width)),
                          static_cast<int>(std::lround(r.height))};
      const Color& c = label->style.color;
      DrawCommand& cmd = CommandFor(&entry.picture, SDL_BLENDMODE_BLEND, Space::Window, true, clip);
      AddQuad(cmd,
              {static_cast<float>(clip.x), static_cast<float>(clip.y),
               static_cast<float>(entry.picture.width), static_cast<float>(entry.picture.height)},
              {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
    }
  }

  // Lets go of what this frame did not use: everything the last draw list refers to stays.
  void Evict() {
    std::erase_if(streams, [this](const auto& entry) {
      return entry.second.lastUsed + kScaledSpriteKeepFrames < frame;
    });
    for (auto it = graphics.begin(); it != graphics.end();) {
      const HandleId id{static_cast<uint32_t>(it->first >> 32), static_cast<uint32_t>(it->first)};
      if (it->second.lastSeen != frame && ComponentHandles().Lookup(id) == nullptr) {
        it = graphics.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = sprites.begin(); it != sprites.end();) {
      SpriteEntry& e = it->second;
      for (auto s = e.scaled.begin(); s != e.scaled.end();) {
        s = s->second.lastUsed + kScaledSpriteKeepFrames < frame ? e.scaled.erase(s) : std::next(s);
      }
      // A failed sprite stays, so that its error is not logged again.
      if (!e.failed && e.sprite.use_count() == 1) {
        it = sprites.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = overlayTexts.begin(); it != overlayTexts.end();) {
      it = it->second.lastUsed != frame ? overlayTexts.erase(it) : std::next(it);
    }
  }

  void UseSpace(Space space) {
    if (headless) return;  // the surface's pixels are the logical pixels
    if (space == Space::Window) {
      SDL_RenderSetLogicalSize(renderer, 0, 0);
    } else {
      SDL_RenderSetLogicalSize(renderer, kScreenWidth, kScreenHeight);
    }
  }

  // SDL's software renderer copies a lone quad (two triangles over a rectangle) as a blit,
  // but rasterizes longer vertex lists triangle by triangle, several times slower; headless,
  // each quad of a command therefore goes to SDL on its own.
  bool DrawGeometry(const DrawList& list, const DrawCommand& cmd) {
    const SDL_Vertex* vertices = list.vertices.data() + cmd.firstVertex;
    const int* indices = list.indices.data() + cmd.firstIndex;
    if (!headless || cmd.indexCount % 6 != 0) {
      return SDL_RenderGeometry(renderer, cmd.texture, vertices, cmd.vertexCount, indices,
                                cmd.indexCount) == 0;
    }
    bool ok = true;
    for (int at = 0; at < cmd.indexCount; at += 6) {
      const int* six = indices + at;
      const auto [low, high] = std::minmax_element(six, six + 6);
      const int first = *low;
      int local[6];
      for (int i = 0; i < 6; ++i) local[i] = six[i] - first;
      const int count = *high - first + 1;
      if (!cmd.texture && count == 4) {
        // A plain rectangle of one colour fills faster than it rasterizes.
        const SDL_Vertex* q = vertices + first;
        const bool oneColour = std::all_of(q, q + 4, [&](const SDL_Vertex& v) {
          return v.color.r == q->color.r && v.color.g == q->color.g && v.color.b == q->color.b &&
                 v.color.a == q->color.a;
        });
        const float minX = std::min({q[0].position.x, q[1].position.x, q[2].position.x, q[3].position.x});
        const float maxX = std::max({q[0].position.x, q[1].position.x, q[2].position.x, q[3].position.x});
        const float minY = std::min({q[0].position.y, q[1].position.y, q[2].position.y, q[3].position.y});
        const float maxY = std::max({q[0].position.y, q[1].position.y, q[2].position.y, q[3].position.y});
        const bool axisAligned = std::all_of(q, q + 4, [&](const SDL_Vertex& v) {
          return (v.position.x == minX || v.position.x == maxX) &&
                 (v.position.y == minY || v.position.y == maxY);
        });
        if (oneColour && axisAligned) {
          SDL_SetRenderDrawColor(renderer, q->color.r, q->color.g, q->color.b, q->color.a);
          const SDL_FRect rect{minX, minY, maxX - minX, maxY - minY};
          ok = SDL_RenderFillRectF(renderer, &rect) == 0 && ok;
          continue;
        }
      }
      ok = SDL_RenderGeometry(renderer, cmd.texture, vertices + first, count, local, 6) == 0 && ok;
    }
    return ok;
  }

  // Writes `texture` enlarged into the headless surface at `target`, after what SDL has
  // queued so far is drawn. The surface keeps its pixels as B, G, R, A bytes, the texture as
  // R, G, B, A: the small picture is put in the surface's order first.
  void EnlargeIntoSurface(const Texture& texture, const SDL_Rect& target) {
    SDL_RenderFlush(renderer);
    swizzled.resize(texture.pixels.size());
    for (size_t i = 0; i < swizzled.size(); ++i) {
      const uint32_t p = texture.pixels[i];
      swizzled[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* origin = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(target.y) * surface->pitch +
                   static_cast<ptrdiff_t>(target.x) * 4;
    directUpscaler.Enlarge(swizzled.data(), texture.width, texture.height, target.w / texture.width,
                           reinterpret_cast<uint32_t*>(origin), surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }

  void Replay(const DrawList& list) {
    SDL_RenderSetClipRect(renderer, nullptr);
    // Clearing the software surface costs about a millisecond. (A window is always cleared:
    // its bars beside the letterboxed screen are outside every command.)
    if (!(headless && list.opaqueBase)) {
      SetClearColour();
      SDL_RenderClear(renderer);
    }
    Space space = Space::Logical;
    for (const DrawCommand& cmd : list.commands) {
      if (cmd.space != space) {
        space = cmd.space;
        UseSpace(space);
      }
      if (cmd.enlarge) {
        EnlargeIntoSurface(*cmd.enlarge, cmd.target);
        continue;
      }
      SDL_RenderSetClipRect(renderer, cmd.clipped ? &cmd.clip : nullptr);
      if (cmd.texture) {
        SDL_SetTextureBlendMode(cmd.texture, cmd.blend);
      } else {
        SDL_SetRenderDrawBlendMode(renderer, cmd.blend);
      }
      if (!DrawGeometry(list, cmd) && !geometryErrorReported) {
        geometryErrorReported = true;
        Log::Error(std::string("A vertex list could not be drawn: ") + SDL_GetError());
      }
    }
    if (space != Space::Logical) UseSpace(Space::Logical);
    SDL_RenderSetClipRect(renderer, nullptr);
    if (headless) SDL_RenderFlush(renderer);
  }

  void Frame(Engine& engine, const Overlay& overlay) {
    LayoutPass::Run(engine, kLogicalScreen);
    ++frame;
    next.Clear();
    SDL_GetRendererOutputSize(renderer, &next.outputWidth, &next.outputHeight);
    VisitInDrawOrder(engine, [this](const GameObject& o, const DrawState& s) { AddObject(o, s); });
    AddOverlay(overlay);
    Evict();
    // Also when the frame is not drawn again: the screen still shows these.
    for (const GameObject* o : next.shown) o->MarkShown(engine.framesBegun());
    drawn = force || !(next == last);
    force = false;
    std::swap(next, last);
    if (drawn) {
      Replay(last);
      presentPending = true;
      ++stats.framesDrawn;
    } else {
      ++stats.framesSkipped;
    }
  }

  bool SavePng(SDL_Surface* picture, const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    SurfacePtr opaque(SDL_ConvertSurfaceFormat(picture, kScreenshotFormat, 0));
    if (!opaque || IMG_SavePNG(opaque.get(), path.c_str()) != 0) {
      Log::Error("The screenshot " + path.string() + " could not be written: " + IMG_GetError());
      return false;
    }
    return true;
  }

  bool Screenshot(const std::filesystem::path& path) {
    if (headless) return SavePng(surface, path);
    // The window's back buffer holds nothing reliable after a present: draw the frame again.
    Replay(last);
    presentPending = true;
    UseSpace(Space::Window);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SurfacePtr shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kPixelFormat));
    const bool read = shot && SDL_RenderReadPixels(renderer, nullptr, kPixelFormat, shot->pixels,
                                                   shot->pitch) == 0;
    UseSpace(Space::Logical);
    if (!read) {
      Log::Error("The screenshot " + path.string() +
                 " could not be read from the window: " + SDL_GetError());
      return false;
    }
    return SavePng(shot.get(), path);
  }
};

SdlRenderer::SdlRenderer(std::unique_ptr<Backend> backend) : sdl_(std::move(backend)) {}
SdlRenderer::~SdlRenderer() = default;

std::unique_ptr<SdlRenderer> SdlRenderer::CreateHeadless(const RendererSettings& settings) {
  auto b = std::make_unique<Backend>(settings, true);
  const int width = std::clamp(settings.headlessWidth, 9, kScreenWidth);
  const int height = width * kScreenHeight / kScreenWidth;
  b->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat);
  if (b->surface) b->renderer = SDL_CreateSoftwareRenderer(b->surface);
  if (!b->renderer) {
    Log::Error(std::string("The offscreen renderer could not be made: ") + SDL_GetError());
    return nullptr;
  }
  if (width != kScreenWidth) SDL_RenderSetLogicalSize(b->renderer, kScreenWidth, kScreenHeight);
  b->oneToOne = width == kScreenWidth;
  b->Start();
  return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(b)));
}

std::unique_ptr<SdlRenderer> SdlRenderer::CreateWindowed(const RendererSettings& settings) {
  auto b = std::make_unique<Backend>(settings, false);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Log::Error(std::string("No window can be opened: ") + SDL_GetError());
    return nullptr;
  }
  b->videoStarted = true;
  // Without a display SDL falls back to drivers that show nothing; asked for by name
  // (SDL_VIDEODRIVER) they are the caller's choice.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(chosen && driver == chosen)) {
    Log::Error("No window can be opened: no display was found");
    return nullptr;
  }
  b->window = SDL_CreateWindow(settings.windowTitle.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, kWindowWidth, kWindowHeight,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!b->window) {
    Log::Error(std::string("No window can be opened: ") + SDL_GetError());
    return nullptr;
  }
  b->renderer =
      SDL_CreateRenderer(b->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!b->renderer)
    b->renderer =
        SDL_CreateRenderer(b->window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
  if (!b->renderer) b->renderer = SDL_CreateRenderer(b->window, -1, SDL_RENDERER_SOFTWARE);
  if (!b->renderer) {
    Log::Error(std::string("The window's renderer could not be made: ") + SDL_GetError());
    return nullptr;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(b->renderer, &info) == 0) {
    b->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    Log::Info(std::string("Renderer: ") + info.name +
              (b->vsync ? ", synchronised to the display" : ""));
  }
  SDL_RenderSetLogicalSize(b->renderer, kScreenWidth, kScreenHeight);
  b->Start();
  return std::unique_ptr<SdlRenderer>(new SdlRenderer(std::move(b)));
}

void SdlRenderer::Render(Engine& engine, const Overlay& overlay) {
  sdl_->Frame(engine, overlay);
}

bool SdlRenderer::lastFrameDrawn() const {
  return sdl_->drawn;
}

void SdlRenderer::Invalidate() {
  sdl_->force = true;
}

bool SdlRenderer::Present() {
  if (sdl_->headless || !sdl_->presentPending) return false;
  SDL_RenderPresent(sdl_->renderer);
  sdl_->presentPending = false;
  return true;
}

bool SdlRenderer::vsync() const {
  return sdl_->vsync;
}

bool SdlRenderer::windowed() const {
  return !sdl_->headless;
}

bool SdlRenderer::Screenshot(const std::filesystem::path& path) {
  return sdl_->Screenshot(path);
}

uint32_t SdlRenderer::PixelAt(int x, int y) const {
  SDL_Surface* s = sdl_->surface;
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  const uint32_t pixel =
      0xFF000000u |
      reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x];
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return pixel;
}

int SdlRenderer::surfaceWidth() const {
  return sdl_->surface ? sdl_->surface->w : 0;
}

int SdlRenderer::surfaceHeight() const {
  return sdl_->surface ? sdl_->surface->h : 0;
}

bool SdlRenderer::ReadFrame(std::vector<uint32_t>& rgba) const {
  SDL_Surface* s = sdl_->surface;
  if (!s) return false;
  rgba.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h));
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  uint32_t* out = rgba.data();
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const uint32_t argb = row[x];
      *out++ = 0xFF000000u | (argb & 0x0000FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return true;
}

const RenderStats& SdlRenderer::stats() const {
  return sdl_->stats;
}

}  // namespace kestrel::platform
