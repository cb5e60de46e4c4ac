// Every text a reader sees, on every screen and in both themes, stands out from what is
// drawn beneath it as WCAG 2.x success criterion 1.4.3 asks: relative luminance of the sRGB
// colours, the ratio (L1 + 0.05) / (L2 + 0.05), at least 4.5:1, or 3:1 for large text (44 px
// bold and larger). A failure is one line: screen, theme, object path, text, ratio, needed.
//
// The screens: one app run a theme walks them as a person would: loading, the gallery (and
// its end, scrolled to), the ribbon, a tutorial, a dark FX (Aurora) and a bright one (Plasma)
// playing under their options, the end panel, the settings, a toast over them ("Sound OFF"
// from the Sound row), the rating panel, the share sheet and its toast "Copied". Each screen reads
// the texts of its own panels; what lies dimmed behind a panel was read on its own screen. The HTTP
// double serves a feed of six apps, so that the names on the promotion buttons (the ribbon, the
// gallery's strip, the end panel's card) are read too.
//
// A text is measured in the frame as it stands; the app is not stepped meanwhile, so an FX
// beneath it holds still.
// - Which texts: active in the hierarchy, enabled, with words, a font size and some opacity
//   of their own and of their groups, and drawing at least one pixel (off screen, clipped
//   away or under something opaque they draw none, and are not read). Two kinds are left
//   out, as the criterion leaves out incidental text: the shadow of a caption (a text with
//   the same words drawn over most of it just after; it is background for the caption), and
//   a text behind an overlay that takes the taps meant for it (the gallery under the
//   settings' dimmed backdrop, the options under the end panel): an inactive part of the
//   interface.
// - Its glyphs: the frame is drawn twice more, with the text's colour made white and then
//   black, its alpha kept. Their difference is how much each pixel shows of the text after
//   every opacity and scrim on the way to the screen, whatever is beneath.
// - Its ink: the frame's colour where the glyphs show fully (within 5% of the text's
//   fullest pixel), so that the text's alpha, its groups' opacity and any scrim over it
//   count; the median luminance where those differ (a see-through text over an FX).
// - Its background: the frame's pixels that the text does not touch, in the glyphs'
//   bounding box grown by a quarter of the font size. These are exactly the pixels of the
//   frame drawn with the text hidden, without a third draw; a caption's shadow or a scrim
//   counts as background, and what the letters themselves hide does not.
// - Its ratio: the ink against each background pixel; the figure is the one reached by all
//   but the tenth of the background least in contrast (the 10th percentile). On a plain
//   background that is the ratio of the two colours; over an FX a tenth of the text's
//   surroundings, a word's worth, may come too close to the ink, and no more.
// Glyph stems are a few pixels wide, so frames are read at the full 1080 x 1920: at a
// quarter of that no pixel of a caption shows its ink fully.
//
// A small scene with known colours shows that the check tells a readable text from an
// unreadable one to the hundredth of a ratio, and which texts it leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "contrast.h"
#include "engine_fixture.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "promo_feed.h"

namespace kestrel::testing {
namespace {

using platform::Color;
using platform::GameObject;

// --- The measure ---------------------------------------------------------------------

constexpr double kBodyRatio = 4.5;
constexpr double kLargeTextRatio = 3.0;
constexpr int kLargeTextSize = 44;  // bold, and larger

// What one text gets against what is drawn beneath it.
struct TextContrast {
  std::string path;
  std::string text;
  double ratio = 0;
  double required = kBodyRatio;
  bool passes() const { return ratio >= required; }
};

double RequiredRatio(const platform::Text& text) {
  return text.bold && text.fontSize >= kLargeTextSize ? kLargeTextRatio : kBodyRatio;
}

std::string RatioText(double ratio) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f:1", ratio);
  return out;
}

constexpr double kFullCoverage = 0.95;
constexpr double kWorstShare = 0.10;
constexpr int kScreenWidth = static_cast<int>(platform::kLogicalScreen.x);
constexpr int kScreenHeight = static_cast<int>(platform::kLogicalScreen.y);

// A rectangle of surface pixels, from the top-left, right and bottom edges excluded.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  PixelBox Grown(int by) const {
    return {std::max(0, x0 - by), std::max(0, y0 - by), std::min(kScreenWidth, x1 + by),
            std::min(kScreenHeight, y1 + by)};
  }
};

