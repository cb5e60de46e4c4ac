// The draw list without any backend: small trees built with the engine, their lists read
// back. What cannot be seen is left out (off the screen, outside its mask, transparent,
// beneath an opaque full-screen layer) and not marked shown; canvases draw in sorting
// order; group opacity reaches the vertices; an unchanged graphic keeps its vertex list,
// and a frame that leaves the screen as it was still counts as showing it. Two lists
// compared tell the part of the picture that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/DrawListBuilder.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform::engine_test {
namespace {

// The positions in the tests are chosen against this size: x from 1080 on and y from 1920 on lie
// off the screen.
constexpr OutputSize kOutput{1080, 1920};

// No picture can be had: every sprite draws as its image's colour and no text draws.
class NoPictures final : public PictureSource {
 public:
  std::optional<PictureInfo> SpritePicture(const SpriteRef&) override { return std::nullopt; }
  std::optional<PictureInfo> SpriteCopy(const SpriteRef&, const SpriteSize&, Making) override {
    return std::nullopt;
  }
  std::optional<PictureInfo> TextPicture(uint64_t, const TextRaster&) override {
    return std::nullopt;
  }
  void ReleaseText(uint64_t) override {}
};

// Builds the list in every frame's render phase, as a backend does.
class ListRenderer final : public FrameRenderer {
 public:
  void Render(Engine& engine, const Overlay& overlay) override {
    // Build returns whether the new list differs from the last one. It is kept so that a test can
    // ask after StepFrames.
    changed = builder.Build(engine, overlay, pictures, kOutput);
  }
  DrawListBuilder builder;
  NoPictures pictures;
  bool changed = false;
};

// Places `o` by its top-left corner inside its parent, in screen terms (y down).
GameObject& Box(GameObject& o, float x, float y, float w, float h) {
  RectTransform& t = o.EditRect();
  // Both anchors sit on the parent's top-left corner, where y is 1 because the layout counts
  // upwards. With the anchors together, sizeDelta is the size itself. A y of 500 down the screen
  // thus becomes an anchoredPosition of -500.
  t.anchorMin = t.anchorMax = {0, 1};
  t.pivot = {0, 1};
  t.anchoredPosition = {x, -y};
  t.sizeDelta = {w, h};
  return o;
}

GameObject& FullScreen(GameObject& o) {
  RectTransform& t = o.EditRect();
  // The anchors span the parent from corner to corner, so a sizeDelta of zero means exactly the
  // parent's size.
  t.anchorMin = {0, 0};
  t.anchorMax = {1, 1};
  t.sizeDelta = {0, 0};
  return o;
}

// Alpha is left out on purpose: colours serve the tests as names for finding an object's vertices,
// and group opacity may change the alpha on the way.
bool SameRgb(DrawColour a, DrawColour b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

DrawColour Rgb(int r, int g, int b) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}

class DrawListTest : public EngineFixture {
 protected:
  void SetUp() override {
    // The canvas that Square falls back on when it gets no parent. It is created before any object
    // of a test, which matters for the order among canvases with sorting order 0.
    screen = &Canvas("Screen", 0);
    engine->SetRenderer(&renderer);
  }
  // The renderer is a member of this class and is destroyed before the inherited engine, so the
  // engine must let go of the pointer first.
  void TearDown() override { engine->SetRenderer(nullptr); }

  GameObject& Canvas(const std::string& name, int sortingOrder) {
    GameObject& root = FullScreen(Object(name));
    // The namespace is spelled out because this method's own name hides the component's inside the
    // class.
    root.AddComponent<platform::Canvas>().sortingOrder = sortingOrder;
    return root;
  }
  GameObject& Square(const std::string& name, GameObject* parent, float x, float y, float w,
                     float h) {
    return Box(Object(name, parent ? parent : screen), x, y, w, h);
  }
  // The alpha comes from its own parameter; the one inside the colour is not used.
  Image& Paint(GameObject& o, DrawColour c, int alpha = 255) {
    auto& image = o.AddComponent<Image>();
    image.SetColor(Color::FromBytes(c.r, c.g, c.b, alpha));
    return image;
  }

