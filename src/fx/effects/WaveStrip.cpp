// Wave Strip: an ocean at dusk built from user-interface objects. A sky fading from deep
// indigo to warm peach, a low sun that sinks to the sea and rises again, thin clouds
// drifting by, and six bands of waves rolling sideways: the far ones small, pale and slow,
// the near ones large, deep blue and faster. Each band is a row of textured tiles that
// `TextMove` scrolls, so the waves roll faster as the speed rises (a wave length a second
// at speed 1, ten at speed 10); the swell, the clouds and the sun move on FX time, which
// also quickens with the speed. Nothing in it flashes: the wave textures keep their light
// and dark parts close, and the crests that cross the sky cover a small part of the screen.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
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
#include "platform/core/Math.h"
#include "platform/services/Assets.h"
#include "platform/ui/Ui.h"

namespace kestrel {

using platform::Color;
using platform::GameObject;
using platform::SpriteRef;
using platform::Vector2;

namespace {

// Moves its own object about the place it was put, on FX time: a slow swing (the swell
// lifting a band of waves, the sun going down and up again) and a steady drift to the left
// that comes round again after `wrapWidth` (a cloud). It touches nothing but its own
// object's position.
class DuskMotion : public platform::ComponentOf<DuskMotion> {
 public:
  static constexpr std::string_view kTypeName = "DuskMotion";

  platform::Vector2 home;   // the anchored position it swings and drifts from
  platform::Vector2 swing;  // how far it goes each way from home
  float period = 8;         // FX seconds of one swing
  float phase = 0;          // radians into its swing at FX time 0
  float drift = 0;          // logical pixels per FX second, leftwards
  float wrapWidth = 0;      // how far it drifts before it comes round; 0: it does not drift

  void Awake() override;
  void Update() override;

 private:
  platform::Ref<FxPlayback> playback_;  // found at Awake
  double fxTime_ = 0;
};

// Where the sea meets the sky, in logical pixels from the bottom of the screen.
constexpr float kHorizon = 820;

// --- The sky ---------------------------------------------------------------------------

const Color kSkyTop = Color::FromBytes(24, 20, 66);       // deep indigo
const Color kSkyMiddle = Color::FromBytes(112, 62, 112);  // dusky violet-rose
const Color kSkyLow = Color::FromBytes(236, 150, 120);    // warm peach
const Color kSkyHorizon = Color::FromBytes(250, 190, 140);
// The glow that gathers along the horizon, brightest where the sky meets the sea.
const Color kGlow = Color::FromBytes(255, 214, 158);
constexpr float kGlowHeight = 70;
constexpr float kSunX = 380;

// The sky's colour at a height in logical pixels from the bottom of the screen.
Color SkyAt(float y) {
  const float up = std::clamp((y - kHorizon) / (kScreenHeight - kHorizon), 0.0f, 1.0f);
  if (up < 0.12f) return Mix(kSkyHorizon, kSkyLow, up / 0.12f);
  if (up < 0.5f) return Mix(kSkyLow, kSkyMiddle, Smoothstep(0.12f, 0.5f, up));
  return Mix(kSkyMiddle, kSkyTop, Smoothstep(0.5f, 1.0f, up));
}

// The whole screen at one sprite pixel a logical pixel, so that nothing resamples it. A
// gradient this long in eight bits would show bands; a dither of under one step hides them.
SpriteRef SkySprite() {
  auto sprite = NewSprite("WaveStrip sky", kScreenWidth, kScreenHeight);
  for (int row = 0; row < kScreenHeight; ++row) {
    const Color c = SkyAt(static_cast<float>(kScreenHeight - 1 - row));
    uint32_t* line = sprite->pixels.data() + static_cast<size_t>(row) * kScreenWidth;
    for (int col = 0; col < kScreenWidth; ++col) {
      const uint32_t h = Hash(static_cast<uint32_t>(row * kScreenWidth + col));
      const float d = (static_cast<float>(h & 0xFF) / 255.0f - 0.5f) / 255.0f;
      line[col] = Pixel({c.r + d, c.g + d, c.b + d, 1});
    }
  }
  return sprite;
}

// A round, soft-edged disc of `colour` fading to nothing, `size` pixels across: `core` is
// the share of the radius at full strength, `falloff` shapes the fade beyond it.
std::shared_ptr<platform::Sprite> DiscSprite(std::string name, int size, const Color& colour,
                                             float core, float falloff) {
  auto sprite = NewSprite(std::move(name), size, size);
  const float radius = static_cast<float>(size) / 2;
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      const float dx = (static_cast<float>(col) + 0.5f - radius) / radius;
      const float dy = (static_cast<float>(row) + 0.5f - radius) / radius;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float outside = std::clamp((r - core) / (1 - core), 0.0f, 1.0f);
      const float alpha = colour.a * std::pow(1 - outside, falloff);
      sprite->pixels[static_cast<size_t>(row * size + col)] =
          Pixel({colour.r, colour.g, colour.b, alpha});
    }
  }
  return sprite;
}

