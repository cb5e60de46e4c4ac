#include "platform/backends/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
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
// A frame drawn where it changed is drawn in at most this many rectangles.
constexpr size_t kMostChangedRects = 4;

// How the list's logical pixels reach the target's pixels.
enum class Scaling : uint8_t {
  None,        // one to one (a headless surface of the logical size)
  IntoWindow,  // scaled and letterboxed into a window's surface
};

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
  // A text raster's pixels, kept on a software renderer to tell which part of a text
  // changed from one raster to the next.
  SurfacePtr pixels;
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
  // Where each tap of each output column and row samples: two neighbours and the weight of
  // the second. The same for every row (every column), so worked out once.
  struct Tap {
    int first = 0, second = 0;
    double weight = 0;
  };
  const auto taps = [](int shown, int start, int length, int count, double scale) {
    std::vector<Tap> out(static_cast<size_t>(shown) * static_cast<size_t>(count));
    for (int i = 0; i < shown; ++i) {
      for (int t = 0; t < count; ++t) {
        const double at = std::clamp(start + (i + (t + 0.5) / count) * scale - 0.5, double(start),
                                     double(start + length - 1));
        Tap& tap =
            out[static_cast<size_t>(i) * static_cast<size_t>(count) + static_cast<size_t>(t)];
        tap.first = static_cast<int>(at);
        tap.second = std::min(tap.first + 1, start + length - 1);
        tap.weight = at - tap.first;
      }
    }
    return out;
  };
  const double scaleX = static_cast<double>(from.w) / to.w;
  const double scaleY = static_cast<double>(from.h) / to.h;
  const int tapsX = std::max(1, static_cast<int>(std::ceil(scaleX)));
  const int tapsY = std::max(1, static_cast<int>(std::ceil(scaleY)));
  const double tapCount = static_cast<double>(tapsX) * tapsY;
  const std::vector<Tap> columns = taps(to.w, from.x, from.w, tapsX, scaleX);
  const std::vector<Tap> rows = taps(to.h, from.y, from.h, tapsY, scaleY);
  const auto row = [](SDL_Surface* s, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
  };
  // The four sums (alpha, and red, green and blue weighted by it) side by side: each is
  // the same sum, in the same order, as if it were made on its own.
  using Sums = double __attribute__((vector_size(4 * sizeof(double))));
  for (int y = 0; y < to.h; ++y) {
    uint32_t* out = row(dst, to.y + y) + to.x;
    for (int x = 0; x < to.w; ++x) {
      Sums sums = {0, 0, 0, 0};
      for (int ty = 0; ty < tapsY; ++ty) {
        const Tap& v =
            rows[static_cast<size_t>(y) * static_cast<size_t>(tapsY) + static_cast<size_t>(ty)];
        const uint32_t* top = row(src, v.first);
        const uint32_t* bottom = row(src, v.second);
        const double fy = v.weight;
        for (int tx = 0; tx < tapsX; ++tx) {
          const Tap& u = columns[static_cast<size_t>(x) * static_cast<size_t>(tapsX) +
                                 static_cast<size_t>(tx)];
          const double fx = u.weight;
          const std::array<std::pair<uint32_t, double>, 4> samples = {{
              {top[u.first], (1 - fx) * (1 - fy)},
              {top[u.second], fx * (1 - fy)},
              {bottom[u.first], (1 - fx) * fy},
              {bottom[u.second], fx * fy},
          }};
          for (const auto& [p, w] : samples) {
            const double alpha = (p >> 24) * w;
            const Sums channels = {1.0, static_cast<double>((p >> 16) & 0xFF),
                                   static_cast<double>((p >> 8) & 0xFF),
                                   static_cast<double>(p & 0xFF)};
            sums += channels * alpha;
          }
        }
      }
      const double a = sums[0], r = sums[1], g = sums[2], b = sums[3];
      uint32_t pixel = 0;
      if (a > 0) {
        const auto channel = [](double v) {
          return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
        };
        pixel = channel(a / tapCount) << 24 | channel(r / a) << 16 | channel(g / a) << 8 |
                channel(b / a);
      }
      out[x] = pixel;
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
  // Its pixels, zeroed by the system as they are first touched: SDL would clear all 8 MB
  // at once before the first frame, which draws over every one of them anyway.
  struct FreePixels {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, FreePixels> surfacePixels;
  SDL_Renderer* renderer = nullptr;
  bool videoStarted = false;
  bool ttfStarted = false;

  std::filesystem::path boldFontPath;
  bool emboldenRegular = false;
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  // The lines of the last text laid out with a caret, rendered, by font and text.
  std::map<std::pair<TTF_Font*, std::string>, SurfacePtr> lines_;
  std::set<std::string> failedFiles;

  std::unordered_map<const Sprite*, SpriteEntry> sprites;
  std::unordered_map<uint64_t, Picture> texts;         // by the draw list's raster numbers
  std::unordered_map<uint64_t, Picture> retiredTexts;  // released while this frame was built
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
  // The list whose picture the target holds: the next frame is drawn only where it differs
  // from it (see DrawChangedArea).
  DrawList drawnList;
  bool drawnListValid = false;
  // What the frames drawn since the last present changed, in the window's pixels, unless
  // one of them was drawn whole.
  std::vector<SDL_Rect> changedInWindow;
  bool presentWhole = true;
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
    retiredTexts.clear();
    lines_.clear();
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
        .spriteCopies = headless        ? SpriteCopies::AtShownSize
                        : windowSurface ? SpriteCopies::AtOutputSize
                                        : SpriteCopies::Off,
        .liveEnlarging = (headless && oneToOne) || windowSurface ? LiveEnlarging::IntoOutput
                                                                 : LiveEnlarging::Off,
    });
    if (TTF_Init() == 0) {
      ttfStarted = true;
    } else {
      Log::Error(std::string("The font library could not start: ") + TTF_GetError());
    }
    const std::filesystem::path& regular = settings.fontPath;
    boldFontPath =
        regular.parent_path() / (regular.stem().string() + "-Bold" + regular.extension().string());
    std::error_code ec;
    emboldenRegular = !std::filesystem::is_regular_file(boldFontPath, ec);
    // A window shows the background until its first frame; a headless surface is first
    // read once a frame has been drawn over it.
    if (!headless) {
      SetClearColour();
      SDL_RenderClear(renderer);
      if (software()) SDL_RenderFlush(renderer);
    }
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
          // Measured on a piece of the rest at a time: shaping the whole rest of a long
          // paragraph for every line costs more than the lines themselves. A piece that fits
          // whole is doubled until it does not, or is the rest.
          size_t fits = stop;
          for (size_t piece =
                   static_cast<size_t>(raster.wrapWidth / std::max(1, raster.fontSize / 4)) + 16;
               ; piece *= 2) {
            const size_t pieceEnd = advance(begin, static_cast<int>(piece));
            const size_t partEnd = std::min(stop, pieceEnd);
            int extent = 0;
            int count = 0;
            const std::string part = text.substr(begin, partEnd - begin);
            TTF_MeasureUTF8(font, part.c_str(), raster.wrapWidth, &extent, &count);
            fits = advance(begin, count);
            if (fits < partEnd || partEnd == stop) break;
          }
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
    std::vector<SDL_Surface*> rendered;
    std::set<std::pair<TTF_Font*, std::string>> usedLines;
    int widest = 0;
    for (const Line& line : lines) {
      const std::string piece = text.substr(line.begin, line.end - line.begin);
      SDL_Surface* s = nullptr;
      if (!piece.empty()) {
        // A line rendered for the last raster is taken again: typing changes one line.
        auto& kept = lines_[{font, piece}];
        if (!kept) {
          kept.reset(TTF_RenderUTF8_Blended(font, piece.c_str(), SDL_Color{255, 255, 255, 255}));
        }
        s = kept.get();
        usedLines.insert({font, piece});
      }
      if (s) widest = std::max(widest, s->w);
      rendered.push_back(s);
    }
    std::erase_if(lines_, [&](const auto& entry) { return !usedLines.contains(entry.first); });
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
      SDL_Surface* s = rendered[i];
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
    if (SDL_Surface* s = rendered[caretLine]) lineWidth = s->w;
    SDL_Rect bar{lineX(lineWidth) + before, static_cast<int>(caretLine) * lineSkip, caretWidth,
                 lineSkip};
    SDL_FillRect(out.get(), &bar, SDL_MapRGBA(out->format, 255, 255, 255, 255));
    return out;
  }

  // --- Sprites ----------------------------------------------------------------------------

  SurfacePtr LoadSpritePixels(const Sprite& sprite) {
    // No copy: the view lives in the sprite's entry, which holds the sprite.
    if (sprite.hasPixels()) return ViewOf(sprite);
    // From its file through the picture reader, which takes regular files only and refuses
    // a picture over the size limit from its header, before a pixel is decoded.
    const std::filesystem::path file =
        sprite.file.empty() ? settings.assetsDir / "sprites" / (sprite.name + ".png") : sprite.file;
    const Result<Sprite> read = ReadPng(file, sprite.name);
    if (!read) {
      // The reader's problem names the file first; the line names it once.
      std::string cause = read.problem();
      const std::string named = "the picture " + file.string() + ": ";
      if (cause.rfind(named, 0) == 0) cause.erase(0, named.size());
      ReportOnce(file.string(), "The sprite file " + file.string() + " (the sprite " + sprite.name +
                                    ") could not be loaded: " + cause);
      return nullptr;
    }
    // A copy, in the screen's format: the sprite read goes when this returns.
    SurfacePtr view = ViewOf(*read);
    return view ? SurfacePtr(SDL_ConvertSurfaceFormat(view.get(), kPixelFormat, 0)) : nullptr;
  }

  // A surface over a sprite's own pixels (no copy), or null when they do not fit its size.
  SurfacePtr ViewOf(const Sprite& sprite) {
    if (sprite.width <= 0 || sprite.height <= 0 ||
        sprite.pixels.size() !=
            static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height)) {
      Log::Error("The sprite " + sprite.name + " has " + std::to_string(sprite.pixels.size()) +
                 " pixels for " + std::to_string(sprite.width) + " x " +
                 std::to_string(sprite.height));
      return nullptr;
    }
    // Sprite pixels are R, G, B, A bytes in memory order; SDL only reads them.
    return SurfacePtr(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(sprite.pixels.data()), sprite.width, sprite.height, 32,
        sprite.width * 4, SDL_PIXELFORMAT_RGBA32));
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
        // No copy of a sprite's own pixels stays here but the textures: headless and in a
        // window's surface, the copies made at the shown size are drawn from the source (a
        // view of the pixels, or the picture read from its file) and the whole texture is
        // made only if it is drawn; through a GPU the texture is drawn and the source is
        // let go.
        if (!headless && !windowSurface) {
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
    if (!e.source) return nullptr;  // a GPU keeps no source: it draws the whole texture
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
    if (software()) picture.pixels = std::move(s);
    texts[number] = std::move(picture);
    return info;
  }

  // Kept until the frame is drawn, to be compared with the raster that replaces it.
  void ReleaseText(uint64_t number) override {
    const auto it = texts.find(number);
    if (it == texts.end()) return;
    if (software() && it->second.pixels) retiredTexts[number] = std::move(it->second);
    texts.erase(it);
  }

  const Picture* FindText(uint64_t number) const {
    if (const auto it = texts.find(number); it != texts.end()) return &it->second;
    if (const auto it = retiredTexts.find(number); it != retiredTexts.end()) return &it->second;
    return nullptr;
  }

  // The part where two text rasters of the same size differ (see PictureChange).
  std::optional<PictureSpan> TextChange(const TextureKey& before, const TextureKey& now) const {
    if (before.kind != TextureKind::Text || now.kind != TextureKind::Text) return std::nullopt;
    const Picture* a = FindText(before.number);
    const Picture* b = FindText(now.number);
    if (!a || !b || !a->pixels || !b->pixels) return std::nullopt;
    SDL_Surface* sa = a->pixels.get();
    SDL_Surface* sb = b->pixels.get();
    if (sa->w != sb->w || sa->h != sb->h || sa->format->format != sb->format->format ||
        SDL_MUSTLOCK(sa) || SDL_MUSTLOCK(sb) || sa->w <= 0 || sa->h <= 0) {
      return std::nullopt;
    }
    const auto row = [](SDL_Surface* s, int y) {
      return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                               static_cast<ptrdiff_t>(y) * s->pitch);
    };
    const size_t bytes = static_cast<size_t>(sa->w) * 4;
    int top = 0;
    while (top < sa->h && std::memcmp(row(sa, top), row(sb, top), bytes) == 0) ++top;
    if (top == sa->h) return PictureSpan{0, 0, 0, 0};
    int bottom = sa->h - 1;
    while (bottom > top && std::memcmp(row(sa, bottom), row(sb, bottom), bytes) == 0) --bottom;
    int left = sa->w, right = -1;
    for (int y = top; y <= bottom; ++y) {
      const uint32_t* ra = row(sa, y);
      const uint32_t* rb = row(sb, y);
      for (int x = 0; x < left; ++x) {
        if (ra[x] != rb[x]) {
          left = x;
          break;
        }
      }
      for (int x = sa->w - 1; x > right; --x) {
        if (ra[x] != rb[x]) {
          right = x;
          break;
        }
      }
    }
    const float w = static_cast<float>(sa->w);
    const float h = static_cast<float>(sa->h);
    return PictureSpan{static_cast<float>(left) / w, static_cast<float>(top) / h,
                       static_cast<float>(right + 1) / w, static_cast<float>(bottom + 1) / h};
  }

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

  // In a window drawn in software at another size than the screen's, SDL scales each lone
  // quad's rectangle on its own and cuts its position and its size to whole pixels apart, so
  // side by side pieces (a picture cut in parts, tiles) leave a pixel's gap between them. An
  // axis-aligned quad is moved so that both its edges land on the window pixels nearest
  // where they fall. False (and `out` unused) when no snapping applies.
  bool SnapToWindowPixels(const SDL_Vertex* q, SDL_Vertex* out) const {
    if (headless || !windowSurface) return false;
    float sx = 1, sy = 1;
    SDL_RenderGetScale(renderer, &sx, &sy);
    if ((sx == 1 && sy == 1) || sx <= 0 || sy <= 0) return false;
    const auto [minX, maxX] =
        std::minmax({q[0].position.x, q[1].position.x, q[2].position.x, q[3].position.x});
    const auto [minY, maxY] =
        std::minmax({q[0].position.y, q[1].position.y, q[2].position.y, q[3].position.y});
    for (int i = 0; i < 4; ++i) {
      const SDL_FPoint& p = q[i].position;
      if ((p.x != minX && p.x != maxX) || (p.y != minY && p.y != maxY)) return false;
    }
    // The start half a pixel in and the size a quarter of a pixel over, so that SDL's cutting
    // to whole pixels (of the start and the size, or of both edges) keeps the rounded edges
    // whatever the float rounding.
    const auto edges = [](float from, float to, float scale) {
      const float start = std::round(from * scale);
      const float size = std::round(to * scale) - start;
      return std::pair{(start + 0.5f) / scale, (start + 0.75f + size) / scale};
    };
    const auto [x0, x1] = edges(minX, maxX, sx);
    const auto [y0, y1] = edges(minY, maxY, sy);
    for (int i = 0; i < 4; ++i) {
      out[i] = q[i];
      out[i].position.x = q[i].position.x == minX ? x0 : x1;
      out[i].position.y = q[i].position.y == minY ? y0 : y1;
    }
    return true;
  }

  // One quad (six indices) on the software renderer, which copies a lone quad over a
  // rectangle as a blit but rasterizes longer vertex lists triangle by triangle, several
  // times slower.
  bool DrawQuad(const SDL_Vertex* vertices, const int* six, SDL_Texture* texture) {
    const auto [low, high] = std::minmax_element(six, six + 6);
    const int first = *low;
    int local[6];
    for (int i = 0; i < 6; ++i) local[i] = six[i] - first;
    const int count = *high - first + 1;
    SDL_Vertex snapped[4];
    if (count == 4 && SnapToWindowPixels(vertices + first, snapped)) {
      vertices = snapped - first;
    }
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
        return SDL_RenderFillRectF(renderer, &rect) == 0;
      }
    }
    return SDL_RenderGeometry(renderer, texture, vertices + first, count, local, 6) == 0;
  }

  // The command's indices from `firstIndex` on, `count` of them; headless and in a window
  // surface each quad goes to SDL on its own (see DrawQuad).
  bool DrawGeometry(const DrawList& list, const DrawCommand& cmd, SDL_Texture* texture,
                    int firstIndex, int count) {
    const auto* vertices =
        reinterpret_cast<const SDL_Vertex*>(list.vertices.data() + cmd.firstVertex);
    const int* indices = list.indices.data() + firstIndex;
    if (!software() || count % 6 != 0) {
      return SDL_RenderGeometry(renderer, texture, vertices, cmd.vertexCount, indices, count) == 0;
    }
    bool ok = true;
    for (int at = 0; at < count; at += 6) ok = DrawQuad(vertices, indices + at, texture) && ok;
    return ok;
  }
  bool DrawGeometry(const DrawList& list, const DrawCommand& cmd, SDL_Texture* texture) {
    return DrawGeometry(list, cmd, texture, cmd.firstIndex, cmd.indexCount);
  }

  // The surface SDL's software renderer draws into: the headless one, or the window's own.
  SDL_Surface* DrawnSurface() const {
    if (headless) return surface;
    return windowSurface ? SDL_GetWindowSurface(window) : nullptr;
  }

  // Writes `texture` enlarged into the output surface at `target` (output pixels), after
  // what SDL has queued so far is drawn. The surface keeps its pixels as B, G, R, A bytes,
  // the texture as R, G, B, A: the small picture is put in the surface's order first.
  void EnlargeIntoSurface(const Texture& texture, const SDL_Rect& target) {
    SDL_RenderFlush(renderer);
    SDL_Surface* out = DrawnSurface();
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
    // Clearing a full-size surface costs up to a millisecond: a list whose first command
    // covers the screen needs none, unless the window is of another shape than the screen
    // and has bars beside it, which no command covers.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (!(list.opaqueBase && (headless || HasScreenShape(w, h)))) {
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

  // Whether `piece` draws the same pixels inside a clip rectangle as it would unclipped
  // there: true of fills, of triangles (rasterized pixel by pixel) and of pictures copied
  // at their own size; false of pictures stretched (SDL works out a stretch from the part
  // left after clipping, so its pixels shift) and of enlargements (never clipped).
  bool ClipsExactly(const DrawList& list, const DrawPiece& piece, Scaling scaling) {
    const DrawCommand& cmd = list.commands[static_cast<size_t>(piece.command)];
    if (cmd.enlarge) return false;
    SDL_Texture* texture = TextureFor(cmd.texture);
    if (!texture) return true;
    if (piece.indexCount != 6) return scaling == Scaling::None;
    const int* six = list.indices.data() + piece.firstIndex;
    const auto [low, high] = std::minmax_element(six, six + 6);
    if (*high - *low != 3) return true;
    const DrawVertex* q = list.vertices.data() + cmd.firstVertex + *low;
    float x0 = q[0].position.x, x1 = x0, y0 = q[0].position.y, y1 = y0;
    float u0 = q[0].uv.x, u1 = u0, v0 = q[0].uv.y, v1 = v0;
    for (int i = 1; i < 4; ++i) {
      x0 = std::min(x0, q[i].position.x);
      x1 = std::max(x1, q[i].position.x);
      y0 = std::min(y0, q[i].position.y);
      y1 = std::max(y1, q[i].position.y);
      u0 = std::min(u0, q[i].uv.x);
      u1 = std::max(u1, q[i].uv.x);
      v0 = std::min(v0, q[i].uv.y);
      v1 = std::max(v1, q[i].uv.y);
    }
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    // SDL truncates the quad's size to whole pixels: 299.9999 is a stretch to 299.
    const auto sameSize = [](float shown, float picture) {
      const long whole = std::lround(picture);
      return std::abs(picture - static_cast<float>(whole)) < 0.01f &&
             static_cast<long>(shown) == whole;
    };
    if (scaling == Scaling::IntoWindow) {
      // Its edges are snapped to the window's pixels (SnapToWindowPixels): a copy made at
      // that size is copied pixel for pixel, and clips exactly there too.
      float sx = 1, sy = 1;
      SDL_RenderGetScale(renderer, &sx, &sy);
      const auto inWindow = [](float from, float to, float scale) {
        return std::round(to * scale) - std::round(from * scale);
      };
      return sameSize(inWindow(x0, x1, sx), (u1 - u0) * static_cast<float>(w)) &&
             sameSize(inWindow(y0, y1, sy), (v1 - v0) * static_cast<float>(h));
    }
    return sameSize(x1 - x0, (u1 - u0) * static_cast<float>(w)) &&
           sameSize(y1 - y0, (v1 - v0) * static_cast<float>(h));
  }

  // How many logical pixels make a whole number of window pixels, across and down: the
  // smallest steps at which the screen's edges land on the window's pixels. None when the
  // window is not of the screen's shape (bars beside it shift its pixels) or the steps are
  // too long to be worth drawing in part.
  struct PixelsPerStep {
    int x = 1, y = 1;
  };
  std::optional<PixelsPerStep> WindowPixelSteps() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (w <= 0 || h <= 0 || !HasScreenShape(w, h)) {
      return std::nullopt;
    }
    const PixelsPerStep step{kScreenWidth / std::gcd(w, kScreenWidth),
                             kScreenHeight / std::gcd(h, kScreenHeight)};
    constexpr int kLongestStep = 4;
    if (step.x > kLongestStep || step.y > kLongestStep) return std::nullopt;
    return step;
  }
  static int AlignDown(int v, int step) {
    return v >= 0 ? v / step * step : -((-v + step - 1) / step * step);
  }
  static int AlignUp(int v, int step) { return -AlignDown(-v, step); }

  // Draws `list` only where it differs from the list the target holds: every piece that
  // meets the changed rectangles, clipped to them, in order. False, having drawn nothing,
  // when the whole frame must be drawn: nothing drawn before, a forced frame, an output
  // whose pixels are not drawn by SDL's software renderer at the logical size or into the
  // window's surface, or a change over most of the screen.
  bool DrawChangedArea(const DrawList& list, bool forced) {
    if (forced || !drawnListValid || !(headless ? oneToOne : windowSurface)) return false;
    ChangedArea area =
        Compare(drawnList, list, [this](const TextureKey& before, const TextureKey& now) {
          return TextChange(before, now);
        });
    if (area.whole) return false;
    const Scaling scaling = headless ? Scaling::None : Scaling::IntoWindow;
    const PixelRect screen{0, 0, kScreenWidth, kScreenHeight};
    // Scaled into a window, a logical rectangle's edges land between pixels: a margin keeps
    // the window's pixels that a change touches inside it, and its edges are moved out to
    // whole window pixels, since SDL cuts a clip's position and size to whole pixels apart
    // and would leave out a row or column of it.
    const int margin = scaling == Scaling::IntoWindow ? 2 : 0;
    PixelsPerStep step{1, 1};
    if (scaling == Scaling::IntoWindow) {
      if (const auto aligned = WindowPixelSteps()) {
        step = *aligned;
      } else {
        return false;
      }
    }
    const auto widened = [&](const PixelRect& r) {
      const int x0 = AlignDown(r.x - margin, step.x), y0 = AlignDown(r.y - margin, step.y);
      const int x1 = AlignUp(r.x + r.w + margin, step.x);
      const int y1 = AlignUp(r.y + r.h + margin, step.y);
      return Overlap({x0, y0, x1 - x0, y1 - y0}, screen).value_or(PixelRect{});
    };
    std::vector<PixelRect> rects;
    for (const PixelRect& r : area.rects) AddToArea(rects, widened(r), kMostChangedRects);
    const std::vector<DrawPiece> pieces = PiecesOf(list);
    // A piece that meets the area but would not draw the same pixels clipped to it brings
    // its whole self in; the area may then meet further pieces.
    for (bool grown = true; grown;) {
      grown = false;
      for (const DrawPiece& piece : pieces) {
        const DrawCommand& cmd = list.commands[static_cast<size_t>(piece.command)];
        const PixelRect bounds = widened(piece.bounds);
        bool meets = false, inside = false;
        for (const PixelRect& r : rects) {
          if (const auto common = Overlap(bounds, r)) {
            meets = true;
            inside = inside || *common == bounds;
          }
        }
        if (!meets || inside) continue;
        if (scaling == Scaling::IntoWindow && (cmd.space == DrawSpace::Output || cmd.enlarge)) {
          return false;  // drawn in the window's own pixels: no logical clip fits it exactly
        }
        if (ClipsExactly(list, piece, scaling)) continue;
        AddToArea(rects, bounds, kMostChangedRects);
        grown = true;
      }
      int64_t total = 0;
      for (const PixelRect& r : rects) total += static_cast<int64_t>(r.w) * r.h;
      if (total * 4 > static_cast<int64_t>(kScreenWidth) * kScreenHeight * 3) return false;
    }

    for (const PixelRect& r : rects) {
      const SDL_Rect part = ToSdl(r);
      SDL_RenderSetClipRect(renderer, &part);
      if (!list.opaqueBase) {
        // SDL_RenderClear would clear outside the clip too.
        SetClearColour();
        SDL_RenderFillRect(renderer, &part);
      }
      int current = -1;    // the command whose state is set
      bool shows = false;  // whether its clip meets this rectangle
      for (const DrawPiece& piece : pieces) {
        if (!Overlap(piece.bounds, r)) continue;
        const DrawCommand& cmd = list.commands[static_cast<size_t>(piece.command)];
        if (cmd.enlarge) {
          // Wholly inside the area (an enlargement never clips exactly).
          if (cmd.texture.live) EnlargeIntoSurface(*cmd.texture.live, ToSdl(cmd.target));
          current = -1;
          continue;
        }
        SDL_Texture* texture = TextureFor(cmd.texture);
        if (piece.command != current) {
          current = piece.command;
          const std::optional<PixelRect> clip = cmd.clipped ? Overlap(r, cmd.clip) : r;
          shows = clip.has_value();
          if (!shows) continue;
          const SDL_Rect sdlClip = ToSdl(*clip);
          SDL_RenderSetClipRect(renderer, &sdlClip);
          if (texture) {
            SDL_SetTextureBlendMode(texture, ToSdl(cmd.blend));
          } else {
            SDL_SetRenderDrawBlendMode(renderer, ToSdl(cmd.blend));
          }
        }
        if (!shows) continue;
        if (!DrawGeometry(list, cmd, texture, piece.firstIndex, piece.indexCount) &&
            !geometryErrorReported) {
          geometryErrorReported = true;
          Log::Error(std::string("A vertex list could not be drawn: ") + SDL_GetError());
        }
      }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderFlush(renderer);
    ++stats.framesDrawnInPart;
    if (scaling == Scaling::IntoWindow) {
      int w = 0, h = 0;
      SDL_GetRendererOutputSize(renderer, &w, &h);
      const float scale =
          std::min(static_cast<float>(w) / kScreenWidth, static_cast<float>(h) / kScreenHeight);
      const float left = (static_cast<float>(w) - kScreenWidth * scale) / 2;
      const float top = (static_cast<float>(h) - kScreenHeight * scale) / 2;
      for (const PixelRect& r : rects) {
        // A pixel to spare on each side for SDL's own rounding of the letterbox.
        const int x0 = std::max(0, static_cast<int>(std::floor(left + r.x * scale)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(top + r.y * scale)) - 1);
        const int x1 = std::min(w, static_cast<int>(std::ceil(left + (r.x + r.w) * scale)) + 1);
        const int y1 = std::min(h, static_cast<int>(std::ceil(top + (r.y + r.h) * scale)) + 1);
        if (x1 > x0 && y1 > y0) changedInWindow.push_back({x0, y0, x1 - x0, y1 - y0});
      }
    }
    return true;
  }

  void Frame(Engine& engine, const Overlay& overlay) {
    ++frame;
    OutputSize output;
    SDL_GetRendererOutputSize(renderer, &output.width, &output.height);
    const bool changed = drawList->Build(engine, overlay, *this, output);
    stats.meshBuilds = drawList->meshBuilds();
    drawn = force || changed;
    // Released rasters are kept until the frame is drawn.
    struct ForgetRetired {
      std::unordered_map<uint64_t, Picture>& retired;
      ~ForgetRetired() { retired.clear(); }
    } forgetRetired{retiredTexts};
    const bool forced = force;
    force = false;
    if (drawn) {
      const DrawList& list = drawList->list();
      if (!DrawChangedArea(list, forced)) {
        Replay(list);
        presentWhole = true;
      }
      drawnList = list;
      drawnListValid = true;
      presentPending = true;
      ++stats.framesDrawn;
    } else {
      ++stats.framesSkipped;
    }
    // Last, once the list drawn before (which the changed area is found against) has given
    // way to this one: what only the earlier list showed can go.
    Evict(drawList->list());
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
    // Drawn into the window's surface, the picture stays there between frames: the
    // screenshot is what the window shows, drawn in parts or not.
    if (windowSurface && drawnListValid) {
      if (SDL_Surface* shown = SDL_GetWindowSurface(window)) return SavePng(shown, path);
    }
    // The window's back buffer holds nothing reliable after a present: draw the frame again.
    Replay(drawList->list());
    presentWhole = true;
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

namespace {
// Zeroed memory for a frame's pixels, in huge pages where the system gives them: touching
// 8 MB a small page at a time costs a fault per 4 kB, about as long as the first frame's
// drawing.
std::unique_ptr<void, SdlRenderer::Backend::FreePixels> FramePixels(size_t bytes) {
  constexpr size_t kHugePage = 2 * 1024 * 1024;
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* pixels = std::aligned_alloc(kHugePage, rounded);
  if (!pixels) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(pixels, rounded, MADV_HUGEPAGE);  // only a hint: small pages do as well
#endif
  std::memset(pixels, 0, rounded);
  return std::unique_ptr<void, SdlRenderer::Backend::FreePixels>(pixels);
}
}  // namespace

std::optional<std::string> SoftwareWithoutTryingTheGpu(std::string_view forced,
                                                       const std::filesystem::path& dri) {
  if (forced == "software") return "KESTREL_RENDER_PATH=software";
  if (forced == "gpu") return std::nullopt;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return std::nullopt;
  }
  return "no GPU: " + dri.string() + " has no render node";
}

std::unique_ptr<SdlRenderer> SdlRenderer::CreateHeadless(const RendererSettings& settings) {
  auto b = std::make_unique<Backend>(settings, true);
  const int width = std::clamp(settings.headlessWidth, 9, kScreenWidth);
  const int height = width * kScreenHeight / kScreenWidth;
  b->surfacePixels = FramePixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (b->surfacePixels) {
    b->surface = SDL_CreateRGBSurfaceWithFormatFrom(b->surfacePixels.get(), width, height, 32,
                                                    width * 4, kPixelFormat);
  }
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
  // Drawn by the processor, our own path into the window's surface costs a fraction of a
  // software OpenGL's. Its window is made without OpenGL, and its surface is the system's
  // own (shared memory on X11) rather than an OpenGL texture.
  const auto forSoftware = [] {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  };
  const char* forced = SDL_getenv("KESTREL_RENDER_PATH");
  const std::optional<std::string> noGpu =
      SoftwareWithoutTryingTheGpu(forced ? forced : "", "/dev/dri");
  if (noGpu) forSoftware();
  b->window = openWindow();
  if (!b->window) {
    Log::Error(std::string("No window can be opened: ") + SDL_GetError());
    return nullptr;
  }
  if (!noGpu) {
    b->renderer =
        SDL_CreateRenderer(b->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  }
  const RenderPath path =
      noGpu ? RenderPath{RenderPath::Kind::WindowSurface,
                         "software, into the window's surface at its own size (" + *noGpu + ")"}
            : ChooseRenderPath(b->renderer);
  if (path.kind == RenderPath::Kind::WindowSurface && !noGpu) {
    // Made again without OpenGL.
    if (b->renderer) SDL_DestroyRenderer(b->renderer);
    b->renderer = nullptr;
    SDL_DestroyWindow(b->window);
    forSoftware();
    b->window = openWindow();
    if (!b->window) {
      Log::Error(std::string("No window can be opened: ") + SDL_GetError());
      return nullptr;
    }
  }
  if (path.kind == RenderPath::Kind::WindowSurface) {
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

void SdlRenderer::RedrawWhole() {
  sdl_->Replay(sdl_->drawList->list());
  sdl_->presentWhole = true;
  sdl_->presentPending = true;
}

bool SdlRenderer::Present() {
  if (sdl_->headless || !sdl_->presentPending) return false;
  std::vector<SDL_Rect>& changed = sdl_->changedInWindow;
  if (sdl_->windowSurface && !sdl_->presentWhole) {
    if (!changed.empty()) {
      SDL_UpdateWindowSurfaceRects(sdl_->window, changed.data(), static_cast<int>(changed.size()));
    }
  } else {
    SDL_RenderPresent(sdl_->renderer);
  }
  changed.clear();
  sdl_->presentWhole = false;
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
  const SDL_Surface* s = sdl_->DrawnSurface();
  return s ? s->w : 0;
}

int SdlRenderer::surfaceHeight() const {
  const SDL_Surface* s = sdl_->DrawnSurface();
  return s ? s->h : 0;
}

bool SdlRenderer::ReadFrame(std::vector<uint32_t>& rgba) const {
  SDL_Surface* s = sdl_->DrawnSurface();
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