  const DrawList& list() const { return renderer.builder.list(); }
  // On screen in the frame just run, as a dump reads it between frames.
  bool Drawn(const GameObject& o) const {
    // A frame number of 0 stands for never shown. Without the first test, such an object would
    // count as drawn while the engine's own count is still 0.
    return o.lastShownFrame() != 0 && o.lastShownFrame() == engine->frameCount();
  }
  // Finds the first vertex of that colour, so each object a test asks about needs a colour that no
  // other drawn object has. No result means that nothing of that colour is in the list.
  std::optional<DrawVertex> VertexOf(DrawColour c) const {
    for (const DrawVertex& v : list().vertices) {
      if (SameRgb(v.colour, c)) return v;
    }
    return std::nullopt;
  }
  // The top-left corner of the vertices of that colour.
  std::optional<DrawPoint> TopLeftOf(DrawColour c) const {
    // The smallest x and y are taken separately over all matching vertices, so the result does not
    // depend on the order in which the mesh lists its corners.
    std::optional<DrawPoint> corner;
    for (const DrawVertex& v : list().vertices) {
      if (!SameRgb(v.colour, c)) continue;
      if (!corner) corner = v.position;
      corner->x = std::min(corner->x, v.position.x);
      corner->y = std::min(corner->y, v.position.y);
    }
    return corner;
  }
  // The colours in the order the list draws them, each once.
  std::vector<DrawColour> ColourOrder() const {
    // Only neighbours of equal colour are joined. A colour that is drawn, covered by another and
    // drawn again would appear twice, so the tests give each image its own.
    std::vector<DrawColour> order;
    for (const DrawVertex& v : list().vertices) {
      if (order.empty() || !SameRgb(order.back(), v.colour)) order.push_back(v.colour);
    }
    return order;
  }