// A long thin cloud lit from below by the low sun: a soft lens with wisps along it.
SpriteRef CloudSprite(int width, int height, float seed) {
  auto sprite = NewSprite("WaveStrip cloud", width, height);
  const Color lit = Color::FromBytes(250, 176, 150);
  const Color shade = Color::FromBytes(130, 86, 130);
  for (int row = 0; row < height; ++row) {
    const float v = (static_cast<float>(row) + 0.5f) / static_cast<float>(height);  // 0 top
    for (int col = 0; col < width; ++col) {
      const float u = (static_cast<float>(col) + 0.5f) / static_cast<float>(width);
      // Thicker in the middle, tapering to points; the wisps thin it here and there.
      const float wisps =
          0.75f + 0.15f * std::sin(u * 23.0f + seed) + 0.1f * std::sin(u * 57.0f + 2 * seed);
      const float thickness = std::sin(std::numbers::pi_v<float> * u) * wisps;
      const float across = std::abs(v - 0.5f) * 2;
      const float alpha = 0.55f * Smoothstep(0, 0.45f, thickness - across);
      const Color c = Mix(shade, lit, v);
      sprite->pixels[static_cast<size_t>(row * width + col)] = Pixel({c.r, c.g, c.b, alpha});
    }
  }
  return sprite;
}

// --- The sea ---------------------------------------------------------------------------

// One band of waves, from the horizon (first) to the front.
struct WaveBand {
  // How far apart the tiles are, each holding one wave: TextMove moves a tile's texture one
  // tile width a second at speed 1, so this is also about the band's speed in logical pixels
  // a second there.
  int waveLength;
  float crestHeight;  // from trough to crest
  float crestTop;     // the height of the crests above the bottom of the screen
  float swell;        // how far the band rises and falls
  float swellPeriod;  // FX seconds
  Color body;         // the water under the crests
  float rim;          // how much of the sunset the crests catch
  float edge;         // the softness of the crest line, in pixels
};

