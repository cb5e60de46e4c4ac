// Aurora: the northern lights over dark mountains, built from user-interface objects. A
// night sky fading from near black to deep blue with a faint green glow low down, a few
// still stars, and three curtains of light (violet-topped at the back, green in the middle,
// teal in front) that fold slowly and shimmer: each curtain is a row of narrow tiles whose
// rays `TextMove` scrolls sideways (faster with the speed), laid along a curve that drifts
// on FX time (faster with the speed). The rays keep their light and dark parts close, so
// nothing flashes; the curtains cover a modest share of the screen, as blending is dear
// (and are drawn at full opacity: a tinted blend costs the software renderer three times as
// much as a plain one).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "fx/FxPlayback.h"
#include "fx/UIGradient.h"
#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "fx/effects/UiLayers.h"
#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Handle.h"
#include "platform/services/Assets.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::Color;
using platform::GameObject;
using platform::SpriteRef;

namespace {

// Lays the tiles that are its object's children along a slowly drifting fold: the
// curtain's shape. It only moves its own children, and only up and down.
class AuroraCurtain : public platform::ComponentOf<AuroraCurtain> {
 public:
  static constexpr std::string_view kTypeName = "AuroraCurtain";

  float baseline = 1100;    // the curtain's lower edge, in logical pixels from the bottom
  float fold = 60;          // how far the fold lifts and lowers it
  float foldLength = 1200;  // logical pixels from one fold to the next
  float foldPeriod = 20;    // FX seconds for a fold to travel its own length
  float phase = 0;          // radians into the fold at FX time 0

  void Awake() override;
  void Update() override;