// The pixels a layout rectangle (origin bottom-left, y up) covers, within the screen.
PixelBox BoxOf(const platform::Rect& r) {
  const PixelBox box{static_cast<int>(std::floor(r.x)),
                     static_cast<int>(std::floor(kScreenHeight - (r.y + r.height))),
                     static_cast<int>(std::ceil(r.x + r.width)),
                     static_cast<int>(std::ceil(kScreenHeight - r.y))};
  return box.Grown(0);
}

// The frame as it stands, read once; ReadFrame gives the bytes R, G, B, A.
class Frame {
 public:
  explicit Frame(const platform::SdlRenderer& renderer) {
    EXPECT_TRUE(renderer.ReadFrame(rgba_)) << "the frame is not headless";
    rgba_.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  }
  uint32_t ArgbAt(int x, int y) const {
    const uint32_t p = rgba_[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
    return 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
  }

 private:
  std::vector<uint32_t> rgba_;
};

bool Contains(const platform::Rect& r, platform::Vector2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

float OverlapArea(const platform::Rect& a, const platform::Rect& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

bool IsWithin(const platform::GameObject* object, const platform::GameObject* ancestor) {
  for (; object; object = object->parent()) {
    if (object == ancestor) return true;
  }
  return false;
}

struct Candidate {
  platform::Text* text;
  const platform::GameObject* object;
  size_t order;
};
struct TapTaker {
  const platform::GameObject* object;
  size_t order;
  platform::DrawState state;
};

// The frame's pixels in `box`, as 0xAARRGGBB.
std::vector<uint32_t> Read(const platform::SdlRenderer& renderer, const PixelBox& box) {
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(box.width()) * static_cast<size_t>(box.y1 - box.y0));
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) pixels.push_back(renderer.PixelAt(x, y));
  }
  return pixels;
}

std::vector<uint32_t> DrawnWithColour(platform::Engine& engine, platform::SdlRenderer& renderer,
                                      platform::Text& text, platform::Color colour,
                                      const PixelBox& box) {
  text.SetColor(colour);
  renderer.Render(engine, engine.overlay());
  return Read(renderer, box);
}

int Coverage(uint32_t white, uint32_t black) {
  int sum = 0;
  for (int shift : {0, 8, 16}) {
    sum += std::max(
        0, static_cast<int>(white >> shift & 0xFF) - static_cast<int>(black >> shift & 0xFF));
  }
  return sum;
}