// Far bands are small and take on the colour of the sky near the horizon (haze); near ones
// are tall and deep. The colours step down gently, so that where a crest of one band
// passes in front of the band behind it the brightness changes by well under a tenth.
const WaveBand kBands[] = {
    {30, 10, kHorizon, 1.5f, 6.1f, Color::FromBytes(176, 124, 140), 0.30f, 1.6f},
    {40, 16, 772, 2.5f, 6.9f, Color::FromBytes(128, 96, 128), 0.28f, 1.4f},
    {54, 24, 700, 3.5f, 7.7f, Color::FromBytes(88, 72, 116), 0.26f, 1.3f},
    {72, 36, 596, 5.0f, 8.3f, Color::FromBytes(56, 54, 104), 0.24f, 1.2f},
    {90, 52, 452, 6.5f, 9.1f, Color::FromBytes(34, 40, 88), 0.22f, 1.2f},
    {108, 72, 262, 8.0f, 9.7f, Color::FromBytes(20, 30, 70), 0.20f, 1.2f},
};
// Room above a crest for its soft edge, and below the troughs for the band to swell into.
constexpr float kEdgeRoom = 3;
constexpr float kTroughRoom = 4;
// Each tile reaches this far over the next. The renderer cuts a scrolled tile in two where
// its texture wraps and rounds both parts down to whole pixels, which leaves the tile one
// pixel short on the right: without the overlap the sky would show through in thin lines.
constexpr int kTileOverlap = 1;
const Color kRimLight = Color::FromBytes(255, 196, 160);

// How far below the crest line the water is at `u` (0..1 along one wave), as a share of
// the crest height: 0 on the crest, 1 in the trough. Crests are sharper than troughs and
// lean a little the way the waves roll (to the left).
float DropBelowCrest(float u) {
  const float leaning = u + 0.07f * std::sin(kTau * u);
  const float s = 0.5f - 0.5f * std::cos(kTau * leaning);
  return std::pow(s, 0.85f);
}

// One wave of a band, a tile wide, seamless where its left and right edges meet: a
// see-through sky above the crest line, the band's water below, lit warm near the crest.
// Its bottom rows are exactly the band's water colour, so that the band's body joins it.
SpriteRef WaveSprite(const WaveBand& band) {
  const int width = band.waveLength + kTileOverlap;
  const int height = static_cast<int>(std::ceil(kEdgeRoom + band.crestHeight + kTroughRoom));
  auto sprite = NewSprite("WaveStrip wave", width, height);
  for (int col = 0; col < width; ++col) {
    const float u = (static_cast<float>(col) + 0.5f) / static_cast<float>(width);
    const float drop = DropBelowCrest(u);
    const float crestLine = kEdgeRoom + drop * band.crestHeight;  // from the top of the sprite
    // The crests catch the light; the troughs do not.
    const float catchLight = band.rim * (1 - drop) * (1 - drop);
    for (int row = 0; row < height; ++row) {
      const float depth = static_cast<float>(row) + 0.5f - crestLine;
      const float alpha = Smoothstep(-band.edge / 2, band.edge / 2, depth);
      const float lit = catchLight * std::exp(-std::max(depth, 0.0f) / (0.35f * band.crestHeight));
      const Color c = Mix(band.body, kRimLight, lit);
      sprite->pixels[static_cast<size_t>(row * width + col)] = Pixel({c.r, c.g, c.b, alpha});
    }
  }
  return sprite;
}

// The low sun's light on the water below it: a warm sheen, strongest at the horizon and
// in the middle, fading down and to the sides. It lies over the waves, which roll under it.
SpriteRef SheenSprite(int width, int height) {
  auto sprite = NewSprite("WaveStrip sheen", width, height);
  const Color warm = Color::FromBytes(255, 190, 150);
  for (int row = 0; row < height; ++row) {
    const float down =
        (static_cast<float>(row) + 0.5f) / static_cast<float>(height);  // 0 at the horizon
    // Wider further down, as a path of light on the sea is.
    const float halfWidth = 0.35f + 0.65f * down;
    for (int col = 0; col < width; ++col) {
      const float across =
          ((static_cast<float>(col) + 0.5f) / static_cast<float>(width) * 2 - 1) / halfWidth;
      const float alpha = 0.2f * (1 - down) * (1 - down) * std::exp(-3.0f * across * across);
      sprite->pixels[static_cast<size_t>(row * width + col)] =
          Pixel({warm.r, warm.g, warm.b, alpha});
    }
  }
  return sprite;
}

DuskMotion& AddMotion(GameObject& object) {
  auto& motion = object.AddComponent<DuskMotion>();
  motion.home = object.rect().anchoredPosition;
  return motion;
}

