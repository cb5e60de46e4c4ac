// The generated art: every sprite the screens and catalogues name is drawn at its size;
// nine-sliced shapes keep their outer corners clear and their stretched middles even; white
// shapes and icons are pure white wherever they show and have soft edges; the shadow is a
// soft black; the pictures (the app icon and one for every FX of the table) are opaque
// inside their rounded corners and differ from one another; drawing is repeatable and
// AddKestrelArt fills an asset store with all of it.
#include "scenes/Art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fx/effects/Collection.h"
#include "scenes/parts/ScreenParts.h"

namespace kestrel::art_test {
namespace {

using platform::Sprite;

// Pixels are stored row by row, so on a sprite 96 wide the pixel (3, 2) has index 2 * 96 + 3 =
// 195. The index is not range-checked, which is why the parameterised tests assert the pixel count
// before they read a position.
uint32_t At(const Sprite& s, int x, int y) {
  return s.pixels[static_cast<size_t>(y * s.width + x)];
}
// Alpha sits in the top byte. It is returned as int so that callers can write comparisons such as
// Alpha(a) > Alpha(b) + 1 in signed arithmetic.
int Alpha(uint32_t px) {
  return static_cast<int>(px >> 24);
}
// i counts bytes from the lowest: 0 to 2 are the colour channels and 3 would be alpha. The signed
// result matters because two channels are subtracted and the difference may be negative.
int Channel(uint32_t px, int i) {
  return static_cast<int>((px >> (8 * i)) & 255u);
}
// Looks at the colour bits alone, so white counts as white at whatever alpha, including half-clear
// edge pixels.
bool IsWhite(uint32_t px) {
  return (px & 0x00FFFFFFu) == 0x00FFFFFFu;
}

// ADD_FAILURE records the failure without ending the test, so an unknown name yields an empty
// sprite. The parameterised tests then stop at their ASSERTs on fixed sizes.
Sprite Make(const std::string& name) {
  std::optional<Sprite> sprite = MakeKestrelSprite(name);
  if (!sprite) {
    ADD_FAILURE() << name << " is not drawn";
    return {};
  }
  return *sprite;
}

// GoogleTest accepts just letters, digits and underscores in the name of a parameterised test, so
// "fx/plasma" becomes "fx_plasma". Works for a row type whose name is a C string or a std::string.
// Two rows must not end up with the same name.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row) {
  std::string name = row.param.name;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

struct Corner {
  int x, y;
};
std::vector<Corner> Corners(const Sprite& s) {
  return {{0, 0}, {s.width - 1, 0}, {0, s.height - 1}, {s.width - 1, s.height - 1}};
}

// The sizes of every pixel's alpha: whether a sprite has clear, solid and in-between pixels.
struct AlphaSpread {
  // Alpha 0, 255 and 1 to 254 respectively. A single pixel sets exactly one of them.
  bool clear = false, solid = false, soft = false;
};
AlphaSpread Spread(const Sprite& s) {
  AlphaSpread spread;
  // The flags only accumulate over the pixels. An empty sprite leaves all three false, so a test
  // that wants clear, solid and soft pixels fails on it.
  for (uint32_t px : s.pixels) {
    const int a = Alpha(px);
    spread.clear |= a == 0;
    spread.solid |= a == 255;
    spread.soft |= a > 0 && a < 255;
  }
  return spread;
}

// Fully clear pixels are left out, because their colour bits never show and may hold anything.
int CountNotWhite(const Sprite& s) {
  return static_cast<int>(std::count_if(s.pixels.begin(), s.pixels.end(),
                                        [](uint32_t px) { return Alpha(px) > 0 && !IsWhite(px); }));
}

// Nine-slicing stretches the middle columns across and the middle rows down, so each row
// must be alike across the middle columns and each column alike down the middle rows, or
// stretching would smear the shape.
void ExpectEvenMiddle(const Sprite& s) {
  // The middle runs from the left border up to, not including, width minus the right border: for
  // the 96 px card with borders of 36 that is columns 36 to 59, each compared with column 36.
  // Where two borders meet, as in the pill's 64 rows with 32 + 32, the middle is empty and that
  // loop checks nothing.
  const Sprite::Border& b = s.border;
  for (int y = 0; y < s.height; ++y) {
    for (int x = b.left; x < s.width - b.right; ++x) {
      // The ASSERT leaves this helper at the first uneven pixel, so one smeared row gives one
      // message rather than thousands. The calling test carries on.
      ASSERT_EQ(At(s, x, y), At(s, b.left, y)) << "row " << y << " changes at column " << x;
    }
  }
  for (int x = 0; x < s.width; ++x) {
    for (int y = b.top; y < s.height - b.bottom; ++y) {
      ASSERT_EQ(At(s, x, y), At(s, x, b.top)) << "column " << x << " changes at row " << y;
    }
  }
}

// Borders may meet but not overlap: the pill's 32 + 32 equals its height of 64 and passes, while
// one pixel more would make the two slices share a row.
void ExpectBorderInside(const Sprite& s) {
  const Sprite::Border& b = s.border;
  EXPECT_TRUE(b.left >= 0 && b.right >= 0 && b.top >= 0 && b.bottom >= 0);
  EXPECT_LE(b.left + b.right, s.width);
  EXPECT_LE(b.top + b.bottom, s.height);
}

bool NoBorder(const Sprite& s) {
  return s.border.left == 0 && s.border.right == 0 && s.border.top == 0 && s.border.bottom == 0;
}

// --- White shapes --------------------------------------------------------------------------

enum class Rounded { kAllCorners, kTopCorners };

struct ShapeCase {
  const char* name;
  int width, height;
  Sprite::Border border;  // all zero: drawn whole, never sliced
  // Decides whether the bottom corners must be clear or solid.
  Rounded rounded;
};

// GoogleTest finds PrintTo through the namespace of its argument and shows the row by name in
// failure messages instead of dumping its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

// The parameterised tests run under the suite name Art/ArtShapes, so the plain TESTs named
// ArtShapes below form a separate suite and need no parameter.
class ArtShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ArtShapes, WhiteAtItsSizeWithClearCornersAndAnEvenMiddle) {
  const ShapeCase& c = GetParam();
  const Sprite s = Make(c.name);
  // Size and pixel count are ASSERTs because everything after them indexes by width and height.
  // With a wrong size those reads would land on other pixels or past the end.
  ASSERT_EQ(s.width, c.width);
  ASSERT_EQ(s.height, c.height);
  ASSERT_EQ(s.pixels.size(), static_cast<size_t>(c.width * c.height));
  EXPECT_EQ(s.border.left, c.border.left);
  EXPECT_EQ(s.border.right, c.border.right);
  EXPECT_EQ(s.border.top, c.border.top);
  EXPECT_EQ(s.border.bottom, c.border.bottom);
  ExpectBorderInside(s);

