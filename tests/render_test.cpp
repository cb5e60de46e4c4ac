// The renderer, headless: a small scene drawn on the offscreen surface and checked pixel by
// pixel (opacity, clipping, nine-slicing, text, the overlay), the faults it survives
// (missing font and sprite files), screenshots, and the caches that keep an unchanged
// frame from being drawn again.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app_harness.h"
#include "engine_fixture.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/core/Dump.h"
#include "platform/core/Log.h"
#include "platform/services/PngFiles.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Mesh.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Upscale.h"
#include "scoped_env.h"

namespace kestrel::platform::engine_test {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

Rgb Unpack(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

constexpr Rgb kBackground{0, 0, 0};

// Places `o` by its top-left corner inside its parent, in screen terms (y down).
GameObject& Box(GameObject& o, float x, float y, float w, float h) {
  RectTransform& t = o.EditRect();
  t.anchorMin = t.anchorMax = {0, 1};
  t.pivot = {0, 1};
  t.anchoredPosition = {x, -y};
  t.sizeDelta = {w, h};
  return o;
}

// A white square sprite whose corners are cut round, nine-sliced so that they keep their
// size: the pixels outside a circle of `radius` about each corner's centre are clear.
Sprite RoundedSprite(int size, int radius) {
  Sprite s;
  s.name = "rounded";
  s.width = s.height = size;
  s.border = {radius, radius, radius, radius};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float cx = x < radius ? radius : x >= size - radius ? size - radius : x + 0.5f;
      const float cy = y < radius ? radius : y >= size - radius ? size - radius : y + 0.5f;
      const bool inside = std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= radius;
      s.pixels.push_back(inside ? 0xFFFFFFFFu : 0x00FFFFFFu);
    }
  }
  return s;
}

// Counts the times it is handed a vertex list, and paints the list green.
class CountingModifier : public ComponentOf<CountingModifier, MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "CountingModifier";
  int calls = 0;
  size_t vertices = 0;
  Rect localRect;
  void ModifyMesh(Mesh& mesh, const Rect& rect) override {
    ++calls;
    vertices = mesh.vertices.size();
    localRect = rect;
    for (UIVertex& v : mesh.vertices) {
      v.r = 0;
      v.g = 255;
      v.b = 0;
    }
  }
};

// Leaves the list as it is: with a modifier present the renderer draws the vertex list
// itself instead of the sprite copied at its shown size.
class PassThroughModifier : public ComponentOf<PassThroughModifier, MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "PassThroughModifier";
  void ModifyMesh(Mesh&, const Rect&) override {}
};

class OverlayWriter : public ComponentOf<OverlayWriter> {
 public:
  static constexpr std::string_view kTypeName = "OverlayWriter";
  void OnGUI(Overlay& overlay) override {
    overlay.Label({0, 0, 500, 100}, "FPS 60", {.fontSize = 60, .color = Color::White()});
  }
};

class RenderTest : public EngineFixture {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-render-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    settings.assetsDir = dir / "assets";
    screen = &Object("Screen");
    RectTransform& t = screen->EditRect();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    screen->AddComponent<Canvas>();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs frames with the renderer made from `settings` on the first call.
  void Draw(int frames = 1) {
    if (!renderer) {
      renderer = SdlRenderer::CreateHeadless(settings);
      ASSERT_NE(renderer, nullptr);
      engine->SetRenderer(renderer.get());
    }
    StepFrames(frames);
  }

  Image& Paint(GameObject& o, Color colour) {
    auto& image = o.AddComponent<Image>();
    image.SetColor(colour);
    return image;
  }
  GameObject& Square(const std::string& name, GameObject* parent, float x, float y, float w,
                     float h) {
    return Box(Object(name, parent ? parent : screen), x, y, w, h);
  }