void BuildSky(platform::Engine& engine, GameObject& slot) {
  AddImage(Place(engine, slot, "Sky", 0, 0, kScreenWidth, kScreenHeight)).SetSprite(SkySprite());

  // The glow along the horizon: opaque, its top in the sky's own colour so it has no edge.
  GameObject& glow = Place(engine, slot, "HorizonGlow", 0, kHorizon - kBands[0].crestHeight,
                           kScreenWidth, kGlowHeight + kBands[0].crestHeight);
  AddImage(glow);
  auto& glowGradient = glow.AddComponent<UIGradient>();
  glowGradient.m_color1 = SkyAt(kHorizon + kGlowHeight);
  glowGradient.m_color2 = kGlow;

  // The sun, low over the sea: a soft halo with the disc in it, sinking below the far
  // waves and rising again over three minutes of FX time.
  constexpr int kHaloSize = 420;
  constexpr int kSunSize = 150;
  // The halo is cut into pieces that leave out its clear corners and rim.
  GameObject& sun = AddCutPicture(
      engine, slot, "Sun", kSunX - kHaloSize / 2.0f, kHorizon + 70 - kHaloSize / 2.0f,
      *DiscSprite("WaveStrip halo", kHaloSize, {1.0f, 0.78f, 0.55f, 0.45f}, 0.15f, 2.2f));
  auto& sinking = AddMotion(sun);
  sinking.swing = {0, 105};
  sinking.period = 180;
  sinking.phase = std::numbers::pi_v<float> / 2;
  auto discSprite = DiscSprite("WaveStrip sun", kSunSize, Color::White(), 0.9f, 1.0f);
  // Paler at the top, redder where the sun's light crosses more of the air.
  PaintGradient(*discSprite, Color::FromBytes(255, 236, 190), Color::FromBytes(255, 168, 120));
  AddCutPicture(engine, sun, "Disc", (kHaloSize - kSunSize) / 2.0f, (kHaloSize - kSunSize) / 2.0f,
                *discSprite);

  // Clouds drifting left at different heights and paces, coming round again.
  struct CloudLook {
    float x, y, width, height, drift, seed;
  };
  constexpr CloudLook kClouds[] = {
      {120, 1460, 560, 40, 7.0f, 0.0f},
      {640, 1250, 440, 30, 4.5f, 2.1f},
      {-80, 1090, 380, 24, 3.0f, 4.4f},
  };
  for (const CloudLook& look : kClouds) {
    const SpriteRef picture =
        CloudSprite(static_cast<int>(look.width), static_cast<int>(look.height), look.seed);
    GameObject& cloud = AddCutPicture(engine, slot, "Cloud", look.x, look.y, *picture);
    auto& drifting = AddMotion(cloud);
    drifting.drift = look.drift;
    drifting.wrapWidth = kScreenWidth + look.width;
  }
}

void BuildSea(platform::Engine& engine, GameObject& slot) {
  const size_t count = std::size(kBands);
  for (size_t i = 0; i < count; ++i) {
    const WaveBand& band = kBands[i];
    const SpriteRef wave = WaveSprite(band);
    const float waveTop = band.crestTop + kEdgeRoom;
    const float waveBottom = waveTop - static_cast<float>(wave->height);
    // The band's body reaches down behind the next band's troughs, however they swell.
    const float bodyBottom = i + 1 < count
                                 ? kBands[i + 1].crestTop - kBands[i + 1].crestHeight -
                                       kTroughRoom - 2 * band.swell - 2 * kBands[i + 1].swell
                                 : -band.swell - 1;
    GameObject& layer =
        Place(engine, slot, "Waves" + std::to_string(i + 1), 0, 0, kScreenWidth, kScreenHeight);
    auto& swelling = AddMotion(layer);
    swelling.swing = {0, band.swell};
    swelling.period = band.swellPeriod;
    swelling.phase = 1.7f * static_cast<float>(i);

    // Up under the waves' bottom row (water coloured too), so no gap opens between them.
    const float bodyTop = waveBottom + 1;
    AddImage(Place(engine, layer, "Water", 0, bodyBottom, kScreenWidth, bodyTop - bodyBottom))
        .SetColor(band.body);
    // Whole waves from the left edge; the last one may run past the right edge.
    for (int x = 0; x < kScreenWidth; x += band.waveLength) {
      AddScrollingTile(engine, layer, "Wave", static_cast<float>(x), waveBottom, wave);
    }
  }
}

}  // namespace