  EXPECT_EQ(CountNotWhite(s), 0)
      << "pixels that show must be white, so the image colour tints them";
  const AlphaSpread spread = Spread(s);
  EXPECT_TRUE(spread.clear && spread.solid && spread.soft)
      << "clear outside, solid inside, soft edges";

  for (const Corner& k : Corners(s)) {
    const bool bottom = k.y == s.height - 1;
    // For the 96 px sheet, (0, 0) and (95, 0) must be clear while (0, 95) and (95, 95) must be
    // solid. For the other shapes all four must be clear.
    const int expected = (c.rounded == Rounded::kTopCorners && bottom) ? 255 : 0;
    EXPECT_EQ(Alpha(At(s, k.x, k.y)), expected) << "corner " << k.x << "," << k.y;
  }
  // With zero borders the middle would be the whole sprite, and a circle is not alike across all
  // its columns, so unsliced shapes are skipped.
  if (!NoBorder(s)) ExpectEvenMiddle(s);
}

const ShapeCase kShapes[] = {
    // Nine-sliced: the rounded corners are the borders.
    {"card", 96, 96, {36, 36, 36, 36}, Rounded::kAllCorners},
    {"button", 64, 64, {24, 24, 24, 24}, Rounded::kAllCorners},
    {"pill", 96, 64, {32, 32, 32, 32}, Rounded::kAllCorners},
    {"slider_track", 32, 8, {4, 4, 4, 4}, Rounded::kAllCorners},
    // The sheet rises from the bottom edge: rounded on top, square below.
    {"sheet", 96, 96, {36, 0, 36, 36}, Rounded::kTopCorners},
    // Drawn whole.
    {"circle", 140, 140, {}, Rounded::kAllCorners},
    {"ring", 140, 140, {}, Rounded::kAllCorners},
};

INSTANTIATE_TEST_SUITE_P(Art, ArtShapes, ::testing::ValuesIn(kShapes), RowName<ShapeCase>);

// All points lie on column 70, half of the 140 px width. From the top edge, y = 2 falls within the
// 6 px stroke and y = 12 is past it, where the ring must be clear and the circle still solid.
TEST(ArtShapes, TheRingIsOpenAndTheCircleFilled) {
  const Sprite ring = Make("ring"), circle = Make("circle");
  EXPECT_EQ(Alpha(At(ring, 70, 70)), 0);
  EXPECT_EQ(Alpha(At(ring, 70, 2)), 255) << "the stroke";
  EXPECT_EQ(Alpha(At(ring, 70, 12)), 0) << "inside the 6 px stroke";
  EXPECT_EQ(Alpha(At(circle, 70, 70)), 255);
  EXPECT_EQ(Alpha(At(circle, 70, 12)), 255);
}

TEST(ArtShapes, TheShadowIsSoftBlackThatFadesOut) {
  const Sprite s = Make("shadow");
  ASSERT_EQ(s.pixels.size(), static_cast<size_t>(s.width * s.height));
  ExpectBorderInside(s);
  // The border must be strictly wider than the spread. If the fade reached into the middle,
  // stretching would draw it out along the card's sides.
  EXPECT_GT(s.border.left, kCardShadowSpread)
      << "the border holds the spread and the card's corner";
  ExpectEvenMiddle(s);
  std::set<int> levels;
  int strongest = 0;
  for (uint32_t px : s.pixels) {
    // Unlike the white shapes, this check covers clear pixels too: their colour bits must also be
    // zero.
    ASSERT_EQ(px & 0x00FFFFFFu, 0u) << "black";
    levels.insert(Alpha(px));
    strongest = std::max(strongest, Alpha(px));
  }
  EXPECT_LT(strongest, 255) << "a shadow never hides what is under it";
  EXPECT_GT(strongest, 0);
  EXPECT_GE(levels.size(), 16u) << "a gradual fall-off, not a hard edge";
  for (const Corner& k : Corners(s)) EXPECT_EQ(Alpha(At(s, k.x, k.y)), 0);
  // The middle of the shadow must hold the strongest alpha found anywhere, so the fade runs
  // outwards from it.
  EXPECT_EQ(Alpha(At(s, s.width / 2, s.height / 2)), strongest);
}

// --- Icons ---------------------------------------------------------------------------------

struct IconCase {
  const char* name;
};

void PrintTo(const IconCase& c, std::ostream* os) {
  *os << c.name;
}

class ArtIcons : public ::testing::TestWithParam<IconCase> {};

TEST_P(ArtIcons, WhiteOnClearAt96Px) {
  const Sprite s = Make(GetParam().name);
  ASSERT_EQ(s.width, 96);
  ASSERT_EQ(s.height, 96);
  ASSERT_EQ(s.pixels.size(), 96u * 96u);
  EXPECT_TRUE(NoBorder(s)) << "icons are never sliced";
  EXPECT_EQ(CountNotWhite(s), 0);
  const AlphaSpread spread = Spread(s);
  EXPECT_TRUE(spread.clear && spread.solid && spread.soft)
      << "clear around, solid strokes, soft edges";
  for (const Corner& k : Corners(s)) EXPECT_EQ(Alpha(At(s, k.x, k.y)), 0);
}

// A new icon has to be added here as well as to the drawn names, or the catalogue test below
// fails.
const IconCase kIcons[] = {
    {"icon_settings"}, {"icon_more"},  {"icon_sound_on"},     {"icon_sound_off"}, {"icon_light"},
    {"icon_dark"},     {"icon_star"},  {"icon_star_outline"}, {"icon_share"},     {"icon_privacy"},
    {"icon_rate"},     {"icon_close"}, {"icon_back"},         {"icon_play"},      {"icon_speed"},
    {"icon_timer"},    {"icon_music"},
};

INSTANTIATE_TEST_SUITE_P(Art, ArtIcons, ::testing::ValuesIn(kIcons), RowName<IconCase>);

TEST(ArtIcons, TheFilledStarCoversItsOutline) {
  // The lit and unlit rating stars swap in place, so they share one outline.
  const Sprite filled = Make("icon_star"), outline = Make("icon_star_outline");
  int outlineOnly = 0, filledOnly = 0;
  for (size_t i = 0; i < filled.pixels.size(); ++i) {
    // A pixel counts only when it differs by at least 2 levels: outline 200 over filled 199 is
    // accepted as rounding at a soft edge, 200 over 198 is not.
    outlineOnly += Alpha(outline.pixels[i]) > Alpha(filled.pixels[i]) + 1;
    filledOnly += Alpha(filled.pixels[i]) > Alpha(outline.pixels[i]) + 1;
  }
  EXPECT_EQ(outlineOnly, 0);
  EXPECT_GT(filledOnly, 500) << "the middle is filled";
}

// --- Pictures ------------------------------------------------------------------------------

struct PictureCase {
  std::string name;
  // Side of the square at each corner in which see-through pixels are allowed.
  int cornerRadius;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

class ArtPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ArtPictures, OpaqueInsideRoundedCornersAndFullOfColour) {
  const PictureCase& c = GetParam();
  const Sprite s = Make(c.name);
  ASSERT_EQ(s.width, 256);
  ASSERT_EQ(s.height, 256);
  ASSERT_EQ(s.pixels.size(), 256u * 256u);
  EXPECT_TRUE(NoBorder(s));
  for (const Corner& k : Corners(s)) EXPECT_EQ(Alpha(At(s, k.x, k.y)), 0);
  int holes = 0;
  std::set<uint32_t> colours;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      // A pixel is near a corner only when both coordinates are. With radius 30 on a 256 px
      // picture, (10, 10) is skipped, but (10, 100) lies on a straight edge and must be opaque.
      const bool nearCorner = (x < c.cornerRadius || x >= s.width - c.cornerRadius) &&
                              (y < c.cornerRadius || y >= s.height - c.cornerRadius);
      if (!nearCorner) holes += Alpha(At(s, x, y)) != 255;
      colours.insert(At(s, x, y) & 0x00FFFFFFu);
    }
  }
  EXPECT_EQ(holes, 0) << "see-through pixels away from the corners";
  EXPECT_GT(colours.size(), 256u) << "a picture, not a flat fill";
}

