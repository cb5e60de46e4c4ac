// The visual effect components: the gradient tint's colours at chosen vertices (one table
// of angles, aspect correction, alpha, rounding and the cases that leave a graphic alone),
// its matrix, that the renderer runs it only when it rebuilds a graphic; the texture scroll
// driven by the clock and the speed on the FX holder; a scrolled texture drawn wrapped round.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fx/FxPlayback.h"
#include "fx/TextMove.h"
#include "fx/UIGradient.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Material.h"
#include "platform/ui/Mesh.h"
#include "platform/ui/Ui.h"

namespace kestrel {
namespace {

using platform::Color;
using platform::GameObject;
using platform::Material;
using platform::MaterialRenderer;
using platform::Mesh;
using platform::Rect;
using platform::UIVertex;
using platform::Vector2;
using Bytes = std::array<int, 4>;

// Colours run from 0 to 1 here, while Bytes holds what a vertex or a pixel stores, 0 to 255.
constexpr Color kBlack = Color::Black();
constexpr Color kWhite = Color::White();
constexpr Rect kSquare{-50, -50, 100, 100};  // 100 x 100, centred on its pivot
constexpr Rect kWide{-100, -50, 200, 100};   // 200 x 100, centred on its pivot

// Prints the four channels in R, G, B, A order for the failure messages, since a bare array would
// be harder to read there.
std::string Describe(const Bytes& b) {
  return "(" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) +
         ", " + std::to_string(b[3]) + ")";
}

// One row of the gradient table: a rectangle, the component's settings, and one vertex with its
// colour before and after as R, G, B, A. The last three fields have initial values, so a row
// spells them out when it needs something else. With defaults set, the row's angle and colours are
// not written to the component; the test checks the component's own starting values instead.
struct GradientCase {
  const char* what;
  Rect rect;
  float angle;
  bool ignoreRatio;
  Color color1;
  Color color2;
  Vector2 vertex;
  Bytes before;
  Bytes after;
  // When empty, the test skips the check of the direction and compares the colours alone.
  std::optional<Vector2> direction = std::nullopt;  // the direction the gradient runs along
  bool defaults = false;                            // a new component, fields untouched
  bool enabled = true;
};

const Bytes kOpaqueWhite{255, 255, 255, 255};
const Bytes kOpaqueBlack{0, 0, 0, 255};
// Four different values, with an alpha of about a half, so that a swapped channel or a stray
// multiplication shows up in the comparison.
const Bytes kTinted{200, 100, 50, 128};

// The expected bytes come from a position t across the rectangle: colour 2 at 0, colour 1 at 1,
// mixed between, then multiplied into the vertex colour. At 45 degrees on the 200 x 100 rectangle
// the uncorrected right middle has t = 0.5 + 0.5 * 0.7071 = 0.8536, and 0.8536 * 255 = 217.7 gives
// 218. Corrected for the aspect it is 0.5 + 0.5 * 0.8944 = 0.9472, giving 242. The uncorrected
// top-right corner would be 0.5 + 0.3536 + 0.3536 = 1.207, so it is held at 1.
const GradientCase kGradientCases[] = {
    {"angle 0: the bottom edge takes colour 2",
     kSquare,
     0,
     true,
     kWhite,
     kBlack,
     {-50, -50},
     kOpaqueWhite,
     kOpaqueBlack},
    {"angle 0: the top edge takes colour 1",
     kSquare,
     0,
     true,
     kWhite,
     kBlack,
     {50, 50},
     kOpaqueWhite,
     kOpaqueWhite},
    {"angle 0: the centre is mid-grey, 127.5 rounding to even 128",
     kSquare,
     0,
     true,
     kWhite,
     kBlack,
     {0, 0},
     kOpaqueWhite,
     {128, 128, 128, 255}},
    {"angle 90: the left edge takes colour 2",
     kSquare,
     90,
     true,
     kWhite,
     kBlack,
     {-50, 50},
     kOpaqueWhite,
     kOpaqueBlack},
    {"angle 90: the right edge takes colour 1",
     kSquare,
     90,
     true,
     kWhite,
     kBlack,
     {50, -50},
     kOpaqueWhite,
     kOpaqueWhite},
    {"angle 180: the bottom edge takes colour 1",
     kSquare,
     180,
     true,
     kWhite,
     kBlack,
     {0, -50},
     kOpaqueWhite,
     kOpaqueWhite},
    {"angle 180: the top edge takes colour 2",
     kSquare,
     180,
     true,
     kWhite,
     kBlack,
     {0, 50},
     kOpaqueWhite,
     kOpaqueBlack},
    {"angle -90: the left edge takes colour 1",
     kSquare,
     -90,
     true,
     kWhite,
     kBlack,
     {-50, 0},
     kOpaqueWhite,
     kOpaqueWhite},
    {"angle -90: the right edge takes colour 2",
     kSquare,
     -90,
     true,
     kWhite,
     kBlack,
     {50, 0},
     kOpaqueWhite,
     kOpaqueBlack},
    {"200 x 100 at 45 corrected for its aspect: the right edge's middle sits at 0.9472",
     kWide,
     45,
     false,
     kWhite,
     kBlack,
     {100, 0},
     kOpaqueWhite,
     {242, 242, 242, 255},
     Vector2{0.4472136f, 0.8944272f}},
    {"200 x 100 at 45 uncorrected: the right edge's middle sits at 0.8536",
     kWide,
     45,
     true,
     kWhite,
     kBlack,
     {100, 0},
     kOpaqueWhite,
     {218, 218, 218, 255},
     Vector2{0.7071068f, 0.7071068f}},
    {"200 x 100 at 45: the top-right corner lies past 1 and takes colour 1",
     kWide,
     45,
     true,
     kWhite,
     kBlack,
     {100, 50},
     kOpaqueWhite,
     kOpaqueWhite},
    {"alpha is multiplied: a clear colour 1 fades the top out",
     kSquare,
     0,
     true,
     {1, 1, 1, 0},
     kWhite,
     {0, 50},
     kOpaqueWhite,
     {255, 255, 255, 0}},
    {"alpha is multiplied: half way up the graphic is half clear",
     kSquare,
     0,
     true,
     {1, 1, 1, 0},
     kWhite,
     {0, 0},
     kOpaqueWhite,
     {255, 255, 255, 128}},
    {"the vertex colour is multiplied, not replaced, and 2.5 rounds to even 2",
     kSquare,
     0,
     true,
     kWhite,
     {0.5f, 0.5f, 0.5f, 1},
     {0, -50},
     {5, 5, 5, 255},
     {2, 2, 2, 255}},
    {"both colours white leave a tinted vertex as it was",
     kWide,
     30,
     false,
     kWhite,
     kWhite,
     {100, 50},
     kTinted,
     kTinted},
    {"a new component (both colours white) leaves a tinted vertex as it was",
     kSquare,
     0,
     true,
     kWhite,
     kWhite,
     {-50, 50},
     kTinted,
     kTinted,
     std::nullopt,
     true},
    {"a disabled component leaves the vertex as it was",
     kSquare,
     0,
     true,
     kWhite,
     kBlack,
     {-50, -50},
     kOpaqueWhite,
     kOpaqueWhite,
     std::nullopt,
     false,
     false},
    {"a rectangle without width leaves the vertex as it was",
     {0, -50, 0, 100},
     0,
     true,
     kWhite,
     kBlack,
     {0, -50},
     kOpaqueWhite,
     kOpaqueWhite},
    {"a rectangle without height leaves the vertex as it was",
     {-50, 0, 100, 0},
     90,
     false,
     kWhite,
     kBlack,
     {-50, 0},
     kOpaqueWhite,
     kOpaqueWhite},
};

TEST(VisualEffectsTest, TheGradientTintsEachVertexByItsPositionAcrossTheRectangle) {
  for (const GradientCase& c : kGradientCases) {
    SCOPED_TRACE(c.what);
    UIGradient gradient;
    // The starting values have to be read before anything is assigned, so this branch leaves the
    // component's colours, angle and ratio flag alone.
    if (c.defaults) {
      EXPECT_EQ(gradient.m_color1, kWhite);
      EXPECT_EQ(gradient.m_color2, kWhite);
      EXPECT_EQ(gradient.m_angle, 0.0f);
      EXPECT_TRUE(gradient.m_ignoreRatio);
    } else {
      gradient.m_color1 = c.color1;
      gradient.m_color2 = c.color2;
      gradient.m_angle = c.angle;
      gradient.m_ignoreRatio = c.ignoreRatio;
    }
    // Set for both branches, so a row can switch the component off whatever its colours are.
    gradient.enabled = c.enabled;

    Mesh mesh;
    UIVertex vertex;
    vertex.position = c.vertex;
    vertex.r = static_cast<uint8_t>(c.before[0]);
    vertex.g = static_cast<uint8_t>(c.before[1]);
    vertex.b = static_cast<uint8_t>(c.before[2]);
    vertex.a = static_cast<uint8_t>(c.before[3]);
    // Coordinates that are neither 0 nor 1 and differ from each other, so a reset or a swap would
    // be noticed below.
    vertex.uv = {0.25f, 0.75f};
    // Two equal vertices must come out equal, which shows that the tint is worked out per vertex
    // and does not carry over from the first to the second.
    mesh.vertices = {vertex, vertex};
    mesh.indices = {0, 1, 0};
    gradient.ModifyMesh(mesh, c.rect);

    // Without this the loop below would pass on a mesh that had lost its vertices.
    ASSERT_EQ(mesh.vertices.size(), 2u);
    for (const UIVertex& v : mesh.vertices) {
      const Bytes seen{v.r, v.g, v.b, v.a};
      EXPECT_EQ(seen, c.after) << "saw " << Describe(seen) << ", expected " << Describe(c.after);
      EXPECT_EQ(v.position, c.vertex) << "only colours change";
      EXPECT_EQ(v.uv, vertex.uv) << "only colours change";
    }
    if (c.direction) {
      // Repeats the direction through the helper functions. The correction scales x by height over
      // width and restores the length to 1: at 45 degrees on 200 x 100, (0.7071, 0.7071) becomes
      // (0.3536, 0.7071) and then (0.4472, 0.8944).
      Vector2 dir = UIGradientUtils::RotationDir(c.angle);
      if (!c.ignoreRatio) dir = UIGradientUtils::CompensateAspectRatio(c.rect, dir);
      EXPECT_NEAR(dir.x, c.direction->x, 1e-6);
      EXPECT_NEAR(dir.y, c.direction->y, 1e-6);
    }
  }
}

// Pins down the helpers under the component by themselves, including the degenerate input that the
// table reaches through whole rectangles.
TEST(VisualEffectsTest, TheMatrixSubtractsItsSecondTermAndDirectionsTooShortBecomeZero) {
  const UIGradientUtils::Matrix2x3 m(1, 2, 3, 4, 5, 6);
  const Vector2 p = m * Vector2{10, 100};
  // The minus belongs to a rotation's first row: 10 - 200 + 3 = -187, where a plain matrix product
  // would give 213. The second row adds as usual: 40 + 500 + 6 = 546.
  EXPECT_EQ(p.x, 1 * 10 - 2 * 100 + 3);
  EXPECT_EQ(p.y, 4 * 10 + 5 * 100 + 6);

  // The rectangle's centre is the gradient's middle whatever the direction.
  const Vector2 centre =
      UIGradientUtils::LocalPositionMatrix({10, 20, 200, 100}, {0.6f, 0.8f}) * Vector2{110, 70};
  // The point is the rectangle's centre, 10 + 200 / 2 = 110 and 20 + 100 / 2 = 70, so the offset
  // of the rectangle has to be taken out before the position comes to one half.
  EXPECT_NEAR(centre.y, 0.5f, 1e-6);

  EXPECT_EQ(UIGradientUtils::CompensateAspectRatio(kWide, {0.000001f, 0.000009f}), (Vector2{0, 0}))
      << "length 0.0000091 is under the cut-off";
  EXPECT_EQ(UIGradientUtils::CompensateAspectRatio({0, 0, 0, 100}, {1, 0}), (Vector2{0, 0}))
      << "no width: no direction rather than a division by zero";
  // With no width to divide by, the matrix must send points to the middle, so the point (3, 4)
  // itself plays no part in the result.
  const Vector2 flat = UIGradientUtils::LocalPositionMatrix({0, 0, 0, 100}, {1, 0}) * Vector2{3, 4};
  EXPECT_EQ(flat, (Vector2{0.5f, 0.5f}));
}

// The gradient on a real image, drawn by the headless renderer.
class CountedGradient : public UIGradient {
 public:
  // Goes up once per ModifyMesh call, which lets a test tell a rebuilt mesh from one the renderer
  // kept.
  int rebuilds = 0;
  // Counts and then passes on to the real gradient, so the pixels on the screen can be checked
  // along with the count.
  void ModifyMesh(Mesh& mesh, const Rect& localRect) override {
    ++rebuilds;
    UIGradient::ModifyMesh(mesh, localRect);
  }
};

// Gives the engine a headless renderer and a canvas that fills the screen, so tests place boxes in
// screen pixels, step frames and read the pixels back.
class VisualEffectsRenderTest : public platform::engine_test::EngineFixture {
 protected:
  void SetUp() override {
    renderer = platform::SdlRenderer::CreateHeadless(platform::RendererSettings{});
    ASSERT_NE(renderer, nullptr);
    // The engine gets a plain pointer; the fixture's unique_ptr keeps ownership.
    engine->SetRenderer(renderer.get());
    screen = &Object("Screen");
    platform::RectTransform& t = screen->EditRect();
    // Anchors at opposite corners with no extra size stretch the canvas over the whole of its
    // parent.
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    screen->AddComponent<platform::Canvas>();
  }