// Measures every readable text under `roots` (the file comment says which those are).
// The texts keep their colours; the renderer has drawn the frame as it stands when this
// returns.
std::vector<TextContrast> MeasureTexts(platform::Engine& engine, platform::SdlRenderer& renderer,
                                       const std::vector<const platform::GameObject*>& roots) {
  std::vector<Candidate> candidates;
  std::vector<TapTaker> tapTakers;
  size_t order = 0;
  renderer.Render(engine, engine.overlay());  // lays the tree out, too
  const Frame frame(renderer);
  platform::VisitInDrawOrder(
      engine, [&](const platform::GameObject& o, const platform::DrawState& state) {
        ++order;
        if (state.alpha <= 0) return;
        for (const auto& component : o.components()) {
          auto* graphic = dynamic_cast<platform::Graphic*>(component.get());
          if (!graphic || !graphic->enabled) continue;
          if (graphic->raycastTarget && state.blocksRaycasts)
            tapTakers.push_back({&o, order, state});
          auto* text = dynamic_cast<platform::Text*>(graphic);
          if (!text || text->text().empty() || text->fontSize <= 0 || text->color().a <= 0)
            continue;
          if (std::any_of(roots.begin(), roots.end(),
                          [&](const auto* root) { return IsWithin(&o, root); })) {
            candidates.push_back({text, &o, order});
          }
        }
      });

  auto isShadow = [&](const Candidate& c) {
    const platform::Rect& r = c.object->worldRect();
    return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& above) {
      return above.order > c.order && above.text->text() == c.text->text() &&
             OverlapArea(above.object->worldRect(), r) >= 0.5f * r.width * r.height;
    });
  };
  auto isBehindOverlay = [&](const Candidate& c) {
    const platform::Rect& r = c.object->worldRect();
    const platform::Vector2 centre{r.x + r.width / 2, r.y + r.height / 2};
    const TapTaker* top = nullptr;
    for (const TapTaker& t : tapTakers) {
      if (t.state.clipped && !Contains(t.state.clip, centre)) continue;
      if (Contains(t.object->worldRect(), centre)) top = &t;
    }
    return top && top->order > c.order && !IsWithin(top->object, c.object);
  };

  std::vector<TextContrast> out;
  for (const Candidate& c : candidates) {
    if (isShadow(c) || isBehindOverlay(c)) continue;
    platform::Text& text = *c.text;
    const platform::Color own = text.color();
    // A text may spill a little past its rectangle; a font size around it holds it.
    const PixelBox region = BoxOf(c.object->worldRect()).Grown(text.fontSize);
    if (region.empty()) continue;
    const std::vector<uint32_t> white =
        DrawnWithColour(engine, renderer, text, {1, 1, 1, own.a}, region);
    const std::vector<uint32_t> black =
        DrawnWithColour(engine, renderer, text, {0, 0, 0, own.a}, region);
    text.SetColor(own);

    std::vector<int> coverage(white.size());
    int fullest = 0;
    PixelBox glyphs{region.x1, region.y1, region.x0, region.y0};
    for (int y = region.y0, i = 0; y < region.y1; ++y) {
      for (int x = region.x0; x < region.x1; ++x, ++i) {
        const int shown = coverage[static_cast<size_t>(i)] =
            Coverage(white[static_cast<size_t>(i)], black[static_cast<size_t>(i)]);
        if (shown == 0) continue;
        fullest = std::max(fullest, shown);
        glyphs = {std::min(glyphs.x0, x), std::min(glyphs.y0, y), std::max(glyphs.x1, x + 1),
                  std::max(glyphs.y1, y + 1)};
      }
    }
    if (fullest == 0) continue;  // nothing of it reaches the screen

    std::vector<double> ink;
    std::vector<double> background;
    const PixelBox around = glyphs.Grown(std::max(1, text.fontSize / 4));
    for (int y = region.y0, i = 0; y < region.y1; ++y) {
      for (int x = region.x0; x < region.x1; ++x, ++i) {
        const int shown = coverage[static_cast<size_t>(i)];
        if (shown >= kFullCoverage * fullest) {
          ink.push_back(RelativeLuminance(frame.ArgbAt(x, y)));
        } else if (shown == 0 && around.Contains(x, y)) {
          background.push_back(RelativeLuminance(frame.ArgbAt(x, y)));
        }
      }
    }
    std::nth_element(ink.begin(), ink.begin() + static_cast<ptrdiff_t>(ink.size() / 2), ink.end());
    const double inkLuminance = ink[ink.size() / 2];
    std::vector<double> ratios;
    ratios.reserve(background.size());
    for (double l : background) ratios.push_back(ContrastRatio(inkLuminance, l));
    double ratio = 1;  // letters with nothing around them cannot be told from it
    if (!ratios.empty()) {
      const auto worst = ratios.begin() + static_cast<ptrdiff_t>(
                                              kWorstShare * static_cast<double>(ratios.size() - 1));
      std::nth_element(ratios.begin(), worst, ratios.end());
      ratio = *worst;
    }
    out.push_back({c.object->Path(), text.text(), ratio, RequiredRatio(text)});
  }
  renderer.Render(engine, engine.overlay());
  return out;
}