// Every FX of the table draws its picture ("fx/plasma" for Plasma).
std::vector<PictureCase> FxPictures() {
  std::vector<PictureCase> pictures;
  for (const FxEntry& fx : FxCollection()) pictures.push_back({FxPictureName(fx.name), 30});
  return pictures;
}
// Built before main runs. The thumbnail tests and the catalogue test share this one list.
const std::vector<PictureCase> kThumbnails = FxPictures();

INSTANTIATE_TEST_SUITE_P(ArtThumbnails, ArtPictures, ::testing::ValuesIn(kThumbnails),
                         RowName<PictureCase>);
INSTANTIATE_TEST_SUITE_P(ArtAppIcon, ArtPictures,
                         ::testing::Values(PictureCase{"kestrel_icon", 56}), RowName<PictureCase>);

TEST(ArtPictures, EveryThumbnailLooksDifferent) {
  std::vector<Sprite> thumbnails;
  // Each picture is drawn once up front, since the loops below compare it with every other one.
  for (const PictureCase& c : kThumbnails) thumbnails.push_back(Make(c.name));
  for (size_t i = 0; i < thumbnails.size(); ++i) {
    for (size_t j = i + 1; j < thumbnails.size(); ++j) {
      ASSERT_EQ(thumbnails[i].pixels.size(), thumbnails[j].pixels.size());
      long difference = 0;
      for (size_t k = 0; k < thumbnails[i].pixels.size(); ++k) {
        for (int ch = 0; ch < 3; ++ch)
          difference +=
              std::abs(Channel(thumbnails[i].pixels[k], ch) - Channel(thumbnails[j].pixels[k], ch));
      }
      // Averages over three channels of 65536 pixels, so the summed difference must exceed 8 *
      // 196608 = 1572864. Alpha is left out because the rounded corners are the same kind of hole
      // in each picture.
      const double mean = static_cast<double>(difference) /
                          (3.0 * static_cast<double>(thumbnails[i].pixels.size()));
      EXPECT_GT(mean, 8.0) << thumbnails[i].name << " and " << thumbnails[j].name << " look alike";
    }
  }
}