void DuskMotion::Awake() {
  playback_ = gameObject().GetComponentInParent<FxPlayback>();
}

void DuskMotion::Update() {
  fxTime_ += engine().deltaTime() * FxPace(PlaybackSpeed(playback_.get()));
  const auto t = static_cast<float>(fxTime_);
  Vector2 at = home;
  const float angle = phase + kTau * t / period;
  at.x += swing.x * std::sin(angle);
  at.y += swing.y * std::sin(angle);
  if (wrapWidth > 0) {
    // Leaves at the left edge and comes in again at the right.
    const float travelled = std::fmod(drift * t, wrapWidth);
    at.x -= travelled;
    const float leftEdge = -gameObject().rect().sizeDelta.x;
    if (at.x < leftEdge) at.x += wrapWidth;
  }
  if (at == gameObject().rect().anchoredPosition) return;
  gameObject().EditRect().anchoredPosition = at;
}

namespace {

void BuildWaveStrip(platform::Engine& engine, GameObject& slot) {
  BuildSky(engine, slot);
  BuildSea(engine, slot);
  constexpr int kSheenWidth = 320;
  constexpr int kSheenHeight = 520;
  // Cut into pieces: most of its rectangle is too faint to change a pixel.
  AddCutPicture(engine, slot, "Sheen", kSunX - kSheenWidth / 2.0f, kHorizon - kSheenHeight,
                *SheenSprite(kSheenWidth, kSheenHeight));
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawWaveStripPicture() {
  Picture pic;
  pic.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0x14112A), Hex(0x0A0914), Smoothstep(0.0f, 256.0f, p.y));
  });
  constexpr int kLines = 28;
  constexpr float kReach = 12.0f;  // how far a line's glow goes, px
  for (int i = 0; i < kLines; ++i) {
    const float t = i / (kLines - 1.0f);
    const Colour tint = Ramp(Hex(0xFF5E8A), Hex(0x8B5CF6), Hex(0x38BDF8), t);
    auto lineY = [t](float x) {
      const float spread =
          36.0f * std::sin(x * 0.017f + 0.9f);  // below zero the ribbon has turned over
      return 128.0f + 40.0f * std::sin(x * 0.021f + 0.6f + t * 0.9f) + (t - 0.5f) * 2.0f * spread +
             5.0f * std::sin(x * 0.07f + t * 5.0f);
    };
    for (int x = 0; x < Picture::kSize; ++x) {
      const float fx = x + 0.5f;
      const float y = lineY(fx);
      const float slope = lineY(fx + 0.5f) - lineY(fx - 0.5f);
      const float across = 1.0f / std::sqrt(1.0f + slope * slope);  // vertical to true distance
      pic.Region(fx - 0.5f, y - kReach, fx + 0.5f, y + kReach, [&](V2 p, Colour& c) {
        const float d = std::fabs(p.y - y) * across - 0.6f;
        Glow(c, tint, 0.8f * Coverage(d) + 0.06f * std::exp(-std::max(d, 0.0f) / 3.0f));
      });
    }
  }
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry WaveStripEntry() {
  return {.name = "Wave Strip", .build = BuildWaveStrip, .picture = DrawWaveStripPicture};
}

}  // namespace kestrel