  ListRenderer renderer;
  GameObject* screen = nullptr;
};

TEST_F(DrawListTest, WhatCannotBeSeenIsLeftOutAndNotMarkedShown) {
  // Each row is checked in two ways: by the object's shown mark and, when it has a colour, by
  // looking for its vertices in the list.
  struct Case {
    const char* what;
    GameObject* object;
    std::optional<DrawColour> colour;  // the image's, when it has one
    bool drawn;
  };
  std::vector<Case> cases;
  // Adds the image as well as the row, so a test that needs the component afterwards, as the
  // disabled one does, must fetch it after this call.
  auto image = [&](const char* what, GameObject& o, DrawColour c, bool drawn, int alpha = 255) {
    Paint(o, c, alpha);
    cases.push_back({what, &o, c, drawn});
  };
  image("an image on the screen is drawn", Square("Visible", nullptr, 100, 100, 200, 200),
        Rgb(200, 0, 0), true);
  // It spans x from -400 to -200, entirely left of 0.
  image("an image left of the screen is culled", Square("Left", nullptr, -400, 100, 200, 200),
        Rgb(0, 200, 0), false);
  image("an image below the screen is culled", Square("Below", nullptr, 100, 2000, 200, 200),
        Rgb(0, 0, 200), false);
  // It spans x from 1000 to 1200 and the screen ends at 1080, so 80 pixels of it remain visible.
  image("an image partly on the screen is drawn", Square("Edge", nullptr, 1000, 300, 200, 200),
        Rgb(200, 200, 0), true);

  // In screen terms the mask covers x 100 to 400 and y 700 to 1000. "Inside" lands at 150, 750
  // within it. "Outside" starts at x 450, which is on the screen but right of the mask.
  GameObject& mask = Square("Mask", nullptr, 100, 700, 300, 300);
  mask.AddComponent<RectMask>();
  image("an image inside its mask is drawn", Square("Inside", &mask, 50, 50, 100, 100),
        Rgb(0, 200, 200), true);
  image("an image on the screen but outside its mask is culled",
        Square("Outside", &mask, 350, 0, 100, 100), Rgb(200, 0, 200), false);
  // It covers x 350 to 550 and y 950 to 1150, so the overlap with the outer mask is just 350 to
  // 400 by 950 to 1000. "Beyond" starts at 410, 1010: inside this mask, yet outside the overlap.
  // Testing the nearest mask alone would draw it.
  GameObject& inner = Square("Inner mask", &mask, 250, 250, 200, 200);
  inner.AddComponent<RectMask>();
  image("an image outside the overlap of nested masks is culled",
        Square("Beyond", &inner, 60, 60, 40, 40), Rgb(100, 0, 0), false);

  GameObject& hidden = Square("Hidden group", nullptr, 500, 100, 200, 200);
  // The image inside is opaque itself, so only the group's alpha can be the reason for leaving it
  // out.
  hidden.AddComponent<CanvasGroup>().alpha = 0;
  image("an image in a fully transparent group is culled",
        Square("In hidden", &hidden, 0, 0, 100, 100), Rgb(0, 100, 0), false);
  image("an image of a fully transparent colour is culled",
        Square("Clear", nullptr, 500, 400, 100, 100), Rgb(0, 0, 100), false, 0);
  GameObject& inactive = Square("Inactive", nullptr, 500, 600, 100, 100);
  image("an image on an inactive object is not drawn", inactive, Rgb(100, 100, 0), false);
  inactive.SetActive(false);
  GameObject& disabled = Square("Disabled", nullptr, 500, 800, 100, 100);
  image("a disabled image is not drawn", disabled, Rgb(0, 100, 100), false);
  // The object stays active and only the component is switched off, unlike the row before.
  disabled.GetComponent<Image>()->enabled = false;
  GameObject& label = Square("Label", nullptr, 100, 1200, 600, 100);
  label.AddComponent<Text>().SetText("Kestrel");
  // A text has no single colour to look up, so this row rests on the shown mark alone.
  cases.push_back({"a text without a font is not drawn", &label, std::nullopt, false});

  StepFrames(1);
  for (const Case& c : cases) {
    EXPECT_EQ(Drawn(*c.object), c.drawn) << c.what;
    if (c.colour) {
      EXPECT_EQ(VertexOf(*c.colour).has_value(), c.drawn) << c.what;
    }
  }
}

TEST_F(DrawListTest, AnOpaqueFullScreenLayerHidesWhatLiesBeneath) {
  // The first row hides what lies beneath, and each later row differs from it in one property, so
  // a failure names the condition that was missed.
  struct Case {
    const char* what;
    int coverAlpha;    // of the cover's colour
    float groupAlpha;  // of a group on the cover
    float coverHeight;
    bool masked;  // the cover lies inside a full-screen RectMask
    bool hides;
  };
  const Case cases[] = {
      {"an opaque full-screen image hides what lies beneath", 255, 1, 1920, false, true},
      {"a see-through colour does not", 200, 1, 1920, false, false},
      {"a half-opaque group does not", 255, 0.5f, 1920, false, false},
      {"an image short of the full screen does not", 255, 1, 1900, false, false},
      {"an image inside a mask does not", 255, 1, 1920, true, false},
  };
  const DrawColour beneathColour = Rgb(10, 20, 30), coverColour = Rgb(40, 50, 60),
                   aboveColour = Rgb(70, 80, 90);
  GameObject* previous = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row uses the same three colours. The previous canvas must be switched off, or its
    // vertices would be found in place of this row's.
    if (previous) previous->SetActive(false);
    GameObject& root = Canvas(c.what, 1);
    previous = &root;
    GameObject& beneath = Box(Object("Beneath", &root), 100, 100, 200, 200);
    Paint(beneath, beneathColour);
    GameObject* parent = &root;
    // The mask is as large as the screen, so the cover still fills every pixel. The builder
    // nevertheless does not treat a masked image as a hiding layer.
    if (c.masked) {
      parent = &FullScreen(Object("Mask", &root));
      parent->AddComponent<RectMask>();
    }
    // Children draw in the order they are created, so the cover lies over "Beneath" and under
    // "Above".
    GameObject& cover = Box(Object("Cover", parent), 0, 0, 1080, c.coverHeight);
    Paint(cover, coverColour, c.coverAlpha);
    // The group is added even when its alpha is 1, so the first row also shows that a fully opaque
    // group does not stop the cover from hiding things.
    cover.AddComponent<CanvasGroup>().alpha = c.groupAlpha;
    GameObject& above = Box(Object("Above", &root), 300, 300, 100, 100);
    Paint(above, aboveColour);

    StepFrames(1);
    EXPECT_EQ(Drawn(beneath), !c.hides);
    EXPECT_EQ(VertexOf(beneathColour).has_value(), !c.hides);
    // The list itself must say that it starts with an opaque full-screen layer, in the same case
    // in which things were left out.
    EXPECT_EQ(list().opaqueBase, c.hides);
    EXPECT_TRUE(Drawn(cover));
    EXPECT_TRUE(Drawn(above));
  }
}