// --- The check on known colours -----------------------------------------------------

class ContrastCheckTest : public platform::engine_test::EngineFixture {
 protected:
  static constexpr float kBand = 160;
  // A full-width band of `colour`, its top `y` px below the screen's top.
  GameObject& Band(const std::string& name, float y, Color colour) {
    GameObject& band = Object(name, screen_);
    Place(band, 0, y, 1080, kBand);
    band.AddComponent<platform::Image>().SetColor(colour);
    return band;
  }
  platform::Text& Label(GameObject& band, const std::string& words, Color colour, int size,
                        bool bold) {
    GameObject& o = Object("Label", &band);
    Place(o, 100, 40, 700, 80);
    auto& text = o.AddComponent<platform::Text>();
    text.SetText(words);
    text.SetColor(colour);
    text.fontSize = size;
    text.bold = bold;
    text.raycastTarget = false;
    return text;
  }
  // Places `o` by its top-left corner inside its parent, in screen terms (y down).
  static void Place(GameObject& o, float x, float y, float w, float h) {
    platform::RectTransform& t = o.EditRect();
    t.anchorMin = t.anchorMax = t.pivot = {0, 1};
    t.anchoredPosition = {x, -y};
    t.sizeDelta = {w, h};
  }

  void SetUp() override {
    screen_ = &Object("Screen");
    platform::RectTransform& t = screen_->EditRect();
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {0, 0};
    screen_->AddComponent<platform::Canvas>();
    renderer = platform::SdlRenderer::CreateHeadless(platform::RendererSettings{});
    ASSERT_NE(renderer, nullptr);
  }

  GameObject* screen_ = nullptr;
  std::unique_ptr<platform::SdlRenderer> renderer;
};