  Rgb At(int x, int y) const { return Unpack(renderer->PixelAt(x, y)); }
  // Pixels inside and outside a screen rectangle that are not the background.
  std::pair<int, int> LitPixels(int x0, int y0, int w, int h) const {
    int inside = 0, outside = 0;
    for (int y = 0; y < 1920; ++y) {
      for (int x = 0; x < 1080; ++x) {
        if (Near(At(x, y), kBackground, 0)) continue;
        const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        (in ? inside : outside)++;
      }
    }
    return {inside, outside};
  }
  size_t ErrorsMentioning(const ScopedLogCapture& log,
                          const std::vector<std::string>& words) const {
    size_t n = 0;
    for (const LogLine& line : log.sink().Lines()) {
      bool all = line.level == LogLevel::Error;
      for (const std::string& w : words) all = all && line.text.find(w) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }

  fs::path dir;
  RendererSettings settings;
  std::unique_ptr<SdlRenderer> renderer;
  GameObject* screen = nullptr;
};

TEST_F(RenderTest, OpacityClippingAndNineSlicingShowInThePixels) {
  Paint(Square("Red", nullptr, 100, 100, 400, 400), Color::FromBytes(255, 0, 0));

  GameObject& faded = Square("Faded", nullptr, 300, 100, 400, 400);
  faded.AddComponent<CanvasGroup>().alpha = 0.5f;
  Paint(Square("Blue", &faded, 0, 0, 400, 400), Color::FromBytes(0, 0, 255));

  GameObject& mask = Square("Mask", nullptr, 100, 700, 300, 300);
  mask.AddComponent<RectMask>();
  Paint(Square("Wide", &mask, 100, 100, 400, 100), Color::FromBytes(0, 255, 0));

  assets.AddSprite(RoundedSprite(16, 6));
  Paint(Square("Card", nullptr, 100, 1200, 300, 120), Color::FromBytes(255, 200, 0))
      .SetSprite(assets.GetSprite("rounded"));
  GameObject& meshCard = Square("Mesh card", nullptr, 600, 1200, 300, 120);
  Paint(meshCard, Color::FromBytes(255, 200, 0)).SetSprite(assets.GetSprite("rounded"));
  meshCard.AddComponent<PassThroughModifier>();
  Draw();

  struct Case {
    const char* what;
    int x, y;
    Rgb expected;
    int tolerance;
  };
  const Case cases[] = {
      {"the opaque image shows its colour", 150, 150, {255, 0, 0}, 0},
      {"the half-opaque group blends blue over the red image", 400, 300, {127, 0, 128}, 2},
      {"the half-opaque group blends blue over the background", 600, 300, {0, 0, 128}, 2},
      {"the child shows inside its mask", 350, 850, {0, 255, 0}, 0},
      {"the child is clipped where it sticks out of its mask", 450, 850, kBackground, 0},
      {"nothing is drawn past the image's right edge", 750, 300, kBackground, 0},
  };
  // The same rounded card, copied at its shown size (left) and drawn from its vertex list
  // (right, 500 pixels further).
  const Case cardCases[] = {
      {"the stretched card's top-left corner pixel stays clear", 100, 1200, kBackground, 0},
      {"the stretched card's bottom-right corner pixel stays clear", 399, 1319, kBackground, 0},
      {"the rounding keeps its pixel size (not stretched with the card)", 101, 1201, kBackground,
       0},
      {"just past the rounding the card is solid", 108, 1208, {255, 200, 0}, 0},
      {"the card's middle shows the sprite tinted by the colour", 250, 1260, {255, 200, 0}, 0},
      {"the card's right edge is solid", 398, 1260, {255, 200, 0}, 0},
  };
  for (const Case& c : cases) {
    const Rgb seen = At(c.x, c.y);
    EXPECT_TRUE(Near(seen, c.expected, c.tolerance))
        << c.what << ": at (" << c.x << ", " << c.y << ") saw " << Describe(seen) << ", expected "
        << Describe(c.expected);
  }
  for (const int offset : {0, 500}) {
    for (const Case& c : cardCases) {
      const Rgb seen = At(c.x + offset, c.y);
      EXPECT_TRUE(Near(seen, c.expected, c.tolerance))
          << c.what << ": at (" << c.x + offset << ", " << c.y << ") saw " << Describe(seen)
          << ", expected " << Describe(c.expected);
    }
  }
}

TEST_F(RenderTest, TextDrawsInsideItsRectOnlyAndIsRasterizedOncePerChange) {
  Text& text = Square("Label", nullptr, 100, 500, 600, 100).AddComponent<Text>();
  text.SetText("Kestrel 123");
  text.fontSize = 48;
  Draw(3);
  const auto [inside, outside] = LitPixels(100, 500, 600, 100);
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(renderer->stats().textRasterizations, 1u);

  text.SetText("Kestrel 456");
  Draw(3);
  EXPECT_EQ(renderer->stats().textRasterizations, 2u);
  text.SetColor(Color::FromBytes(240, 122, 50));  // a tint, not a new rasterization
  Draw();
  EXPECT_EQ(renderer->stats().textRasterizations, 2u);
}

TEST_F(RenderTest, OverlayLabelsAreDrawnAboveTheInterface) {
  Paint(Square("Backdrop", nullptr, 0, 0, 1080, 1920), Color::FromBytes(255, 0, 0));
  screen->AddComponent<OverlayWriter>();
  Draw();
  int white = 0, whiteOutside = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 800; ++x) {
      if (At(x, y).g < 128) continue;  // the red backdrop has no green; the white label does
      (x < 500 && y < 100 ? white : whiteOutside)++;
    }
  }
  EXPECT_GT(white, 200);
  EXPECT_EQ(whiteOutside, 0);
}