 private:
  platform::Ref<FxPlayback> playback_;  // found at Awake
  double fxTime_ = 0;
};

// --- The sky ---------------------------------------------------------------------------

const Color kSkyTop = Color::FromBytes(3, 5, 16);
const Color kSkyLow = Color::FromBytes(10, 26, 48);
// The faint airglow over the mountains.
const Color kAirglow = Color::FromBytes(22, 64, 66);
// The mountains' feet and the highest peaks, in logical pixels from the bottom.
constexpr float kMountainFoot = 540;
constexpr float kMountainTop = 770;
// The airglow band's foot hides behind the far range, whose peaks all rise above it.
constexpr float kGlowBottom = 610;
constexpr float kGlowTop = 660;

const Color kMountainNear = Color::FromBytes(4, 6, 11);

Color SkyAt(float y) {
  const float up = std::clamp((y - kMountainFoot) / (kScreenHeight - kMountainFoot), 0.0f, 1.0f);
  return Mix(kSkyLow, kSkyTop, Smoothstep(0.0f, 0.85f, up));
}

// The whole screen at one sprite pixel a logical pixel, dithered by under one step so that
// the long dark gradient shows no bands. The still stars and the solid feet of the
// mountains are painted into it: as graphics of their own they would cost a draw each.
SpriteRef SkySprite() {
  auto sprite = NewSprite("Aurora sky", kScreenWidth, kScreenHeight);
  const int feetFrom = kScreenHeight - static_cast<int>(kMountainFoot) - 1;  // rows from the top
  for (int row = 0; row < kScreenHeight; ++row) {
    const Color c =
        row >= feetFrom ? kMountainNear : SkyAt(static_cast<float>(kScreenHeight - 1 - row));
    uint32_t* line = sprite->pixels.data() + static_cast<size_t>(row) * kScreenWidth;
    for (int col = 0; col < kScreenWidth; ++col) {
      const uint32_t h = Hash(static_cast<uint32_t>(row * kScreenWidth + col) ^ 0x5bd1e995u);
      const float d = (static_cast<float>(h & 0xFF) / 255.0f - 0.5f) / 255.0f;
      line[col] = Pixel({c.r + d, c.g + d, c.b + d, 1});
    }
  }
  // A few stars, more of them high up where the sky is darkest, some brighter and larger.
  std::mt19937 random(1987u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  constexpr int kStars = 40;
  const Color starlight{0.92f, 0.95f, 1.0f, 1};
  for (int i = 0; i < kStars; ++i) {
    const float x = 4 + unit(random) * (kScreenWidth - 8);
    const float y =
        kMountainTop + 60 + std::sqrt(unit(random)) * (kScreenHeight - kMountainTop - 80);
    const float radius = unit(random) < 0.25f ? 3.0f : 2.0f;
    const float strength = 0.45f + 0.5f * unit(random);
    const int centreRow = kScreenHeight - static_cast<int>(y);
    const int centreCol = static_cast<int>(x);
    for (int row = centreRow - 3; row <= centreRow + 3; ++row) {
      for (int col = centreCol - 3; col <= centreCol + 3; ++col) {
        const float dx = static_cast<float>(col - centreCol),
                    dy = static_cast<float>(row - centreRow);
        const float glow = std::clamp(1 - std::sqrt(dx * dx + dy * dy) / radius, 0.0f, 1.0f);
        uint32_t& p = sprite->pixels[static_cast<size_t>(row * kScreenWidth + col)];
        const Color under{static_cast<float>(p & 0xFF) / 255.0f,
                          static_cast<float>(p >> 8 & 0xFF) / 255.0f,
                          static_cast<float>(p >> 16 & 0xFF) / 255.0f, 1};
        p = Pixel(Mix(under, starlight, strength * glow * glow));
      }
    }
  }
  return sprite;
}

// --- The mountains -----------------------------------------------------------------------

// A ridge line in 0..1: smooth random heights at a few scales, the same on every run.
struct Ridge {
  std::vector<float> heights;
  Ridge(int width, uint32_t seed) : heights(static_cast<size_t>(width), 0.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float weight = 0.55f;
    for (int spacing = 360; spacing >= 12; spacing /= 2) {
      std::vector<float> knots(static_cast<size_t>(width / spacing + 2));
      for (float& k : knots) k = unit(random);
      for (int x = 0; x < width; ++x) {
        const int i = x / spacing;
        const float f =
            Smoothstep(0, 1, static_cast<float>(x % spacing) / static_cast<float>(spacing));
        heights[static_cast<size_t>(x)] +=
            weight * Mix(knots[static_cast<size_t>(i)], knots[static_cast<size_t>(i) + 1], f);
      }
      weight *= 0.5f;
    }
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    const float lo = *low, span = *high - *low;
    for (float& h : heights) h = (h - lo) / span;
  }
};

// Two ranges, the far one higher and a little lit by the aurora, the near one black-blue,
// from their highest peaks (top row) down to where both are solid.
SpriteRef MountainSprite() {
  const int height = static_cast<int>(kMountainTop - kMountainFoot);
  auto sprite = NewSprite("Aurora mountains", kScreenWidth, height);
  const Ridge far(kScreenWidth, 7u), near(kScreenWidth, 11u);
  const Color farColour = Color::FromBytes(16, 26, 40);
  const Color farRim = Color::FromBytes(30, 60, 62);
  const Color nearColour = kMountainNear;
  for (int col = 0; col < kScreenWidth; ++col) {
    // Heights above the mountains' foot.
    const float farTop = 90 + 140 * far.heights[static_cast<size_t>(col)];
    const float nearTop = 20 + 120 * near.heights[static_cast<size_t>(col)];
    for (int row = 0; row < height; ++row) {
      const float y = static_cast<float>(height - row) - 0.5f;
      const float inFar = std::clamp(farTop - y + 0.5f, 0.0f, 1.0f);
      const float inNear = std::clamp(nearTop - y + 0.5f, 0.0f, 1.0f);
      const Color farLit = Mix(farColour, farRim, std::exp(-std::max(farTop - y, 0.0f) / 6));
      const Color c = Mix(farLit, nearColour, inNear);
      const float alpha = std::max(inFar, inNear);
      sprite->pixels[static_cast<size_t>(row * kScreenWidth + col)] = Pixel({c.r, c.g, c.b, alpha});
    }
  }
  return sprite;
}

// --- The curtains ------------------------------------------------------------------------

struct CurtainLook {
  // How far apart the tiles are: TextMove moves a tile's rays a tile width a second at
  // speed 1, so this is also about the rays' speed in logical pixels a second there.
  int tileStep;
  int height;
  Color low, high;  // the colour at the lower edge and at the top
  float baseline, fold, foldLength, foldPeriod, phase;
};

// Far to near, the far one dimmer (its colours darker). Narrow tiles keep the steps
// between neighbours small where the fold slopes. Together they blend over under a third
// of the screen.
const CurtainLook kCurtains[] = {
    {14, 150, Color::FromBytes(60, 160, 130), Color::FromBytes(110, 60, 160), 1230, 70, 1500, 31,
     0.0f},
    {18, 190, Color::FromBytes(90, 255, 130), Color::FromBytes(50, 170, 170), 1000, 90, 1250, 23,
     2.0f},
    {24, 130, Color::FromBytes(70, 210, 180), Color::FromBytes(100, 70, 190), 790, 50, 950, 19,
     4.0f},
};
// Each tile reaches this far over the next: the renderer cuts a scrolled tile where its
// texture wraps and rounds both parts down to whole pixels, a pixel short on the right.
constexpr int kTileOverlap = 1;

// The rays of one tile, seamless where its edges meet: bright just above the lower edge,
// fading upwards, with gentle stripes (their light and dark differ by under a quarter of
// the brightness, so that they can race past at speed 10 without flickering).
SpriteRef RaysSprite(const CurtainLook& look) {
  const int width = look.tileStep + kTileOverlap;
  auto sprite = NewSprite("Aurora rays", width, look.height);
  const auto h = static_cast<float>(look.height);
  for (int col = 0; col < width; ++col) {
    const float u = (static_cast<float>(col) + 0.5f) / static_cast<float>(width);
    const float rays = 0.84f + 0.1f * std::sin(kTau * u) + 0.06f * std::sin(2 * kTau * u + 1.1f);
    for (int row = 0; row < look.height; ++row) {
      const float up = h - static_cast<float>(row) - 0.5f;  // above the lower edge
      const float profile = Smoothstep(0, 22, up) * std::exp(-up / (0.32f * h)) * (1 - up / h);
      const Color c = Mix(look.low, look.high, Smoothstep(0.05f, 0.75f, up / h));
      sprite->pixels[static_cast<size_t>(row * width + col)] =
          Pixel({c.r, c.g, c.b, rays * profile});
    }
  }
  return sprite;
}

void BuildSky(platform::Engine& engine, GameObject& slot) {
  AddImage(Place(engine, slot, "Sky", 0, 0, kScreenWidth, kScreenHeight)).SetSprite(SkySprite());
  // The airglow: opaque, its top in the sky's own colour, its foot behind the mountains.
  GameObject& glow =
      Place(engine, slot, "Airglow", 0, kGlowBottom, kScreenWidth, kGlowTop - kGlowBottom);
  AddImage(glow);
  auto& gradient = glow.AddComponent<UIGradient>();
  gradient.m_color1 = SkyAt(kGlowTop);
  gradient.m_color2 = kAirglow;
}

void BuildCurtains(platform::Engine& engine, GameObject& slot) {
  for (size_t i = 0; i < std::size(kCurtains); ++i) {
    const CurtainLook& look = kCurtains[i];
    GameObject& curtain =
        Place(engine, slot, "Curtain" + std::to_string(i + 1), 0, 0, kScreenWidth, kScreenHeight);
    auto& motion = curtain.AddComponent<AuroraCurtain>();
    motion.baseline = look.baseline;
    motion.fold = look.fold;
    motion.foldLength = look.foldLength;
    motion.foldPeriod = look.foldPeriod;
    motion.phase = look.phase;
    const SpriteRef rays = RaysSprite(look);
    for (int x = 0; x < kScreenWidth; x += look.tileStep) {
      AddScrollingTile(engine, curtain, "Rays", static_cast<float>(x), look.baseline, rays);
    }
  }
}

}  // namespace

void AuroraCurtain::Awake() {
  playback_ = gameObject().GetComponentInParent<FxPlayback>();
}

void AuroraCurtain::Update() {
  fxTime_ += engine().deltaTime() * FxPace(PlaybackSpeed(playback_.get()));
  const auto t = static_cast<float>(fxTime_);
  GameObject& curtain = gameObject();
  for (size_t i = 0; i < curtain.childCount(); ++i) {
    GameObject* tile = curtain.GetChild(i);
    const float x = tile->rect().anchoredPosition.x;
    // Two folds travelling at different paces, so the shape never quite repeats.
    const float a = kTau * (x / foldLength - t / foldPeriod) + phase;
    const float b = kTau * (x / (0.53f * foldLength) + t / (1.7f * foldPeriod)) + 2 * phase;
    const float y = baseline + fold * (std::sin(a) + 0.4f * std::sin(b)) / 1.4f;
    if (tile->rect().anchoredPosition.y != y) tile->EditRect().anchoredPosition.y = y;
  }
}

namespace {

void BuildAurora(platform::Engine& engine, GameObject& slot) {
  BuildSky(engine, slot);
  BuildCurtains(engine, slot);
  // Cut into pieces: most of it is solid rock, which is copied rather than blended.
  AddCutPicture(engine, slot, "Mountains", 0, kMountainFoot, *MountainSprite());
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawAuroraPicture() {
  Picture pic;
  pic.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0x040716), Hex(0x0E3346), Smoothstep(20.0f, 240.0f, p.y));
  });
  Stars(pic, 5, 80, 200, 0.8f);
  // Everything but the light's fall-off depends on the column alone.
  struct Column {
    float rays, low, high, far, near;
  };
  std::array<Column, Picture::kSize> columns{};
  for (size_t i = 0; i < columns.size(); ++i) {
    const float x = static_cast<float>(i) + 0.5f;
    columns[i] = {0.55f + 0.45f * (0.5f + 0.5f * std::sin(x * 0.28f + 2.0f * std::sin(x * 0.045f))),
                  124.0f + 24.0f * std::sin(x * 0.022f + 0.4f) + 9.0f * std::sin(x * 0.061f + 2.1f),
                  78.0f + 16.0f * std::sin(x * 0.03f + 2.5f),
                  198.0f + 14.0f * std::sin(x * 0.035f + 1.2f) + 7.0f * std::sin(x * 0.09f + 0.3f),
                  216.0f + 16.0f * std::sin(x * 0.026f + 3.1f) + 6.0f * std::sin(x * 0.11f + 1.0f)};
  }
  pic.Fill([&](V2 p, Colour& c) {
    const Column& col = columns[static_cast<size_t>(p.x)];
    float dy = p.y - col.low;
    float curtain = dy > 0 ? std::exp(-dy / 5.0f) : std::exp(dy / 58.0f);
    Glow(c, Ramp(Hex(0x4BFFB0), Hex(0x2BD9C8), Hex(0x7A5CFF), Smoothstep(0.0f, 90.0f, -dy)),
         0.9f * curtain * col.rays);
    dy = p.y - col.high;
    curtain = dy > 0 ? std::exp(-dy / 6.0f) : std::exp(dy / 40.0f);
    Glow(c, Mix(Hex(0x2BD9FE), Hex(0xFF5CCB), Smoothstep(0.0f, 60.0f, -dy)),
         0.4f * curtain * (1.3f - col.rays));
    Over(c, Hex(0x0B1828), Clamp01(p.y - col.far + 0.5f));
    Over(c, Hex(0x03070E), Clamp01(p.y - col.near + 0.5f));
  });
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry AuroraEntry() {
  return {.name = "Aurora", .build = BuildAurora, .picture = DrawAuroraPicture};
}

}  // namespace kestrel