TEST_F(ContrastCheckTest, TellsReadableTextFromUnreadableToTheHundredth) {
  const Color white = Color::White();
  const Color black = Color::Black();
  const Color faintWhite{1, 1, 1, 0.3f};
  struct Case {
    const char* what;
    Color background, ink;
    int size;
    bool bold;
    double ratio;  // worked out by hand from the colours
    bool passes;
  };
  const Case cases[] = {
      {"the light toast's ink on its pill", Color::FromBytes(0x24, 0x26, 0x2D),
       Color::FromBytes(0x16, 0x18, 0x1D), 36, false, 1.18, false},
      {"white on black", black, white, 36, false, 21.0, true},
      {"#767676 on white, just enough for body text", white, Color::FromBytes(0x76, 0x76, 0x76), 36,
       false, 4.54, true},
      {"#777777 on white, just too little for body text", white, Color::FromBytes(0x77, 0x77, 0x77),
       36, false, 4.48, false},
      {"#808080 on white, large (44 px bold)", white, Color::FromBytes(0x80, 0x80, 0x80), 44, true,
       3.95, true},
      {"#808080 on white, bold but not large", white, Color::FromBytes(0x80, 0x80, 0x80), 36, true,
       3.95, false},
      {"white at 30% opacity on black: the reader sees #4D4D4D", black, faintWhite, 36, false, 2.48,
       false},
  };
  float y = 0;
  for (const Case& c : cases) {
    Label(Band(c.what, y, c.background), "Sound OFF 1.23", c.ink, c.size, c.bold);
    y += kBand;
  }
  // White over black with white beneath part of its words: a thin line, a small share of
  // its surroundings, leaves it readable; a wide stripe does not.
  struct Stripe {
    const char* what;
    float width;
    bool passes;
  };
  const Stripe stripes[] = {
      {"white over black with a thin white line beneath", 4, true},
      {"white over black with a wide white stripe beneath", 160, false},
  };
  for (const Stripe& s : stripes) {
    GameObject& band = Band(s.what, y, black);
    GameObject& stripe = Object("Stripe", &band);
    Place(stripe, 450 - s.width / 2, 20, s.width, 120);
    stripe.AddComponent<platform::Image>().SetColor(white);
    Label(band, "Sound OFF 1.23", white, 36, false);
    y += kBand;
  }
  // Not read at all: a text under an opaque card, one behind a dimmed backdrop that takes
  // the taps meant for it, and a caption's shadow (the caption above it is read).
  GameObject& covered = Band("covered by an opaque card", y, black);
  Label(covered, "Hidden", white, 36, false);
  GameObject& card = Object("Card", &covered);
  Place(card, 0, 0, 1080, kBand);
  card.AddComponent<platform::Image>().SetColor(Color::FromBytes(0x24, 0x26, 0x2D));
  GameObject& dimmed = Band("behind a dimmed backdrop", y + kBand, black);
  Label(dimmed, "Behind", white, 36, false);
  GameObject& backdrop = Object("Backdrop", &dimmed);
  Place(backdrop, 0, 0, 1080, kBand);
  backdrop.AddComponent<platform::Image>().SetColor({0, 0, 0, 0.55f});
  backdrop.AddComponent<platform::Button>();
  GameObject& shadowed = Band("a caption with its shadow", y + 2 * kBand, black);
  GameObject& shadow = Label(shadowed, "Speed", {0, 0, 0, 0.7f}, 28, false).gameObject();
  shadow.name = "Shadow";
  shadow.EditRect().anchoredPosition = {102, -42};
  Label(shadowed, "Speed", white, 28, false);

  const std::vector<TextContrast> measured = MeasureTexts(*engine, *renderer, {screen_});
  auto find = [&](const std::string& band) -> const TextContrast* {
    for (const TextContrast& m : measured) {
      if (m.path == "Screen/" + band + "/Label") return &m;
    }
    return nullptr;
  };
  for (const Case& c : cases) {
    const TextContrast* m = find(c.what);
    ASSERT_NE(m, nullptr) << c.what << ": not measured";
    EXPECT_NEAR(m->ratio, c.ratio, 0.01) << c.what;
    EXPECT_EQ(m->passes(), c.passes)
        << c.what << ": " << RatioText(m->ratio) << " against " << RatioText(m->required);
  }
  for (const Stripe& s : stripes) {
    const TextContrast* m = find(s.what);
    ASSERT_NE(m, nullptr) << s.what << ": not measured";
    EXPECT_EQ(m->passes(), s.passes) << s.what << ": " << RatioText(m->ratio);
  }
  EXPECT_EQ(find("covered by an opaque card"), nullptr);
  EXPECT_EQ(find("behind a dimmed backdrop"), nullptr);
  EXPECT_NE(find("a caption with its shadow"), nullptr);
  EXPECT_TRUE(std::none_of(measured.begin(), measured.end(),
                           [](const TextContrast& m) { return m.path.ends_with("/Shadow"); }));
}

// --- The app's screens -----------------------------------------------------------------

struct Theme {
  const char* name;
  int dark;  // the stored "DARK"
};

void PrintTo(const Theme& theme, std::ostream* out) {
  *out << theme.name;
}

std::string ThemeName(const ::testing::TestParamInfo<Theme>& theme) {
  return theme.param.dark ? "Dark" : "Light";
}

class AppContrastTest : public ::testing::TestWithParam<Theme> {};