TEST_F(RenderTest, AMissingSpriteFileIsLoggedOnceAndTheImageDrawsItsColour) {
  ScopedLogCapture log;
  Image& image = Paint(Square("Icon", nullptr, 100, 100, 200, 200), Color::FromBytes(0, 0, 255));
  image.SetSprite(assets.GetSprite("pop_icon"));
  Draw(3);
  const std::string file = (settings.assetsDir / "sprites" / "pop_icon.png").string();
  EXPECT_EQ(ErrorsMentioning(log, {file, "the sprite pop_icon"}), 1u);
  EXPECT_TRUE(Near(At(200, 200), {0, 0, 255}, 0)) << Describe(At(200, 200));
}

TEST_F(RenderTest, AMissingFontIsLoggedOnceAndTextIsNotDrawn) {
  ScopedLogCapture log;
  settings.fontPath = dir / "NoSuchFont.ttf";
  Text& title = Square("Title", nullptr, 100, 100, 600, 100).AddComponent<Text>();
  title.SetText("Kestrel");
  Text& heading = Square("Heading", nullptr, 100, 300, 600, 100).AddComponent<Text>();
  heading.SetText("Level 1");
  heading.bold = true;
  Paint(Square("Still drawn", nullptr, 100, 600, 100, 100), Color::FromBytes(0, 255, 0));
  Draw(3);
  EXPECT_EQ(ErrorsMentioning(log, {settings.fontPath.string(), "fontPath"}), 1u);
  EXPECT_EQ(LitPixels(100, 600, 100, 100).second, 0);  // nothing but the image is lit
  EXPECT_TRUE(Near(At(150, 650), {0, 255, 0}, 0));
}

TEST_F(RenderTest, AScreenshotIsAPngOfTheWholeLogicalScreen) {
  Paint(Square("Red", nullptr, 0, 0, 540, 960), Color::FromBytes(255, 0, 0));
  Draw();
  const fs::path file = dir / "shots" / "frame.png";
  ASSERT_TRUE(renderer->Screenshot(file));
  SDL_Surface* decoded = IMG_Load(file.c_str());
  ASSERT_NE(decoded, nullptr) << IMG_GetError();
  EXPECT_EQ(decoded->w, 1080);
  EXPECT_EQ(decoded->h, 1920);
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  ASSERT_NE(argb, nullptr);
  const auto* pixels = static_cast<const uint32_t*>(argb->pixels);
  const int stride = argb->pitch / 4;
  EXPECT_TRUE(Near(Unpack(pixels[10 * stride + 10]), {255, 0, 0}, 0));
  EXPECT_TRUE(Near(Unpack(pixels[1000 * stride + 600]), kBackground, 0));
  SDL_FreeSurface(argb);
  SDL_FreeSurface(decoded);
}