  // An object whose top-left corner is at (x, y) on the screen (y down).
  GameObject& Box(const std::string& name, float x, float y, float w, float h) {
    // The parent is the canvas made in SetUp, so Box can be used only after that has run.
    GameObject& o = Object(name, screen);
    platform::RectTransform& t = o.EditRect();
    t.anchorMin = t.anchorMax = {0, 1};
    t.pivot = {0.5f, 0.5f};
    // The anchor is the parent's top-left corner and y runs up there, hence the minus; the pivot
    // is the middle, hence the halves. A 200 x 200 box at (100, 100) gets the position (200,
    // -200).
    t.anchoredPosition = {x + w / 2, -(y + h / 2)};
    t.sizeDelta = {w, h};
    return o;
  }

  // Unpacks red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. Alpha is filled in as
  // 255 so that the result can be compared with the opaque constants.
  Bytes At(int x, int y) const {
    const uint32_t p = renderer->PixelAt(x, y);
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF), 255};
  }
  // Compares red, green and blue and leaves alpha out; a difference equal to the tolerance still
  // passes.
  static bool Near(const Bytes& a, const Bytes& b, int tolerance) {
    for (size_t i = 0; i < 3; ++i) {
      if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
  }

  std::unique_ptr<platform::SdlRenderer> renderer;
  GameObject* screen = nullptr;
};

