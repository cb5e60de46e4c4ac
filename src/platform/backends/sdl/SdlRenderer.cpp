#include "platform/backends/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/services/Assets.h"
#include "platform/services/PngFiles.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/DrawListBuilder.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Upscale.h"

namespace kestrel::platform {

namespace {

constexpr int kScreenWidth = static_cast<int>(kLogicalScreen.x);
constexpr int kScreenHeight = static_cast<int>(kLogicalScreen.y);
// The format of every picture made here, so that blits need no conversion.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;
// Screenshots have no alpha: blending leaves the frame's own alpha a little below opaque at
// soft edges, which a viewer would show as see-through. (Drawing into a frame without alpha
// is no cure: with SDL 2.26's software renderer that gave soft edges a bright rim.)
constexpr Uint32 kScreenshotFormat = SDL_PIXELFORMAT_RGB24;
// A sprite made at a size, or a live texture, that no list has shown for this many frames
// is let go.
constexpr uint64_t kScaledSpriteKeepFrames = 120;

// The draw list's vertices go to SDL as they are.
static_assert(sizeof(DrawVertex) == sizeof(SDL_Vertex));
static_assert(offsetof(DrawVertex, position) == offsetof(SDL_Vertex, position));
static_assert(offsetof(DrawVertex, colour) == offsetof(SDL_Vertex, color));
static_assert(offsetof(DrawVertex, uv) == offsetof(SDL_Vertex, tex_coord));

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

struct Picture {
  std::unique_ptr<SDL_Texture, TextureDeleter> texture;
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

uint8_t ToByte(float channel) {
  if (!(channel > 0)) return 0;
  if (channel >= 1) return 255;
  return static_cast<uint8_t>(std::lround(channel * 255.0f));
}

SDL_Rect ToSdl(const PixelRect& r) {
  return {r.x, r.y, r.w, r.h};
}

SDL_BlendMode ToSdl(Blend blend) {
  return blend == Blend::Replace ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
}

PictureInfo InfoOf(const Picture& p) {
  return {.width = p.width, .height = p.height, .opaque = p.opaque, .opaqueInset = p.opaqueInset};
}

// Whether a surface keeps each pixel as the bytes B, G, R and A (or an unused byte), as the
// enlargement writes them.
bool HasFrameLayout(const SDL_Surface* s) {
  const Uint32 format = s->format->format;
  return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
}

// How a window is drawn, and why, for the log.
struct RenderPath {
  enum class Kind { Accelerated, WindowSurface } kind;
  std::string description;
};

// The OpenGL implementation behind the current context, e.g. "llvmpipe (LLVM 15.0.6, 256
// bits)"; empty when there is none.
std::string OpenGlRenderer() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto* getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

// The accelerated renderer when it runs on a GPU; our software path into the window's
// surface when there is none, or only a software OpenGL (llvmpipe, softpipe: laptops
// without a working driver, virtual machines, remote desktops). KESTREL_RENDER_PATH=gpu or
// =software overrides the choice.
RenderPath ChooseRenderPath(SDL_Renderer* accelerated) {
  const char* forced = SDL_getenv("KESTREL_RENDER_PATH");
  const std::string force = forced ? forced : "";
  if (!accelerated) {
    return {RenderPath::Kind::WindowSurface,
            std::string("software, into the window's surface (no accelerated renderer: ") +
                SDL_GetError() + ")"};
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(accelerated, &info);
  const std::string name = info.name ? info.name : "";
  const bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  const std::string gl = name.starts_with("opengl") ? OpenGlRenderer() : "";
  const bool softwareGl = gl.find("llvmpipe") != std::string::npos ||
                          gl.find("softpipe") != std::string::npos ||
                          gl.find("Software Rasterizer") != std::string::npos;
  const bool softwareRenderer = name == "software" || (info.flags & SDL_RENDERER_ACCELERATED) == 0;
  if (force == "gpu" || (force != "software" && !softwareGl && !softwareRenderer)) {
    return {RenderPath::Kind::Accelerated,
            name + (gl.empty() ? "" : " on " + gl) +
                (vsync ? ", synchronised to the display" : "") +
                (force == "gpu" ? " (KESTREL_RENDER_PATH=gpu)" : "")};
  }
  const std::string why = force == "software" ? "KESTREL_RENDER_PATH=software"
                          : softwareGl        ? name + " runs in software on " + gl
                                              : "the accelerated renderer is " + name;
  return {RenderPath::Kind::WindowSurface,
          "software, into the window's surface at its own size (" + why + ")"};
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
  const uint32_t ta = tint >> 24, tr = (tint >> 16) & 0xFF, tg = (tint >> 8) & 0xFF,
                 tb = tint & 0xFF;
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

// Executes the draw lists that its DrawListBuilder makes, and is the builder's picture
// source: it owns every SDL texture, found by the lists' keys.
struct SdlRenderer::Backend final : PictureSource {
  RendererSettings settings;
  bool headless = true;
  // A window drawn by SDL's software renderer straight into the window's own surface (no
  // GPU, or only a software OpenGL): the frame is drawn at the window's pixel size, the
  // FX textures enlarged by our own loop, and nothing goes through OpenGL.
  bool windowSurface = false;
  // The surface's pixels are the logical pixels (a headless surface of the full size).
  bool oneToOne = false;
  // For the live textures enlarged straight into the surface.
  Upscaler directUpscaler;
  std::vector<uint32_t> swizzled;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the headless target
  SDL_Renderer* renderer = nullptr;
  bool videoStarted = false;
  bool ttfStarted = false;

  std::filesystem::path boldFontPath;
  bool emboldenRegular = false;
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  std::set<std::string> failedFiles;

  std::unordered_map<const Sprite*, SpriteEntry> sprites;
  std::unordered_map<uint64_t, Picture> texts;  // by the draw list's raster numbers
  // A texture that its owner redraws: uploaded again whenever its version moves on. The
  // entry does not keep the texture: once its owner lets go of it, so does the cache.
  struct Stream {
    std::weak_ptr<const Texture> texture;
    Picture picture;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
  };
  std::map<const Texture*, Stream> streams;

  std::unique_ptr<DrawListBuilder> drawList;  // made by Start, once the target is known
  bool force = true;
  bool drawn = false;
  bool presentPending = false;
  bool geometryErrorReported = false;
  uint64_t frame = 0;
  RenderStats stats;

  explicit Backend(RendererSettings s, bool isHeadless)
      : settings(std::move(s)), headless(isHeadless) {}

  ~Backend() override {
    // Textures before their renderer, fonts before the font library.
    drawList.reset();
    texts.clear();
    streams.clear();
    sprites.clear();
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
    drawList = std::make_unique<DrawListBuilder>(DrawListSettings{
        .spriteCopies = headless ? SpriteCopies::AtShownSize : SpriteCopies::Off,
        .liveEnlarging = (headless && oneToOne) || windowSurface ? LiveEnlarging::IntoOutput
                                                                 : LiveEnlarging::Off,
    });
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
    if (software()) SDL_RenderFlush(renderer);
  }

  // Drawn by SDL's software renderer, into a surface of ours or the window's.
  bool software() const { return headless || windowSurface; }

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

  // White text wrapped at `wrap` pixels (0: only at line breaks).
  SurfacePtr RasterizeText(TTF_Font* font, const std::string& text, TextAlign align, int wrap) {
    TTF_SetFontWrappedAlign(font, WrapAlign(align));
    SurfacePtr s(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255},
                                                static_cast<Uint32>(std::max(0, wrap))));
    if (s) ++stats.textRasterizations;
    return s;
  }

  // White text laid out line by line: broken at line breaks and, `wrap` > 0, before the
  // last space that fits (or inside a word longer than a line), with a caret drawn at its
  // byte offset when it shows. Laying the lines out here, rather than leaving it to
  // SDL_ttf's wrapping, tells where the caret is.
  SurfacePtr RasterizeWithCaret(TTF_Font* font, const TextRaster& raster) {
    const std::string& text = raster.text;
    struct Line {
      size_t begin, end;
    };
    std::vector<Line> lines;
    const auto advance = [&](size_t at, int characters) {
      while (characters-- > 0 && at < text.size()) {
        do ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
      }
      return at;
    };
    for (size_t start = 0;;) {
      const size_t lineBreak = text.find('\n', start);
      const size_t stop = lineBreak == std::string::npos ? text.size() : lineBreak;
      for (size_t begin = start;;) {
        size_t end = stop;
        if (raster.wrapWidth > 0 && begin < stop) {
          int extent = 0;
          int count = 0;
          const std::string rest = text.substr(begin, stop - begin);
          TTF_MeasureUTF8(font, rest.c_str(), raster.wrapWidth, &extent, &count);
          const size_t fits = advance(begin, count);
          if (fits < stop) {
            const size_t space = text.rfind(' ', fits);
            // A space that ends the line stays on it.
            end = space != std::string::npos && space >= begin ? space + 1
                                                               : std::max(fits, advance(begin, 1));
          }
        }
        lines.push_back({begin, end});
        if (end >= stop) break;
        begin = end;
      }
      if (lineBreak == std::string::npos) break;
      start = lineBreak + 1;
    }
    const int lineSkip = std::max(1, TTF_FontLineSkip(font));
    const int caretWidth = std::max(2, raster.fontSize / 12);
    std::vector<SurfacePtr> rendered;
    int widest = 0;
    for (const Line& line : lines) {
      const std::string piece = text.substr(line.begin, line.end - line.begin);
      SurfacePtr s;
      if (!piece.empty()) {
        s.reset(TTF_RenderUTF8_Blended(font, piece.c_str(), SDL_Color{255, 255, 255, 255}));
      }
      if (s) widest = std::max(widest, s->w);
      rendered.push_back(std::move(s));
    }
    const int width = raster.wrapWidth > 0 ? raster.wrapWidth + caretWidth : widest + caretWidth;
    const int height = lineSkip * static_cast<int>(lines.size());
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!out) return nullptr;
    SDL_FillRect(out.get(), nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
    const auto lineX = [&](int lineWidth) {
      switch (raster.align) {
        case TextAlign::Left:
          return 0;
        case TextAlign::Right:
          return width - caretWidth - lineWidth;
        case TextAlign::Center:
          break;
      }
      return (width - caretWidth - lineWidth) / 2;
    };
    size_t caretLine = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].begin <= static_cast<size_t>(std::max(0, raster.caret.at))) caretLine = i;
      SDL_Surface* s = rendered[i].get();
      if (!s) continue;
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
      SDL_Rect to{lineX(s->w), static_cast<int>(i) * lineSkip, s->w, s->h};
      SDL_BlitSurface(s, nullptr, out.get(), &to);
    }
    ++stats.textRasterizations;
    if (!raster.caret.shown) return out;
    const Line& line = lines[caretLine];
    const size_t at =
        std::clamp(static_cast<size_t>(std::max(0, raster.caret.at)), line.begin, line.end);
    int before = 0;
    int lineWidth = 0;
    const std::string prefix = text.substr(line.begin, at - line.begin);
    if (!prefix.empty()) TTF_SizeUTF8(font, prefix.c_str(), &before, nullptr);
    if (SDL_Surface* s = rendered[caretLine].get()) lineWidth = s->w;
    SDL_Rect bar{lineX(lineWidth) + before, static_cast<int>(caretLine) * lineSkip, caretWidth,
                 lineSkip};
    SDL_FillRect(out.get(), &bar, SDL_MapRGBA(out->format, 255, 255, 255, 255));
    return out;
  }