TEST_F(RenderTest, AnUnchangedFrameIsSkippedAndAChangedOneDrawn) {
  Image& image = Paint(Square("Tile", nullptr, 100, 100, 200, 200), Color::FromBytes(255, 0, 0));
  Draw();
  EXPECT_TRUE(renderer->lastFrameDrawn());
  Draw();
  EXPECT_FALSE(renderer->lastFrameDrawn());
  EXPECT_TRUE(Near(At(150, 150), {255, 0, 0}, 0)) << "a skipped frame keeps the last picture";

  image.SetColor(Color::FromBytes(0, 0, 255));
  Draw();
  EXPECT_TRUE(renderer->lastFrameDrawn());
  EXPECT_TRUE(Near(At(150, 150), {0, 0, 255}, 0));

  image.gameObject().EditRect().anchoredPosition = {500, -100};
  Draw();
  EXPECT_TRUE(renderer->lastFrameDrawn());
  EXPECT_TRUE(Near(At(150, 150), kBackground, 0));
  EXPECT_TRUE(Near(At(550, 150), {0, 0, 255}, 0));

  Draw(2);
  EXPECT_FALSE(renderer->lastFrameDrawn());
  renderer->Invalidate();
  Draw();
  EXPECT_TRUE(renderer->lastFrameDrawn());
  EXPECT_EQ(renderer->stats().framesDrawn, 4u);
  EXPECT_EQ(renderer->stats().framesSkipped, 3u);
}

// The dump's node of the child of `parent` called `name`.
nlohmann::json ChildNode(const GameObject& parent, const std::string& name) {
  const nlohmann::json dump = DumpObject(parent, kLogicalScreen.y);
  for (const auto& child : dump["children"]) {
    if (child["name"] == name) return child;
  }
  return nullptr;
}

TEST_F(RenderTest, ADumpSaysWhereEachObjectIsAndWhetherThePictureOfThisFrameShowsIt) {
  Paint(Square("Tile", nullptr, 100, 40, 200, 300), Color::FromBytes(255, 0, 0));
  Paint(Square("Beyond", nullptr, 1200, 40, 100, 100), Color::FromBytes(0, 255, 0));
  Square("Empty", nullptr, 0, 0, 50, 50);  // no graphic of its own
  Draw();
  const nlohmann::json tile = ChildNode(*screen, "Tile");
  EXPECT_EQ(tile["rect"],
            nlohmann::json::parse(R"({"x": 100, "y": 40, "width": 200, "height": 300})"))
      << "from the top-left of the screen";
  EXPECT_EQ(tile["drawn"], true);
  EXPECT_EQ(ChildNode(*screen, "Beyond")["drawn"], false) << "off the screen";
  EXPECT_EQ(ChildNode(*screen, "Empty")["drawn"], false);

  Draw();
  ASSERT_FALSE(renderer->lastFrameDrawn());
  EXPECT_EQ(ChildNode(*screen, "Tile")["drawn"], true) << "a skipped frame still shows it";

  engine->SetRenderer(nullptr);
  StepFrames(1);
  EXPECT_EQ(ChildNode(*screen, "Tile")["drawn"], false) << "no picture of this frame";
  renderer->Render(*engine, engine->overlay());
  EXPECT_EQ(ChildNode(*screen, "Tile")["drawn"], true)
      << "a picture made after the frame (a headless screenshot) shows it";

  engine->SetRenderer(renderer.get());
  Paint(Square("Cover", nullptr, 0, 0, 1080, 1920), Color::FromBytes(0, 0, 255));
  Draw();
  EXPECT_EQ(ChildNode(*screen, "Cover")["drawn"], true);
  EXPECT_EQ(ChildNode(*screen, "Tile")["drawn"], false) << "hidden under an opaque cover";
}