// Uses the rebuild count together with the pixels: the count shows when the mesh was made, the
// pixels show which angle it was made with.
TEST_F(VisualEffectsRenderTest, TheGradientRunsOnlyWhenTheRendererRebuildsTheImage) {
  GameObject& tile = Box("Tile", 100, 100, 200, 200);
  platform::Image& image = tile.AddComponent<platform::Image>();
  auto& gradient = tile.AddComponent<CountedGradient>();
  gradient.m_color1 = kWhite;
  gradient.m_color2 = kBlack;
  StepFrames(5);
  EXPECT_EQ(gradient.rebuilds, 1) << "five unchanged frames, one rebuild";
  // The tile covers y from 100 to 300, so the samples lie a few pixels inside its edges. At 103
  // the gradient is about 3 / 200 of the way down, near 251, and at 296 it is near 5; the limits
  // of 240 and 15 leave room for rounding.
  const Bytes top = At(200, 103), bottom = At(200, 296), middle = At(200, 200);
  EXPECT_GT(top[0], 240) << "bright at the top: " << Describe(top);
  EXPECT_LT(bottom[0], 15) << "dark at the bottom: " << Describe(bottom);
  EXPECT_TRUE(Near(middle, {128, 128, 128, 255}, 3)) << Describe(middle);

  gradient.m_angle = 180;
  StepFrames(3);
  EXPECT_EQ(gradient.rebuilds, 1);
  EXPECT_EQ(At(200, 103), top) << "a new angle waits for the next rebuild";

  // The flag asks for a rebuild. Three frames follow but the count rises by one, so the rebuild
  // must also clear the flag.
  image.dirty = true;
  StepFrames(3);
  EXPECT_EQ(gradient.rebuilds, 2);
  EXPECT_LT(At(200, 103)[0], 15) << "turned round: dark at the top";
  EXPECT_GT(At(200, 296)[0], 240) << "turned round: bright at the bottom";
}