TEST_F(DrawListTest, AnUnchangedGraphicKeepsItsVertexListAndAnUnchangedFrameStillShowsIt) {
  GameObject& tile = Square("Tile", nullptr, 100, 100, 200, 100);
  Image& image = Paint(tile, Rgb(255, 0, 0));
  StepFrames(1);
  EXPECT_TRUE(renderer.changed);
  // The count after the first frame is the base for the rest of the test: it must stay the same
  // when nothing changes and on a move, and grow by exactly one for the new colour.
  const uint64_t built = renderer.builder.meshBuilds();

  StepFrames(1);
  EXPECT_FALSE(renderer.changed) << "nothing changed: the list equals the last one";
  EXPECT_EQ(renderer.builder.meshBuilds(), built) << "the vertex list is reused";
  EXPECT_TRUE(Drawn(tile)) << "a frame that left the screen as it was still shows the tile";

  // A y of -500 under a top-left anchor is 500 pixels down the screen, which is what the corner is
  // compared with below.
  tile.EditRect().anchoredPosition = {300, -500};
  StepFrames(1);
  EXPECT_TRUE(renderer.changed);
  EXPECT_EQ(renderer.builder.meshBuilds(), built) << "moving places the same vertex list elsewhere";
  const std::optional<DrawPoint> corner = TopLeftOf(Rgb(255, 0, 0));
  ASSERT_TRUE(corner.has_value());
  EXPECT_EQ(corner->x, 300);
  EXPECT_EQ(corner->y, 500);

  image.SetColor(Color::FromBytes(0, 0, 255));
  StepFrames(1);
  EXPECT_EQ(renderer.builder.meshBuilds(), built + 1) << "a new colour rebuilds the list once";
  EXPECT_TRUE(VertexOf(Rgb(0, 0, 255)).has_value());

  // Between frames (a headless screenshot) the list shows the frame just run.
  renderer.builder.Build(*engine, engine->overlay(), renderer.pictures, kOutput);
  EXPECT_TRUE(Drawn(tile));
  tile.SetActive(false);
  StepFrames(1);
  EXPECT_FALSE(Drawn(tile));
}