TEST_F(RenderTest, AMeshModifierSeesTheVertexListOncePerRebuild) {
  GameObject& tile = Square("Tile", nullptr, 100, 100, 200, 100);
  Image& image = Paint(tile, Color::FromBytes(255, 0, 0));
  auto& modifier = tile.AddComponent<CountingModifier>();
  Draw(5);
  EXPECT_EQ(modifier.calls, 1);
  EXPECT_EQ(modifier.vertices, 4u);
  // Local space: relative to the pivot (here the top-left corner), y up.
  EXPECT_EQ(modifier.localRect.x, 0);
  EXPECT_EQ(modifier.localRect.y, -100);
  EXPECT_EQ(modifier.localRect.width, 200);
  EXPECT_EQ(modifier.localRect.height, 100);
  EXPECT_TRUE(Near(At(150, 150), {0, 255, 0}, 0)) << "the modified list is the one drawn";

  image.SetColor(Color::FromBytes(0, 0, 255));
  Draw(5);
  EXPECT_EQ(modifier.calls, 2) << "a change of colour rebuilds the list once";

  tile.EditRect().anchoredPosition = {300, -300};
  Draw(5);
  EXPECT_EQ(modifier.calls, 2) << "moving the rect places the same list elsewhere";
  EXPECT_TRUE(Near(At(350, 350), {0, 255, 0}, 0));

  tile.EditRect().sizeDelta = {300, 100};
  Draw(5);
  EXPECT_EQ(modifier.calls, 3) << "a new size rebuilds the list once";
}

}  // namespace
}  // namespace kestrel::platform::engine_test

namespace kestrel::platform::engine_test {
namespace {

// A live texture over the whole screen, black on its left half and white on its right, as
// an FX paints at a quarter of the screen's resolution.
std::shared_ptr<Texture> HalfWhiteTexture(int width, int height) {
  auto texture = std::make_shared<Texture>();
  texture->name = "halves";
  texture->width = width;
  texture->height = height;
  texture->opaque = true;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      texture->pixels.push_back(x < width / 2 ? 0xFF000000u : 0xFFFFFFFFu);
  }
  return texture;
}

TEST_F(RenderTest, ALiveTextureShownAtFourTimesItsSizeIsSmoothedAndRedrawnOnlyWhenItChanges) {
  auto texture = HalfWhiteTexture(270, 480);
  int redraws = 0;
  texture->redraw = [&] { ++redraws; };
  GameObject& fx = Square("FX", nullptr, 0, 0, 1080, 1920);
  fx.AddComponent<RawImage>().SetTexture(texture);
  Draw();
  // Source column 134 is the last black one: its four screen columns 536..539 and the
  // first white column's 540..543 blend across the edge in eighths, as bilinear does.
  const int expected[] = {0, 0, 32, 96, 159, 223, 255, 255};
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(Near(At(536 + i, 960), {expected[i], expected[i], expected[i]}, 1))
        << "column " << 536 + i << ": " << Describe(At(536 + i, 960));
  }
  EXPECT_GE(redraws, 1);

  // Painted again: the screen follows at once.
  for (uint32_t& p : texture->pixels) p = 0xFF0000FFu;  // red, as bytes R, G, B, A
  ++texture->version;
  Draw();
  EXPECT_TRUE(Near(At(540, 960), {255, 0, 0}, 0)) << Describe(At(540, 960));
}