// A strip of 64 texels, red for the first half and blue for the second, from the left (or
// from the top). Wide enough that the software renderer's texel placement (it spreads the
// texture over one texel less than its size) does not move the colour change much.
platform::SpriteRef Strip(bool vertical) {
  constexpr int kLength = 64;
  platform::Sprite s;
  s.name = vertical ? "strip-vertical" : "strip";
  // One texel thick across the strip, so an offset in that direction does not change the colours.
  s.width = vertical ? 1 : kLength;
  s.height = vertical ? kLength : 1;
  constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;  // bytes R, G, B, A
  // Pixels are stored row by row from the top left, so the same loop serves both shapes: the first
  // 32 texels are the left half or the top half.
  for (int i = 0; i < kLength; ++i) s.pixels.push_back(i < kLength / 2 ? kRed : kBlue);
  return std::make_shared<const platform::Sprite>(std::move(s));
}

// Reads four points along the strip for each offset. With 0.25 across, the point at 3/8 shows the
// texture at 5/8, which is blue, and the point at 7/8 shows 9/8, which wraps to 1/8 and is red.
TEST_F(VisualEffectsRenderTest, AScrolledTextureWrapsRoundInsideItsRectangle) {
  constexpr Bytes kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};
  struct Case {
    const char* what;
    bool vertical;
    Vector2 offset;
    // At 1/8, 3/8, 5/8 and 7/8 of the way from the left (vertical: from the bottom).
    std::array<Bytes, 4> expected;
  };
  const Case cases[] = {
      {"without an offset the strip shows as it is", false, {0, 0}, {kRed, kRed, kBlue, kBlue}},
      {"a quarter across starts the strip a quarter in and wraps its first quarter to the end",
       false,
       {0.25f, 0},
       {kRed, kBlue, kBlue, kRed}},
      {"whole turns are dropped, and a negative offset wraps the other way",
       false,
       {-2.25f, 0},
       {kBlue, kRed, kRed, kBlue}},
      {"a quarter up shows the strip from a quarter above its bottom",
       true,
       {0, 0.25f},
       {kBlue, kRed, kRed, kBlue}},
      {"both ways at once: four quads, and a changed offset is drawn anew",
       true,
       {0.5f, 0.5f},
       {kRed, kRed, kBlue, kBlue}},
  };
  // The same object serves all the cases in turn, so each one also checks that the picture left by
  // the case before is replaced.
  GameObject& strip = Box("Strip", 100, 100, 400, 400);
  auto& rend = strip.AddComponent<MaterialRenderer>();
  const platform::SpriteRef across = Strip(false), up = Strip(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rend.texture = c.vertical ? up : across;
    rend.material().SetTextureOffset(platform::kMainTexture, c.offset);
    StepFrames(1);
    for (size_t i = 0; i < 4; ++i) {
      // The middles of four equal parts of the 400 pixels: 50, 150, 250 and 350.
      const int along = static_cast<int>(400 * (2 * i + 1) / 8);
      // With half an offset sideways the wrap falls at x = 300, so the vertical cases sample at
      // 150, well away from that seam.
      const int x = c.vertical ? 150 : 100 + along;
      // Vertical points are counted up from the bottom edge at y = 500, because a texture's
      // vertical offset runs upward while the screen's y runs down.
      const int y = c.vertical ? 500 - along : 300;
      const Bytes seen = At(x, y);
      EXPECT_TRUE(Near(seen, c.expected[i], 8))
          << "at (" << x << ", " << y << ") saw " << Describe(seen) << ", expected "
          << Describe(c.expected[i]);
    }
  }
}