TEST_F(DrawListTest, CanvasesDrawInSortingOrderAndGroupOpacityReachesTheVertices) {
  // The red values name the images and the green is 0, which later separates them from the opacity
  // rows, whose green starts at 100.
  const DrawColour top = Rgb(1, 0, 0), middle = Rgb(2, 0, 0), plain = Rgb(3, 0, 0),
                   first = Rgb(4, 0, 0);
  // The canvases are created from the top one down, so drawing in order of creation would fail.
  Paint(Box(Object("Top image", &Canvas("Top", 2)), 0, 0, 100, 100), top);
  GameObject& middleCanvas = Canvas("Middle", 1);
  Paint(Box(Object("Middle image", &middleCanvas), 0, 0, 100, 100), middle);
  Paint(Box(FullScreen(Object("Plain")), 0, 0, 100, 100), plain);  // no canvas: order 0
  Paint(Square("First image", nullptr, 0, 0, 100, 100), first);

  struct Case {
    const char* what;
    std::vector<float> groups;  // nested groups, outermost first
    int colourAlpha;
    // The alpha is the product rounded to a whole number: 255 x 0.5 is 127.5 and becomes 128, 255
    // x 0.25 is 63.75 and becomes 64, and 128 x 0.5 is 64.
    int expected;  // the vertices' alpha
  };
  const Case cases[] = {
      {"no group leaves the colour's alpha", {}, 255, 255},
      {"a half-opaque group halves it", {0.5f}, 255, 128},
      {"nested groups multiply", {0.5f, 0.5f}, 255, 64},
      {"a group scales a see-through colour", {0.5f}, 128, 64},
  };
  std::vector<DrawColour> colours;
  for (size_t i = 0; i < std::size(cases); ++i) {
    GameObject* parent = &middleCanvas;
    // Each group becomes the parent of the next, and the image ends up in the innermost one. An
    // empty list puts the image straight on the canvas.
    for (float alpha : cases[i].groups) {
      parent = &Box(Object("Group", parent), 0, 0, 1080, 1920);
      parent->AddComponent<CanvasGroup>().alpha = alpha;
    }
    colours.push_back(Rgb(0, 100 + static_cast<int>(i), 0));
    Paint(Box(Object(cases[i].what, parent), 200, 200 + 100 * static_cast<float>(i), 50, 50),
          colours.back(), cases[i].colourAlpha);
  }
  StepFrames(1);

  std::vector<DrawColour> canvases;
  for (const DrawColour& c : ColourOrder()) {
    if (c.g == 0) canvases.push_back(c);
  }
  // "First" and "plain" share order 0, and there the earlier root goes first: the screen's canvas
  // was made in SetUp. Orders 1 and 2 follow.
  const std::vector<DrawColour> expected = {first, plain, middle, top};
  ASSERT_EQ(canvases.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(SameRgb(canvases[i], expected[i])) << "place " << i;

  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::optional<DrawVertex> v = VertexOf(colours[i]);
    ASSERT_TRUE(v.has_value()) << cases[i].what;
    EXPECT_EQ(v->colour.a, cases[i].expected) << cases[i].what;
  }
}

// Every sprite has a 64 x 64 picture, and any copy of one can be made.
class EveryPicture final : public PictureSource {
 public:
  std::optional<PictureInfo> SpritePicture(const SpriteRef&) override {
    return PictureInfo{.width = 64, .height = 64};
  }
  std::optional<PictureInfo> SpriteCopy(const SpriteRef&, const SpriteSize& size, Making) override {
    // The copy has exactly the size that was asked for, so the size in the draw command tells what
    // the builder requested.
    return PictureInfo{.width = size.width, .height = size.height};
  }
  std::optional<PictureInfo> TextPicture(uint64_t, const TextRaster&) override {
    return std::nullopt;
  }
  void ReleaseText(uint64_t) override {}
};

// A mesh effect that changes nothing and says whether it keeps the picture in place.
class Reshape : public ComponentOf<Reshape, MeshModifier> {
 public:
  // The mesh is left alone whatever the answer, so the difference between the two rows with this
  // effect comes only from what KeepsPicturePlacement returns.
  static constexpr std::string_view kTypeName = "Reshape";
  bool keeps = true;
  void ModifyMesh(Mesh&, const Rect&) override {}
  bool KeepsPicturePlacement() const override { return keeps; }
};