// An FX's pictures go when the FX does: the renderer keeps neither a live texture nor a
// sprite whose owner has let go of it, and a sprite of the app's own pixels is drawn from
// them as they are.
TEST_F(RenderTest, PicturesWhoseOwnersHaveGoneAreLetGo) {
  auto sprite = std::make_shared<Sprite>();
  sprite->name = "stripe";
  sprite->width = 4;
  sprite->height = 2;
  sprite->pixels.assign(8, 0xFF00FF00u);  // green, as bytes R, G, B, A
  std::weak_ptr<const Texture> texture = [&] {
    // Not a whole fraction of the screen, so that it goes through the renderer's textures.
    auto live = HalfWhiteTexture(300, 500);
    GameObject& fx = Square("FX", nullptr, 0, 0, 1080, 1920);
    fx.AddComponent<RawImage>().SetTexture(live);
    GameObject& bar = Square("Bar", &fx, 0, 0, 400, 200);
    bar.AddComponent<Image>().SetSprite(sprite);
    return live;
  }();
  std::weak_ptr<const Sprite> drawnSprite = sprite;
  sprite.reset();
  Draw();
  EXPECT_TRUE(Near(At(200, 100), {0, 255, 0}, 0)) << Describe(At(200, 100));
  ASSERT_FALSE(texture.expired());

  engine->Destroy(*engine->FindPath("Screen/FX"));
  Draw(2);
  EXPECT_TRUE(texture.expired()) << "the live texture is still held";
  EXPECT_TRUE(drawnSprite.expired()) << "the sprite is still held";
}

// In a 540 x 960 window drawn in software, each picture is scaled to half its size. Two
// pictures side by side whose edges fall between window pixels must still meet, with no
// column of the background left between them (SDL alone cuts each one's position and size
// to whole pixels apart, and a picture cut in pieces showed its seams).
TEST_F(RenderTest, PicturesSideBySideMeetInAWindowOfHalfTheSize) {
  const testing::ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
  const testing::ScopedEnv path("KESTREL_RENDER_PATH", "software");
  Sprite white;
  white.name = "white";
  white.width = white.height = 8;
  white.pixels.assign(64, 0xFFFFFFFFu);
  assets.AddSprite(white);
  // 101 + 147 = 248: at half size the first ends at 124 and the second starts there.
  Square("Left", nullptr, 101, 500, 147, 200)
      .AddComponent<Image>()
      .SetSprite(assets.GetSprite("white"));
  Square("Right", nullptr, 248, 500, 147, 200)
      .AddComponent<Image>()
      .SetSprite(assets.GetSprite("white"));
  renderer = SdlRenderer::CreateWindowed(settings);
  if (!renderer) GTEST_SKIP() << "SDL's offscreen video driver cannot open a window here";
  ASSERT_TRUE(renderer->windowed());
  engine->SetRenderer(renderer.get());
  StepFrames(2);
  const fs::path shot = dir / "window.png";
  ASSERT_TRUE(renderer->Screenshot(shot));
  const Result<Sprite> read = ReadPng(shot, "window");
  ASSERT_TRUE(read.ok()) << read.problem();
  ASSERT_EQ(read->width, 540);
  const int row = 300;  // the middle of both pictures: 500..700 at half size
  std::vector<int> dark;
  for (int x = 52; x < 196; ++x) {
    const uint32_t p = read->pixels[static_cast<size_t>(row) * 540 + static_cast<size_t>(x)];
    if ((p & 0xFF) < 200) dark.push_back(x);  // bytes R, G, B, A: red is the low byte
  }
  EXPECT_TRUE(dark.empty()) << dark.size() << " columns of background between them, the first "
                            << (dark.empty() ? -1 : dark.front());
}

// Without a GPU device the window is drawn in software without first loading OpenGL to
// find it a software one; asked for by name, either path is taken whatever the devices.
TEST(RenderPathTest, AWindowIsDrawnInSoftwareWithoutTryingTheGpuWhenThereIsNone) {
  const fs::path dri = fs::temp_directory_path() / ("kestrel-dri-" + std::to_string(::getpid()));
  fs::remove_all(dri);
  EXPECT_EQ(SoftwareWithoutTryingTheGpu("", dri), "no GPU: " + dri.string() + " has no render node")
      << "no such folder";
  fs::create_directories(dri);
  std::ofstream(dri / "card0").put('\0');
  EXPECT_TRUE(SoftwareWithoutTryingTheGpu("", dri).has_value()) << "a display controller alone";
  EXPECT_EQ(SoftwareWithoutTryingTheGpu("gpu", dri), std::nullopt);
  std::ofstream(dri / "renderD128").put('\0');
  EXPECT_EQ(SoftwareWithoutTryingTheGpu("", dri), std::nullopt) << "a render node";
  EXPECT_EQ(SoftwareWithoutTryingTheGpu("software", dri), "KESTREL_RENDER_PATH=software");
  fs::remove_all(dri);
}