// --- The catalogue -------------------------------------------------------------------------

TEST(ArtCatalogue, TheNamesAreExactlyTheArtCheckedHere) {
  // Every generated sprite goes through one of the tables above, and none is drawn twice.
  std::multiset<std::string> expected{"shadow", "kestrel_icon"};
  for (const ShapeCase& c : kShapes) expected.insert(c.name);
  for (const IconCase& c : kIcons) expected.insert(c.name);
  for (const PictureCase& c : kThumbnails) expected.insert(c.name);

  const std::vector<std::string> names = KestrelArtNames();
  // A multiset ignores the order of the names but keeps repeats, so a name listed twice fails just
  // as a missing or extra one does.
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), expected);
}

TEST(ArtCatalogue, EveryNameDrawsTheSameSpriteTwice) {
  for (const std::string& name : KestrelArtNames()) {
    const std::optional<Sprite> first = MakeKestrelSprite(name), second = MakeKestrelSprite(name);
    ASSERT_TRUE(first && second) << name;
    EXPECT_EQ(first->name, name);
    EXPECT_FALSE(first->pixels.empty()) << name;
    EXPECT_EQ(first->width, second->width) << name;
    EXPECT_EQ(first->height, second->height) << name;
    EXPECT_TRUE(first->pixels == second->pixels) << name << " changes from one drawing to the next";
  }
}

TEST(ArtCatalogue, NamesThatAreNotArtGiveNothing) {
  // Lookup is by exact name: wrong case, a trailing space, a bare prefix and a file extension must
  // each miss.
  for (const char* name : {"", "Card", "card ", "fx/", "fx/unknown", "icon_", "kestrel_icon.png"}) {
    EXPECT_FALSE(MakeKestrelSprite(name).has_value()) << '"' << name << '"';
  }
}

TEST(ArtCatalogue, AddKestrelArtFillsTheStoreWithEverySprite) {
  platform::AssetStore store;
  AddKestrelArt(store);
  for (const std::string& name : KestrelArtNames()) {
    const platform::SpriteRef sprite = store.GetSprite(name);
    ASSERT_TRUE(sprite) << name;
    EXPECT_EQ(sprite->name, name);
    // Having a reference does not show that the picture was stored, so the pixels are required
    // before they are compared with a fresh drawing.
    ASSERT_TRUE(sprite->hasPixels()) << name << " was not added";
    EXPECT_TRUE(sprite->pixels == MakeKestrelSprite(name)->pixels) << name;
  }
}

}  // namespace
}  // namespace kestrel::art_test