TEST_F(DrawListTest, ASpriteReshapedInPlaceIsDrawnFromItsCopyAtTheShownSizeTintedByItsVertices) {
  const DrawColour colour = Rgb(200, 100, 50);
  struct Case {
    const char* what;
    std::optional<bool> keeps;  // none: no mesh effect
    TextureKind kind;
    // Packed as alpha, red, green, blue: 0xFFC86432 is opaque with C8 = 200, 64 = 100 and 32 = 50,
    // the test's colour. All ones is white, which leaves the picture untinted. The stretched
    // sprite carries 0.
    uint32_t copyTint;      // the tint made into the texture
    DrawColour vertexTint;  // what the vertices add
  };
  // A sprite is tinted once: in its copy when drawn as one quad, by its vertices otherwise.
  const Case cases[] = {
      {"without effects it is copied tinted, as a quad", std::nullopt, TextureKind::SpriteAtSize,
       0xFFC86432u, Rgb(255, 255, 255)},
      {"reshaped in place, its mesh draws from the untinted copy", true, TextureKind::SpriteAtSize,
       0xFFFFFFFFu, colour},
      {"under an effect that moves the picture, it is stretched", false, TextureKind::Sprite, 0,
       colour},
  };
  // The fixture's renderer draws with other options. It is taken out so that the frame only lays
  // the objects out, and the builder below makes the list.
  engine->SetRenderer(nullptr);
  DrawListBuilder builder({.spriteCopies = SpriteCopies::AtShownSize});
  EveryPicture pictures;
  Sprite icon;
  icon.name = "icon";
  const auto sprite = std::make_shared<const Sprite>(std::move(icon));
  float x = 0;
  for (const Case& c : cases) {
    // The squares are 160 wide and 200 apart, at x 0, 200 and 400. All three lie on the screen
    // without touching, and their commands come in the order of the rows.
    GameObject& o = Square(c.what, nullptr, x, 0, 160, 160);
    x += 200;
    Paint(o, colour).SetSprite(sprite);
    // The first row gets no effect component at all, which is a different case from an effect that
    // keeps the picture in place.
    if (c.keeps) o.AddComponent<Reshape>().keeps = *c.keeps;
  }
  StepFrames(1);
  builder.Build(*engine, engine->overlay(), pictures, kOutput);
  const DrawList& drawn = builder.list();
  ASSERT_EQ(drawn.commands.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const DrawCommand& cmd = drawn.commands[i];
    EXPECT_EQ(cmd.texture.kind, cases[i].kind);
    EXPECT_EQ(cmd.texture.tint, cases[i].copyTint);
    // Only a copy made at the shown size has to carry that size: 160 x 160, not the 64 x 64 of the
    // sprite's own picture.
    if (cmd.texture.kind == TextureKind::SpriteAtSize) {
      EXPECT_EQ(cmd.texture.width, 160);
      EXPECT_EQ(cmd.texture.height, 160);
    }
    EXPECT_TRUE(
        SameRgb(drawn.vertices[static_cast<size_t>(cmd.firstVertex)].colour, cases[i].vertexTint));
  }
}