TEST(UpscalerTest, EnlargesByWholeFactorsLikeBilinearAndRefusesOthers) {
  // A 5 x 3 picture of assorted colours, enlarged and compared with the exact bilinear mix.
  std::vector<uint32_t> source;
  for (uint32_t i = 0; i < 15; ++i)
    source.push_back(0xFF000000u | (i * 97u % 256u) << 16 | (i * 53u % 256u) << 8 |
                     (i * 211u % 256u));
  auto channel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, 4);
    y = std::clamp(y, 0, 2);
    return static_cast<double>(source[static_cast<size_t>(y * 5 + x)] >> (8 * c) & 0xFFu);
  };
  struct Case {
    int factor;
    double tolerance;  // factors whose pixel centres fall off sixteenths are rounded to them
  };
  for (const Case& c : {Case{2, 1.0}, Case{4, 1.0}, Case{8, 1.0}, Case{3, 6.0}}) {
    SCOPED_TRACE("factor " + std::to_string(c.factor));
    const int w = 5 * c.factor, h = 3 * c.factor;
    std::vector<uint32_t> out(static_cast<size_t>(w * h));
    Upscaler upscaler;
    ASSERT_TRUE(upscaler.Enlarge(source.data(), 5, 3, c.factor, out.data(), w * 4));
    double worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double sx = (x + 0.5) / c.factor - 0.5, sy = (y + 0.5) / c.factor - 0.5;
        const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
        const double fx = sx - x0, fy = sy - y0;
        for (int ch = 0; ch < 4; ++ch) {
          const double exact =
              (channel(x0, y0, ch) * (1 - fx) + channel(x0 + 1, y0, ch) * fx) * (1 - fy) +
              (channel(x0, y0 + 1, ch) * (1 - fx) + channel(x0 + 1, y0 + 1, ch) * fx) * fy;
          const double got = out[static_cast<size_t>(y * w + x)] >> (8 * ch) & 0xFFu;
          worst = std::max(worst, std::abs(got - exact));
        }
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
  std::vector<uint32_t> out(100, 0x12345678u);
  Upscaler upscaler;
  EXPECT_FALSE(upscaler.Enlarge(source.data(), 5, 3, 0, out.data(), 40));
  EXPECT_FALSE(upscaler.Enlarge(source.data(), 5, 3, Upscaler::kLargestFactor + 1, out.data(), 40));
  EXPECT_FALSE(upscaler.Enlarge(source.data(), 0, 3, 2, out.data(), 40));
  EXPECT_EQ(out[0], 0x12345678u);  // nothing written
}

}  // namespace
}  // namespace kestrel::platform::engine_test