  // --- Sprites ----------------------------------------------------------------------------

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
      // Sprite pixels are R, G, B, A bytes in memory order; SDL only reads them. The view
      // is no copy: it lives in the sprite's entry, which holds the sprite.
      return SurfacePtr(SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(sprite.pixels.data()), sprite.width, sprite.height, 32,
          sprite.width * 4, SDL_PIXELFORMAT_RGBA32));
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

  // `s` itself when it is in kPixelFormat, else a copy in that format kept in `converted`
  // (null when none could be made).
  static SDL_Surface* InPictureFormat(SDL_Surface* s, SurfacePtr& converted) {
    if (s->format->format == kPixelFormat) return s;
    converted.reset(SDL_ConvertSurfaceFormat(s, kPixelFormat, 0));
    return converted.get();
  }

  // The sprite's texture, made on first use; null when it has no picture (drawn as colour).
  SpriteEntry* SpriteFor(const SpriteRef& sprite) {
    auto [it, inserted] = sprites.try_emplace(sprite.get());
    SpriteEntry& e = it->second;
    if (inserted) {
      e.sprite = sprite;
      e.source = LoadSpritePixels(*sprite);
      if (e.source) {
        e.picture.width = e.source->w;
        e.picture.height = e.source->h;
        e.picture.opaque = IsOpaque(e.source.get());
        // No copy of a sprite's own pixels stays here but the textures: headless, the
        // copies made at the shown size are drawn from the source (a view of the pixels, or
        // the picture read from its file) and the whole texture is made only if it is
        // drawn; in a window the texture is drawn and the source is let go.
        if (!headless) {
          MakeSpriteTexture(e);
          e.source.reset();
        }
      }
      e.failed = !e.source && !e.picture.texture;
      const Sprite::Border& b = sprite->border;
      e.sliced = b.left > 0 || b.right > 0 || b.top > 0 || b.bottom > 0;
    }
    return e.failed ? nullptr : &e;
  }

  // The whole sprite as a texture, made when first drawn.
  SDL_Texture* MakeSpriteTexture(SpriteEntry& e) {
    if (!e.picture.texture && e.source) {
      SurfacePtr converted;
      SDL_Surface* source = InPictureFormat(e.source.get(), converted);
      if (source) e.picture.texture = MakePicture(source, e.picture.opaque).texture;
      if (e.picture.texture) ++stats.textureUploads;
    }
    return e.picture.texture.get();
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
    if (!e.source) return nullptr;  // a window keeps no source: it draws the whole texture
    // A view of a sprite's own pixels is converted for the while it takes to make the copy.
    SurfacePtr converted;
    SDL_Surface* src = InPictureFormat(e.source.get(), converted);
    if (!src) return nullptr;
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat));
    if (!out) return nullptr;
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

  // --- The draw list's pictures -----------------------------------------------------------

  std::optional<PictureInfo> SpritePicture(const SpriteRef& sprite) override {
    SpriteEntry* e = SpriteFor(sprite);
    if (!e) return std::nullopt;
    return InfoOf(e->picture);
  }

  std::optional<PictureInfo> SpriteCopy(const SpriteRef& sprite, const SpriteSize& size,
                                        Making making) override {
    SpriteEntry* e = SpriteFor(sprite);
    if (!e) return std::nullopt;
    const Picture* p = making == Making::FindOnly
                           ? FindScaledSprite(*e, size.width, size.height, size.tint)
                           : ScaledSprite(*e, size.width, size.height, size.tint);
    if (!p) return std::nullopt;
    return InfoOf(*p);
  }

  std::optional<PictureInfo> TextPicture(uint64_t number, const TextRaster& raster) override {
    TTF_Font* font = FontFor(raster.fontSize, raster.bold);
    if (!font) return std::nullopt;
    SurfacePtr s = raster.caret.at >= 0
                       ? RasterizeWithCaret(font, raster)
                       : RasterizeText(font, raster.text, raster.align, raster.wrapWidth);
    if (!s) return std::nullopt;
    Picture picture = MakePicture(s.get(), false);
    if (!picture.texture) return std::nullopt;
    const PictureInfo info = InfoOf(picture);
    texts[number] = std::move(picture);
    return info;
  }

  void ReleaseText(uint64_t number) override { texts.erase(number); }

  // The live texture's SDL texture, uploaded again when its version moved on.
  SDL_Texture* StreamFor(const TextureRef& texture) {
    Stream& s = streams[texture.get()];
    // An entry whose texture has gone was made for another one at the same address.
    if (s.texture.owner_before(texture) || texture.owner_before(s.texture)) s = Stream{};
    s.texture = texture;
    s.lastUsed = frame;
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
      s.picture.opaque = t.opaque;
      s.version = t.version;
      ++stats.textureUploads;
    }
    return s.picture.texture.get();
  }

  // The SDL texture a command's key names; null for none (or one that could not be made,
  // which then draws as its vertex colours).
  SDL_Texture* TextureFor(const TextureKey& key) {
    switch (key.kind) {
      case TextureKind::None:
        return nullptr;
      case TextureKind::Sprite: {
        const auto it = sprites.find(key.sprite.get());
        return it == sprites.end() ? nullptr : MakeSpriteTexture(it->second);
      }
      case TextureKind::SpriteAtSize: {
        const auto it = sprites.find(key.sprite.get());
        if (it == sprites.end()) return nullptr;
        const auto copy = it->second.scaled.find({key.width, key.height, key.tint});
        return copy == it->second.scaled.end() ? nullptr : copy->second.picture.texture.get();
      }
      case TextureKind::Text: {
        const auto it = texts.find(key.number);
        return it == texts.end() ? nullptr : it->second.texture.get();
      }
      case TextureKind::Live:
        return key.live ? StreamFor(key.live) : nullptr;
    }
    return nullptr;
  }

  // Lets go of what the current list does not use: a live texture it shows stays, even on
  // frames that are not drawn.
  void Evict(const DrawList& list) {
    for (const DrawCommand& cmd : list.commands) {
      if (cmd.texture.kind != TextureKind::Live) continue;
      if (auto it = streams.find(cmd.texture.live.get()); it != streams.end())
        it->second.lastUsed = frame;
    }
    std::erase_if(streams, [this](const auto& entry) {
      return entry.second.texture.expired() ||
             entry.second.lastUsed + kScaledSpriteKeepFrames < frame;
    });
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
  }

  // --- Executing the list -----------------------------------------------------------------

  void UseSpace(DrawSpace space) {
    if (headless) return;  // the surface's pixels are the logical pixels
    if (space == DrawSpace::Output) {
      SDL_RenderSetLogicalSize(renderer, 0, 0);
    } else {
      SDL_RenderSetLogicalSize(renderer, kScreenWidth, kScreenHeight);
    }
  }

  // SDL's software renderer copies a lone quad (two triangles over a rectangle) as a blit,
  // but rasterizes longer vertex lists triangle by triangle, several times slower; headless,
  // each quad of a command therefore goes to SDL on its own.
  bool DrawGeometry(const DrawList& list, const DrawCommand& cmd, SDL_Texture* texture) {
    const auto* vertices =
        reinterpret_cast<const SDL_Vertex*>(list.vertices.data() + cmd.firstVertex);
    const int* indices = list.indices.data() + cmd.firstIndex;
    if (!software() || cmd.indexCount % 6 != 0) {
      return SDL_RenderGeometry(renderer, texture, vertices, cmd.vertexCount, indices,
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
      if (!texture && count == 4) {
        // A plain rectangle of one colour fills faster than it rasterizes.
        const SDL_Vertex* q = vertices + first;
        const bool oneColour = std::all_of(q, q + 4, [&](const SDL_Vertex& v) {
          return v.color.r == q->color.r && v.color.g == q->color.g && v.color.b == q->color.b &&
                 v.color.a == q->color.a;
        });
        const float minX =
            std::min({q[0].position.x, q[1].position.x, q[2].position.x, q[3].position.x});
        const float maxX =
            std::max({q[0].position.x, q[1].position.x, q[2].position.x, q[3].position.x});
        const float minY =
            std::min({q[0].position.y, q[1].position.y, q[2].position.y, q[3].position.y});
        const float maxY =
            std::max({q[0].position.y, q[1].position.y, q[2].position.y, q[3].position.y});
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
      ok = SDL_RenderGeometry(renderer, texture, vertices + first, count, local, 6) == 0 && ok;
    }
    return ok;
  }

  // Writes `texture` enlarged into the output surface at `target` (output pixels), after
  // what SDL has queued so far is drawn. The surface keeps its pixels as B, G, R, A bytes,
  // the texture as R, G, B, A: the small picture is put in the surface's order first.
  void EnlargeIntoSurface(const Texture& texture, const SDL_Rect& target) {
    SDL_RenderFlush(renderer);
    SDL_Surface* out = headless ? surface : SDL_GetWindowSurface(window);
    if (!out || !HasFrameLayout(out) || target.x < 0 || target.y < 0 ||
        target.x + target.w > out->w || target.y + target.h > out->h) {
      return;
    }
    swizzled.resize(texture.pixels.size());
    for (size_t i = 0; i < swizzled.size(); ++i) {
      const uint32_t p = texture.pixels[i];
      swizzled[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
    if (SDL_MUSTLOCK(out)) SDL_LockSurface(out);
    auto* origin = static_cast<uint8_t*>(out->pixels) +
                   static_cast<ptrdiff_t>(target.y) * out->pitch +
                   static_cast<ptrdiff_t>(target.x) * 4;
    directUpscaler.Enlarge(swizzled.data(), texture.width, texture.height, target.w / texture.width,
                           reinterpret_cast<uint32_t*>(origin), out->pitch);
    if (SDL_MUSTLOCK(out)) SDL_UnlockSurface(out);
  }

  void Replay(const DrawList& list) {
    SDL_RenderSetClipRect(renderer, nullptr);
    // Clearing the software surface costs about a millisecond. (A window is always cleared:
    // its bars beside the letterboxed screen are outside every command.)
    if (!(headless && list.opaqueBase)) {
      SetClearColour();
      SDL_RenderClear(renderer);
    }
    DrawSpace space = DrawSpace::Logical;
    for (const DrawCommand& cmd : list.commands) {
      if (cmd.space != space) {
        space = cmd.space;
        UseSpace(space);
      }
      if (cmd.enlarge) {
        if (cmd.texture.live) EnlargeIntoSurface(*cmd.texture.live, ToSdl(cmd.target));
        continue;
      }
      const SDL_Rect clip = ToSdl(cmd.clip);
      SDL_RenderSetClipRect(renderer, cmd.clipped ? &clip : nullptr);
      SDL_Texture* texture = TextureFor(cmd.texture);
      if (texture) {
        SDL_SetTextureBlendMode(texture, ToSdl(cmd.blend));
      } else {
        SDL_SetRenderDrawBlendMode(renderer, ToSdl(cmd.blend));
      }
      if (!DrawGeometry(list, cmd, texture) && !geometryErrorReported) {
        geometryErrorReported = true;
        Log::Error(std::string("A vertex list could not be drawn: ") + SDL_GetError());
      }
    }
    if (space != DrawSpace::Logical) UseSpace(DrawSpace::Logical);
    SDL_RenderSetClipRect(renderer, nullptr);
    if (software()) SDL_RenderFlush(renderer);
  }

  void Frame(Engine& engine, const Overlay& overlay) {
    ++frame;
    OutputSize output;
    SDL_GetRendererOutputSize(renderer, &output.width, &output.height);
    const bool changed = drawList->Build(engine, overlay, *this, output);
    stats.meshBuilds = drawList->meshBuilds();
    Evict(drawList->list());
    drawn = force || changed;
    force = false;
    if (drawn) {
      Replay(drawList->list());
      presentPending = true;
      ++stats.framesDrawn;
    } else {
      ++stats.framesSkipped;
    }
  }

  bool SavePng(SDL_Surface* picture, const std::filesystem::path& path) {
    SurfacePtr opaque(SDL_ConvertSurfaceFormat(picture, kScreenshotFormat, 0));
    if (!opaque) {
      Log::Error("The screenshot " + path.string() + " could not be made: " + SDL_GetError());
      return false;
    }
    const auto written = WritePngFile(path, {.width = opaque->w,
                                             .height = opaque->h,
                                             .colour = PngColour::Rgb,
                                             .pixels = static_cast<const uint8_t*>(opaque->pixels),
                                             .pitch = static_cast<size_t>(opaque->pitch)});
    if (!written) {
      Log::Error("The screenshot " + written.problem());
      return false;
    }
    return true;
  }

  bool Screenshot(const std::filesystem::path& path) {
    if (headless) return SavePng(surface, path);
    // The window's back buffer holds nothing reliable after a present: draw the frame again.
    Replay(drawList->list());
    presentPending = true;
    UseSpace(DrawSpace::Output);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SurfacePtr shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kPixelFormat));
    const bool read = shot && SDL_RenderReadPixels(renderer, nullptr, kPixelFormat, shot->pixels,
                                                   shot->pitch) == 0;
    UseSpace(DrawSpace::Logical);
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
  const auto openWindow = [&] {
    return SDL_CreateWindow(settings.windowTitle.c_str(), SDL_WINDOWPOS_CENTERED,
                            SDL_WINDOWPOS_CENTERED, settings.windowWidth, settings.windowHeight,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  };
  b->window = openWindow();
  if (!b->window) {
    Log::Error(std::string("No window can be opened: ") + SDL_GetError());
    return nullptr;
  }
  b->renderer =
      SDL_CreateRenderer(b->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  const RenderPath path = ChooseRenderPath(b->renderer);
  if (path.kind == RenderPath::Kind::WindowSurface) {
    // Drawn by the processor either way: our own path into the window's surface costs a
    // fraction of a software OpenGL's. The window is made again without OpenGL, and its
    // surface is the system's own (shared memory on X11) rather than an OpenGL texture.
    if (b->renderer) SDL_DestroyRenderer(b->renderer);
    b->renderer = nullptr;
    SDL_DestroyWindow(b->window);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    b->window = openWindow();
    if (!b->window) {
      Log::Error(std::string("No window can be opened: ") + SDL_GetError());
      return nullptr;
    }
    b->renderer = SDL_CreateRenderer(b->window, -1, SDL_RENDERER_SOFTWARE);
    b->windowSurface = true;
  }
  if (!b->renderer) {
    Log::Error(std::string("The window's renderer could not be made: ") + SDL_GetError());
    return nullptr;
  }
  Log::Info("Renderer: " + path.description);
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
    const auto* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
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