// Three renderers start from one shared material. The one under the FX holder has to scroll on a
// copy of its own, or the other two would move with it.
TEST_F(VisualEffectsRenderTest, TextMoveSetsTheOffsetFromTheClockAndTheSpeedOnItsOwnMaterial) {
  auto authored = std::make_shared<Material>();
  authored->name = "Strip";
  // The FX holder carries the speed; a strip under it scrolls, one elsewhere does not.
  GameObject& holder = Box("FX", 0, 0, 600, 600);
  auto& playback = holder.AddComponent<FxPlayback>();
  GameObject& moving = Object("Moving strip", &holder);
  auto& rend = moving.AddComponent<MaterialRenderer>();
  rend.SetSharedMaterial(authored);
  // No renderer is assigned here, yet the offset checked below must land on the one beside it on
  // the same object.
  moving.AddComponent<TextMove>();
  GameObject& stray = Box("Strip outside the FX", 100, 500, 400, 100);
  auto& strayRend = stray.AddComponent<MaterialRenderer>();
  strayRend.SetSharedMaterial(authored);
  stray.AddComponent<TextMove>();
  auto& still = Box("Still strip", 100, 300, 400, 100).AddComponent<MaterialRenderer>();
  still.SetSharedMaterial(authored);

  StepFrames(3);
  EXPECT_EQ(strayRend.shownMaterial().GetTextureOffset(platform::kMainTexture), (Vector2{0, 0}))
      << "without an FxPlayback above it nothing moves";

  // The expected offsets rest on this speed and on the time below: 5 * 2 s = 10, then 6 * 2 s =
  // 12.
  ASSERT_EQ(playback.speed, 5);
  StepUntilFrame(121);  // frame 120 ran at 2 s
  ASSERT_EQ(engine->time(), 2.0);
  EXPECT_EQ(rend.shownMaterial().GetTextureOffset(platform::kMainTexture), (Vector2{10, 0}));

  // Time stands still while the speed changes, so an offset built up from frame to frame would
  // stay at 10 and fail the check for 12.
  playback.speed = 6;
  clock->StallNextFrame(0);  // the next frame runs at the same moment
  StepFrames(1);
  ASSERT_EQ(engine->time(), 2.0);
  EXPECT_EQ(rend.shownMaterial().GetTextureOffset(platform::kMainTexture), (Vector2{12, 0}))
      << "recomputed for the whole time, not added on";

  EXPECT_EQ(strayRend.shownMaterial().GetTextureOffset(platform::kMainTexture), (Vector2{0, 0}));
  EXPECT_EQ(still.shownMaterial().GetTextureOffset(platform::kMainTexture), (Vector2{0, 0}));
  EXPECT_EQ(authored->GetTextureOffset(platform::kMainTexture), (Vector2{0, 0}))
      << "the authored material shared by every strip stays put";
}

using TextMoveCloneTest = platform::engine_test::EngineFixture;

TEST_F(TextMoveCloneTest, ACloneScrollsItsOwnRendererNotTheTemplates) {
  GameObject& canvas = Object("Canvas");
  GameObject& strip = engine->CreateTemplate("Strip");
  auto& rend = strip.AddComponent<MaterialRenderer>();
  // Points the template's component at the template's own renderer, a reference inside the cloned
  // object that cloning has to redirect.
  strip.AddComponent<TextMove>().rend = &rend;

  GameObject& copy = engine->Instantiate(strip, &canvas);
  const auto* move = copy.GetComponent<TextMove>();
  ASSERT_NE(move, nullptr);
  // If the pointer were copied as it is, the clone would scroll the template's material and its
  // own strip would stand still.
  EXPECT_EQ(move->rend.get(), copy.GetComponent<MaterialRenderer>());
}

}  // namespace
}  // namespace kestrel