namespace kestrel::testing {
namespace {

// Where the frames are drawn: the headless surface, or a 540 x 960 window drawn in software
// (on SDL's offscreen driver), where each picture is scaled to half its size.
struct ChangedAreaTarget {
  const char* name;
  bool windowed;
};
constexpr ChangedAreaTarget kChangedAreaTargets[] = {{"Headless", false}, {"HalfSizeWindow", true}};

class ChangedAreaRenderTest : public ::testing::TestWithParam<ChangedAreaTarget> {};

// The real app drawn frame by frame where each frame changed, as the app draws it, and the
// frames compared with the same lists drawn whole. The pictures must be the same to the byte on
// each frame compared, through typing, the caret blinking, a toast fading in and out, a scroll and
// a change of theme; and most typed frames must have been drawn in part, or nothing was tested.
TEST_P(ChangedAreaRenderTest, DrawingOnlyWhatChangedGivesThePicturesOfWholeRedraws) {
  const testing::ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
  const testing::ScopedEnv renderPath("KESTREL_RENDER_PATH", "software");
  AppHarness app;
  platform::RendererSettings look;
  look.fontPath = app.host->data().settings.fontPath;
  look.assetsDir = KESTREL_SOURCE_ASSETS;
  look.windowWidth = 540;
  look.windowHeight = 960;
  const auto renderer = GetParam().windowed ? platform::SdlRenderer::CreateWindowed(look)
                                            : platform::SdlRenderer::CreateHeadless(look);
  if (!renderer && GetParam().windowed)
    GTEST_SKIP() << "SDL's offscreen video driver cannot open a window here";
  ASSERT_NE(renderer, nullptr);
  platform::Engine& engine = app.engine();

  std::vector<uint32_t> expected, got;
  // Draws the frame just run where it changed and, when asked, compares the picture with
  // the same list drawn whole. (Building the list again, or in a second renderer, could
  // give another list: a sprite being resized is drawn from a copy once its size holds.)
  auto draw = [&](const std::string& moment, bool compare) {
    renderer->Render(engine, engine.overlay());
    if (!compare) return;
    ASSERT_TRUE(renderer->ReadFrame(got));
    renderer->RedrawWhole();
    ASSERT_TRUE(renderer->ReadFrame(expected));
    if (expected == got) return;
    size_t differing = 0, first = expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
      if (expected[i] == got[i]) continue;
      ++differing;
      first = std::min(first, i);
    }
    ADD_FAILURE() << moment << ", frame " << engine.framesBegun() << ": " << differing
                  << " pixels differ from a whole redraw, the first at ("
                  << first % static_cast<size_t>(renderer->surfaceWidth()) << ", "
                  << first / static_cast<size_t>(renderer->surfaceWidth()) << ")";
  };
  auto frames = [&](const std::string& moment, int count, int every) {
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
      app.Step();
      draw(moment, i % every == every - 1 || i == count - 1);
    }
  };
  auto tap = [&](const std::string& path) {
    app.Tap(path);
    draw("after a tap on " + path, true);
  };

  app.RunFor(7.5);
  frames("the gallery", 5, 1);
  app.Find("shop0/Scroll")
      ->GetComponent<platform::ScrollRect>()
      ->SetVerticalNormalizedPosition(0.6f);
  frames("a scroll", 20, 2);
  tap("SettingsButton");
  frames("the settings sliding up", 20, 2);
  tap("SoundRow");
  frames("a toast fading in and out", 170, 4);
  tap("ThemeRow");
  frames("the theme changing", 20, 2);
  tap("RateRow");
  frames("the rating panel", 20, 4);
  tap("Star2");
  tap("ShopCanvas/RateUs/RateUsPanel/Card/RateButton");
  frames("the feedback form", 30, 5);
  auto* field = app.Find("FeedbackCard/Field");
  ASSERT_NE(field, nullptr);
  auto* input = field->GetComponent<platform::InputField>();
  ASSERT_NE(input, nullptr);
  input->Focus();
  const uint64_t partBefore = renderer->stats().framesDrawnInPart;
  const std::string typed = "The music is a little loud at night, and the Aurora is lovely. ";
  for (size_t i = 0; i < typed.size() * 2 && !::testing::Test::HasFailure(); ++i) {
    input->Insert(typed.substr(i % typed.size(), 1));
    app.Step();
    draw("typing", true);
  }
  EXPECT_GT(renderer->stats().framesDrawnInPart - partBefore, typed.size())
      << "typing should redraw only the changed part of most frames";
  frames("the caret blinking", 130, 4);
}
INSTANTIATE_TEST_SUITE_P(Targets, ChangedAreaRenderTest, ::testing::ValuesIn(kChangedAreaTargets),
                         [](const auto& target) { return std::string(target.param.name); });

}  // namespace
}  // namespace kestrel::testing