TEST_P(AppContrastTest, EveryTextOnEveryScreenIsReadable) {
  const Theme theme = GetParam();
  AppHarness::Options options;
  options.prefs = {{"DARK", theme.dark}};
  AppHarness app(std::move(options));
  ServeFeed(app.http, Apps(6));
  platform::RendererSettings look;
  look.fontPath = app.host->data().settings.fontPath;
  look.assetsDir = KESTREL_SOURCE_ASSETS;
  const auto renderer = platform::SdlRenderer::CreateHeadless(look);
  ASSERT_NE(renderer, nullptr);

  std::string failures;
  // Measures the texts of `panels`, which must be shown.
  auto screen = [&](const std::string& name, std::vector<std::string> panels) {
    std::vector<const GameObject*> roots;
    for (const std::string& panel : panels) {
      const GameObject* root = app.Find(panel);
      if (root && root->activeInHierarchy()) {
        roots.push_back(root);
      } else {
        ADD_FAILURE() << name << ", " << theme.name << ": " << panel << " is not shown";
      }
    }
    const std::vector<TextContrast> measured = MeasureTexts(app.engine(), *renderer, roots);
    EXPECT_FALSE(measured.empty()) << name << ", " << theme.name << ": no text was read";
    for (const TextContrast& m : measured) {
      if (m.passes()) continue;
      failures += "\n  " + name + ", " + theme.name + ", " + m.path + ", \"" + m.text + "\", " +
                  RatioText(m.ratio) + ", needs " + RatioText(m.required);
    }
  };

  app.RunFor(0.5);
  screen("loading", {"LoadingCanvas"});
  app.RunFor(6.5);
  screen("gallery", {"GalleryScreen"});
  // The rest of the gallery, below the first screenful.
  ASSERT_NE(app.Find("shop0/Scroll"), nullptr);
  app.Find("shop0/Scroll")->GetComponent<platform::ScrollRect>()->SetVerticalNormalizedPosition(0);
  app.Step();
  screen("gallery, scrolled to its end", {"GalleryScreen"});
  app.Find("shop0/Scroll")->GetComponent<platform::ScrollRect>()->SetVerticalNormalizedPosition(1);
  app.Step();
  app.Tap("TopBGkestrel/MoreGamesButton");
  app.RunFor(0.5);
  screen("ribbon", {"CP_Ribbon"});
  app.Tap("CP_Ribbon/CloseButton");
  app.RunFor(0.5);

  app.Tap("Aurora");
  app.RunFor(0.5);
  screen("tutorial", {"FXScreen"});
  app.Tap("StartButton");
  app.RunFor(6);
  screen("Aurora playing", {"FXScreen"});
  // The countdown of 30 s ends, and 4 s later the end panel shows its controls.
  app.RunFor(29);
  screen("end panel", {"Lookaround", "CP_MoreGames"});
  app.Tap("BackButton");
  app.RunFor(0.5);

  app.Tap("Plasma");
  app.RunFor(0.5);
  app.Tap("StartButton");
  app.RunFor(3);
  screen("Plasma playing", {"FXScreen"});
  app.RunFor(32);
  app.Tap("BackButton");
  app.RunFor(0.5);

  app.Tap("SettingsButton");
  app.RunFor(0.5);
  screen("settings", {"SettingsMenu"});
  app.Tap("SoundRow");
  app.RunFor(0.5);  // the toast has faded in
  screen("toast", {"ToastCanvas"});
  app.RunFor(2);
  app.Tap("RateRow");
  app.RunFor(0.5);
  screen("rating panel", {"RateUsPanel"});
  // Two stars open the feedback form: its field, placeholder and counter, then the counter
  // and the note it shows at the limit.
  app.Tap("Star2");
  app.Tap("ShopCanvas/RateUs/RateUsPanel/Card/RateButton");
  app.RunFor(0.5);
  screen("feedback form", {"RateUsPanel"});
  if (auto* field = app.Find("FeedbackCard/Field")) {
    if (auto* input = field->GetComponent<platform::InputField>()) {
      input->SetText("Lovely pieces. " + std::string(2000, 'x'));
    }
  }
  app.RunFor(0.5);
  screen("feedback form at its limit", {"RateUsPanel"});
  app.PressBack();
  app.Tap("ShareRow");
  app.RunFor(0.5);
  screen("share sheet", {"ShareSheet"});
  app.Tap("CopyRow");
  app.RunFor(0.5);
  screen("toast after Copy", {"ToastCanvas"});

  EXPECT_TRUE(failures.empty()) << "texts that do not stand out from what is beneath them:"
                                << failures;
}

INSTANTIATE_TEST_SUITE_P(BothThemes, AppContrastTest,
                         ::testing::Values(Theme{"dark", 1}, Theme{"light", 0}), ThemeName);

}  // namespace
}  // namespace kestrel::testing