// An FX's live texture is enlarged straight into an output of the screen's proportions,
// whatever its pixel size (the headless surface, a 540 x 960 window drawn in software); an
// output of another shape letterboxes the screen, and the texture is stretched instead.
TEST_F(DrawListTest, ALiveTextureIsEnlargedIntoAnOutputOfTheScreensShape) {
  struct Case {
    OutputSize output;
    std::optional<PixelRect> enlargedTo;
  };
  // The texture of 270 x 480 has the screen's proportions, 9 to 16. An output of 540 x 960 has
  // them too and takes it at twice the size. 600 x 960 is wider than that, so the screen would not
  // fill it.
  const Case cases[] = {
      {{1080, 1920}, PixelRect{0, 0, 1080, 1920}},
      {{540, 960}, PixelRect{0, 0, 540, 960}},
      {{600, 960}, std::nullopt},
      {{270, 480}, std::nullopt},  // no larger than the texture: nothing to enlarge
  };
  engine->SetRenderer(nullptr);
  auto texture = std::make_shared<Texture>();
  texture->width = 270;
  texture->height = 480;
  texture->pixels.assign(270u * 480u, 0xFF336699u);
  texture->opaque = true;
  FullScreen(Object("FX", screen)).AddComponent<RawImage>().SetTexture(texture);
  StepFrames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.output.width) + " x " + std::to_string(c.output.height));
    // A new builder for each output, so that no row is compared with or reuses the list of the one
    // before.
    DrawListBuilder builder({.liveEnlarging = LiveEnlarging::IntoOutput});
    NoPictures pictures;
    builder.Build(*engine, engine->overlay(), pictures, c.output);
    ASSERT_EQ(builder.list().commands.size(), 1u);
    const DrawCommand& cmd = builder.list().commands.front();
    EXPECT_EQ(cmd.enlarge, c.enlargedTo.has_value());
    if (c.enlargedTo) {
      EXPECT_EQ(cmd.target, *c.enlargedTo);
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::engine_test

namespace kestrel::platform::engine_test {
namespace {

// A list of 1080 x 1920 made of quads, one command each.
struct QuadList {
  DrawList list;
  QuadList() {
    list.outputWidth = 1080;
    list.outputHeight = 1920;
  }
  QuadList& Quad(PixelRect r, DrawColour colour, TextureKey texture = {}) {
    DrawCommand& cmd = list.commands.emplace_back();
    cmd.texture = texture;
    // Taken before the corners are added, so it is the index of this quad's first vertex in the
    // shared array.
    cmd.firstVertex = static_cast<int>(list.vertices.size());
    cmd.firstIndex = static_cast<int>(list.indices.size());
    const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
    const float x1 = static_cast<float>(r.x + r.w), y1 = static_cast<float>(r.y + r.h);
    // The corners go round from the top left, and the texture coordinates go with them from 0, 0
    // to 1, 1. The partial picture change further down relies on this match.
    list.vertices.push_back({{x0, y0}, colour, {0, 0}});
    list.vertices.push_back({{x1, y0}, colour, {1, 0}});
    list.vertices.push_back({{x1, y1}, colour, {1, 1}});
    list.vertices.push_back({{x0, y1}, colour, {0, 1}});
    // Two triangles sharing a diagonal. The numbers start at 0 for each quad, since they count
    // from the command's own first vertex and not from the start of the list.
    for (int i : {0, 1, 2, 0, 2, 3}) list.indices.push_back(i);
    cmd.vertexCount = 4;
    cmd.indexCount = 6;
    return *this;
  }
};

constexpr DrawColour kRed{255, 0, 0, 255};
constexpr DrawColour kBlue{0, 0, 255, 255};
constexpr DrawColour kGreen{0, 255, 0, 255};
// A quad's bounds with the pixel spared for the renderer's rounding.
PixelRect Spared(PixelRect r) {
  // One pixel is added on every side, so the width and height grow by two: {500, 500, 100, 100}
  // becomes {499, 499, 102, 102}.
  return {r.x - 1, r.y - 1, r.w + 2, r.h + 2};
}

TEST(ChangedAreaTest, OnlyThePiecesOneListDrawsAndTheOtherDoesNotChange) {
  // "a" and "c" overlap between 150 and 300 both ways, which the row on drawing order needs. "b"
  // lies apart from both, so its changes must not spread to them.
  const PixelRect a{100, 100, 200, 200}, b{500, 500, 100, 100}, c{150, 150, 300, 300};
  struct Case {
    const char* what;
    DrawList before, now;
    // When the whole screen counts as changed, the row expects no rectangles besides.
    bool whole;
    std::vector<PixelRect> rects;
  };
  const std::vector<Case> cases = {
      {"the same lists change nothing",
       QuadList().Quad(a, kRed).Quad(b, kBlue).list,
       QuadList().Quad(a, kRed).Quad(b, kBlue).list,
       false,
       {}},
      {"a quad of a new colour changes its bounds only",
       QuadList().Quad(a, kRed).Quad(b, kBlue).list,
       QuadList().Quad(a, kRed).Quad(b, kGreen).list,
       false,
       {Spared(b)}},
      {"a quad put between two others changes its own bounds only",
       QuadList().Quad(a, kRed).Quad(b, kBlue).list,
       QuadList().Quad(a, kRed).Quad({700, 100, 50, 50}, kGreen).Quad(b, kBlue).list,
       false,
       {Spared({700, 100, 50, 50})}},
      {"a moved quad changes where it was and where it is",
       QuadList().Quad(a, kRed).list,
       QuadList().Quad({800, 1500, 200, 200}, kRed).list,
       false,
       {Spared({800, 1500, 200, 200}), Spared(a)}},
      {"two overlapping quads drawn the other way round change where the one now on top lies",
       QuadList().Quad(a, kRed).Quad(c, kBlue).list,
       QuadList().Quad(c, kBlue).Quad(a, kRed).list,
       false,
       {Spared(a)}},
      {"a change over most of the screen is whole",
       QuadList().Quad({0, 0, 1080, 1920}, kRed).list,
       QuadList().Quad({0, 0, 1080, 1920}, kBlue).list,
       true,
       {}},
  };
  for (const Case& test : cases) {
    const ChangedArea area = Compare(test.before, test.now);
    EXPECT_EQ(area.whole, test.whole) << test.what;
    std::vector<PixelRect> got = area.rects, want = test.rects;
    // The order in which Compare lists its rectangles is not part of what is tested, so both sides
    // are sorted before they are compared.
    const auto order = [](const PixelRect& l, const PixelRect& r) {
      return std::tie(l.x, l.y, l.w, l.h) < std::tie(r.x, r.y, r.w, r.h);
    };
    std::sort(got.begin(), got.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(got, want) << test.what;
  }

  DrawList resized = QuadList().Quad(a, kRed).list;
  // The quad is the same in both lists, so the size alone must make the change whole.
  resized.outputWidth = 540;
  resized.outputHeight = 960;
  EXPECT_TRUE(Compare(QuadList().Quad(a, kRed).list, resized).whole) << "a new output size";
}

TEST(ChangedAreaTest, APictureChangedInPartChangesOnlyThatPartOfItsQuad) {
  const PixelRect field{100, 400, 800, 400};
  // The two keys differ only in their number, so the quads match in place and colour but show
  // different pictures.
  const TextureKey before{.kind = TextureKind::Text, .number = 1};
  const TextureKey after{.kind = TextureKind::Text, .number = 2};
  const DrawList was = QuadList().Quad(field, kRed, before).list;
  const DrawList now = QuadList().Quad(field, kRed, after).list;
  // Its last quarter of rows differ, from the middle across.
  const PictureChange lastRows = [](const TextureKey&, const TextureKey&) {
    return std::optional<PictureSpan>(PictureSpan{0.5f, 0.75f, 1, 1});
  };
  const ChangedArea area = Compare(was, now, lastRows);
  ASSERT_FALSE(area.whole);
  EXPECT_EQ(area.rects, std::vector<PixelRect>{Spared({500, 700, 400, 100})});

  // No answer means that it is not known what differs, so the whole quad has to count as changed.
  const PictureChange unknown = [](const TextureKey&, const TextureKey&) {
    return std::optional<PictureSpan>();
  };
  EXPECT_EQ(Compare(was, now, unknown).rects, std::vector<PixelRect>{Spared(field)});
  // Moved as well, the quad changes whole, wherever its picture changed.
  const DrawList moved = QuadList().Quad({100, 420, 800, 400}, kRed, after).list;
  EXPECT_EQ(Compare(was, moved, lastRows).rects,
            std::vector<PixelRect>{Bounding(Spared(field), Spared({100, 420, 800, 400}))});
}

TEST(ChangedAreaTest, RectanglesThatOverlapOrAreTooManyAreMerged) {
  std::vector<PixelRect> area;
  // The last argument is the most rectangles the area may hold.
  AddToArea(area, {0, 0, 10, 10}, 2);
  AddToArea(area, {5, 5, 10, 10}, 2);
  EXPECT_EQ(area, (std::vector<PixelRect>{{0, 0, 15, 15}})) << "overlapping ones become one";
  // This one is apart from the first and brings the area to its limit of two. The next one makes
  // three. Joining {0, 0, 15, 15} with {100, 0, 10, 10} gives 110 x 15 = 1650 pixels, while any
  // pair with the one at y 500 needs at least 15 x 510 = 7650 pixels, so the first two are merged.
  AddToArea(area, {100, 0, 10, 10}, 2);
  AddToArea(area, {0, 500, 10, 10}, 2);
  // Three apart, at most two: the two whose bounding box wastes least are merged.
  ASSERT_EQ(area.size(), 2u);
  EXPECT_NE(std::find(area.begin(), area.end(), PixelRect{0, 0, 110, 15}), area.end());
  EXPECT_NE(std::find(area.begin(), area.end(), PixelRect{0, 500, 10, 10}), area.end());
}

}  // namespace
}  // namespace kestrel::platform::engine_test
