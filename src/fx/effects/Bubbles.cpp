// Bubbles: soap bubbles of many sizes rise through deep aqua water, jostling one another and
// bouncing off the sides as they wobble up; each leaves through the top and comes back from
// the bottom. Their rims shimmer with thin-film colours and each carries a small highlight.
// Sometimes a stream of small bubbles rises from a vent that wanders along the floor.
// The bubbles are Box2D bodies; the speed sets how fast the simulation runs, from a slow
// float at 1 to a brisk rise at 10.

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <box2d/box2d.h>

#include "fx/effects/BodyPainting.h"
#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Palette.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"
#include "platform/services/PhysicsWorld.h"

namespace kestrel {

namespace {

class BubblesFX : public platform::ComponentOf<BubblesFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "BubblesFX";

  BubblesFX() = default;
  // A copy fills its own world with bubbles when it wakes.
  BubblesFX(const BubblesFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Bubble {
    b2Body* body = nullptr;
    float radius = 0;
    float swayPhase = 0;    // of the sideways zig-zag every rising bubble makes
    float wobblePhase = 0;  // of the change in its outline
    float filmPhase = 0;    // where its thin-film colours start
  };

  void Place(Bubble& bubble, float bottom, float top);
  void Push(double step);

  platform::PhysicsWorld* world_ = nullptr;
  std::vector<Bubble> bubbles_;
  std::mt19937 random_{0xB0BB1E5u};
  double simulated_ = 0;            // simulated seconds, for the forces that change over time
  std::vector<Colour> water_;       // the background colour of each row
  std::array<Colour, 256> film_{};  // thin-film colours, thinnest first
};

// The world is 5.4 m wide; its height follows the texture's shape (9.6 m at 270 x 480).
constexpr float kWorldWidth = 5.4f;
constexpr int kBubbleCount = 30;
constexpr float kSmallest = 0.12f;  // radius, metres
constexpr float kLargest = 0.5f;
constexpr float kVentSmallest = 0.09f;
constexpr float kVentLargest = 0.2f;
// Buoyancy against the water's drag gives each bubble a rising speed of lift / drag: about
// 1 m/s for the smallest and 1.9 m/s for the largest in real time, so the big ones catch
// up with the small ones and push them aside.
constexpr float kLift = 1.0f;        // m/s² for every bubble...
constexpr float kLiftBySize = 1.6f;  // ...plus this much more for the largest
constexpr float kDrag = 1.4f;        // linear damping, 1/s
// Rising bubbles zig-zag: a sideways push that swings with a period of about 3 s.
constexpr float kSway = 0.9f;      // m/s²
constexpr float kSwayRate = 2.1f;  // rad/s
// Where the respawned bubbles wait below the bottom edge, and how far they may sink or
// stray before they are taken back.
constexpr float kQueueDepth = 1.5f;
constexpr float kLostDepth = 6.0f;
// A vent that wanders along the floor sends a share of the new bubbles up in a stream;
// the share swells and fades over a minute and a half.
constexpr double kVentPeriod = 90.0;
constexpr float kMostFromVent = 0.65f;
constexpr float kVentSpread = 0.18f;  // metres

float Fraction(float x) {
  return x - std::floor(x);
}

}  // namespace

void BubblesFX::Awake() {
  PixelFX::Awake();
  world_ = GetComponent<platform::PhysicsWorld>();
  if (!world_) return;
  b2World& world = world_->world();
  world.SetGravity(b2Vec2(0, 0));  // buoyancy is applied bubble by bubble

  const float worldHeight = kWorldWidth * static_cast<float>(height) / static_cast<float>(width);
  // The sides, reaching well below the floor and above the top so that no bubble slips past.
  b2BodyDef wallDef;
  b2Body* walls = world.CreateBody(&wallDef);
  for (float x : {0.0f, kWorldWidth}) {
    b2EdgeShape side;
    side.SetTwoSided(b2Vec2(x, -kLostDepth), b2Vec2(x, worldHeight + 2 * kLargest));
    walls->CreateFixture(&side, 0.0f);
  }

  bubbles_.resize(kBubbleCount);
  for (Bubble& bubble : bubbles_) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearDamping = kDrag;
    def.angularDamping = kDrag;
    bubble.body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = kSmallest;
    b2FixtureDef fixture;
    fixture.shape = &circle;
    fixture.density = 1.0f;
    fixture.friction = 0.05f;
    fixture.restitution = 0.55f;
    bubble.body->CreateFixture(&fixture);
    // The first bubbles are already on their way up, all over the screen.
    Place(bubble, 0, worldHeight);
  }
  world_->beforeStep = [self = platform::Ref<BubblesFX>(this)](double step) {
    if (BubblesFX* fx = self.get()) fx->Push(step);
  };

  // Deep aqua, lighter where the daylight comes in at the top.
  water_.resize(static_cast<size_t>(height));
  const Colour surface{0.06f, 0.36f, 0.44f};
  const Colour deep{0.01f, 0.07f, 0.15f};
  for (int row = 0; row < height; ++row) {
    const float depth = static_cast<float>(row) / static_cast<float>(height - 1);
    water_[static_cast<size_t>(row)] = Mix(surface, deep, std::sqrt(depth));
  }
  // Thin-film colours run through the rainbow; soap films show them pale, so each is
  // mixed with white.
  for (size_t i = 0; i < film_.size(); ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(film_.size());
    const Colour hue{0.5f + 0.5f * std::cos(2 * kPi * t),
                     0.5f + 0.5f * std::cos(2 * kPi * (t - 0.33f)),
                     0.5f + 0.5f * std::cos(2 * kPi * (t - 0.67f))};
    film_[i] = Mix(hue, Colour{1, 1, 1}, 0.3f);
  }
}

void BubblesFX::Place(Bubble& bubble, float bottom, float top) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto ventShare =
      static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * simulated_ / kVentPeriod));
  float x = 0;
  if (unit(random_) < ventShare * kMostFromVent) {
    const auto ventX =
        static_cast<float>(0.5 + 0.38 * std::sin(simulated_ * 0.047 + 1.0)) * kWorldWidth;
    bubble.radius = kVentSmallest + (kVentLargest - kVentSmallest) * unit(random_);
    x = ventX + kVentSpread * (unit(random_) - 0.5f) * 2;
  } else {
    // Small bubbles are the common ones.
    const float size = unit(random_);
    bubble.radius = kSmallest + (kLargest - kSmallest) * size * size;
    x = unit(random_) * kWorldWidth;
  }
  x = std::clamp(x, bubble.radius, kWorldWidth - bubble.radius);
  // Below the floor a bubble waits wholly out of sight.
  const float y = bottom + (top - bottom) * unit(random_) - (bottom < 0 ? bubble.radius : 0);
  bubble.swayPhase = 2 * kPi * unit(random_);
  bubble.wobblePhase = 2 * kPi * unit(random_);
  bubble.filmPhase = unit(random_);

  b2Body& body = *bubble.body;
  body.GetFixtureList()->GetShape()->m_radius = bubble.radius;
  body.ResetMassData();
  body.SetTransform(b2Vec2(x, y), 0);
  body.SetLinearVelocity(
      b2Vec2(0, (kLift + kLiftBySize * bubble.radius / kLargest) / kDrag * 0.5f));
  body.SetAngularVelocity(0);
  body.SetAwake(true);
}

void BubblesFX::Push(double step) {
  simulated_ += step;
  const float worldHeight = kWorldWidth * static_cast<float>(height) / static_cast<float>(width);
  for (Bubble& bubble : bubbles_) {
    b2Body& body = *bubble.body;
    const b2Vec2 at = body.GetPosition();
    const bool gone =
        at.y - bubble.radius > worldHeight || at.y < -kLostDepth || at.x < 0 || at.x > kWorldWidth;
    if (gone) {
      Place(bubble, -kQueueDepth, 0);
      continue;
    }
    const float lift = kLift + kLiftBySize * bubble.radius / kLargest;
    const float sway =
        kSway * std::sin(static_cast<float>(simulated_) * kSwayRate + bubble.swayPhase);
    body.ApplyForceToCenter(body.GetMass() * b2Vec2(sway, lift), true);
  }
}

void BubblesFX::Advance(double /*dt*/) {
  if (world_) world_->timeScale = Pace(speed());
}

void BubblesFX::Paint(uint32_t* pixels, double time, double /*sinceLastPaint*/) {
  const auto t = static_cast<float>(time);
  // Shafts of daylight sway slowly in the upper water: a few soft bands per column, fading
  // with depth. They change over seconds, never in a blink.
  std::vector<float> shaft(static_cast<size_t>(width));
  for (int col = 0; col < width; ++col) {
    const float x = static_cast<float>(col) / static_cast<float>(width);
    const float bands =
        std::sin(x * 9.0f + t * 0.21f) + 0.6f * std::sin(x * 17.0f - t * 0.13f + 2.0f);
    shaft[static_cast<size_t>(col)] = std::max(0.0f, bands) * 0.045f;
  }
  const Colour daylight{0.55f, 0.9f, 1.0f};
  for (int row = 0; row < height; ++row) {
    const float fade =
        std::max(0.0f, 1.0f - static_cast<float>(row) / (0.7f * static_cast<float>(height)));
    const Colour water = water_[static_cast<size_t>(row)];
    uint32_t* line = pixels + static_cast<ptrdiff_t>(row) * width;
    if (fade <= 0) {  // below the reach of the daylight
      std::fill(line, line + width, Pack(water));
      continue;
    }
    for (int col = 0; col < width; ++col) {
      const float light = shaft[static_cast<size_t>(col)] * fade * fade;
      line[col] = Pack(water.r + daylight.r * light, water.g + daylight.g * light,
                       water.b + daylight.b * light);
    }
  }

  const WorldToPixels map(width, height, kWorldWidth);
  PixelCanvas canvas(pixels, width, height);
  const Colour white{1, 1, 1};
  for (const Bubble& bubble : bubbles_) {
    const b2Vec2 at = bubble.body->GetPosition();
    const float radius = map.Length(bubble.radius);
    const float cx = map.X(at.x);
    const float cy = map.Y(at.y);
    // The outline breathes in two slow modes; big bubbles wobble more.
    const float wobble = 0.02f + 0.035f * bubble.radius / kLargest;
    const float phase2 = bubble.wobblePhase + t * 3.1f;
    const float phase3 = bubble.wobblePhase * 1.7f + t * 4.3f;
    const float cos2 = std::cos(phase2), sin2 = std::sin(phase2);
    const float cos3 = std::cos(phase3), sin3 = std::sin(phase3);
    const float highlight = std::max(0.2f * radius, 1.3f);
    const float glint = std::max(0.11f * radius, 0.9f);
    const float drift = bubble.filmPhase + t * 0.05f;
    canvas.ForEachNear(
        cx, cy, radius * (1 + 1.5f * wobble) + 1, [&](uint32_t& pixel, float dx, float dy) {
          const float distance = std::sqrt(dx * dx + dy * dy) + 1e-4f;
          const float c = dx / distance;
          const float s = -dy / distance;  // up on screen is positive
          // cos(2θ - φ) and cos(3θ - φ) from the pixel's direction, without atan2.
          const float mode2 = (c * c - s * s) * cos2 + 2 * s * c * sin2;
          const float mode3 = (4 * c * c * c - 3 * c) * cos3 + (3 * s - 4 * s * s * s) * sin3;
          const float edge = radius * (1 + wobble * (mode2 + 0.5f * mode3));
          const float coverage = EdgeCoverage(distance, edge);
          if (coverage <= 0) return;
          const float q = std::min(distance / edge, 1.0f);
          // The film is thicker low down, where it drains, so the colour bands run sideways.
          const float film = Fraction(drift + 0.35f * s + 0.6f * q);
          const Colour colour = film_[static_cast<size_t>(film * 255.0f)];
          const float q3 = q * q * q;
          AddLight(pixel, colour, coverage * (0.035f + 0.7f * q3 * q3));
          const float hx = dx + 0.36f * edge, hy = dy + 0.4f * edge;
          const float spot = 1 - (hx * hx + hy * hy) / (highlight * highlight);
          if (spot > 0) AddLight(pixel, white, coverage * 0.85f * spot * spot);
          const float gx = dx - 0.3f * edge, gy = dy - 0.42f * edge;
          const float small = 1 - (gx * gx + gy * gy) / (glint * glint);
          if (small > 0) AddLight(pixel, white, coverage * 0.3f * small);
        });
  }
}

namespace {

void BuildBubbles(platform::Engine& /*engine*/, platform::GameObject& slot) {
  slot.AddComponent<platform::PhysicsWorld>();
  AddPixelFX<BubblesFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawBubblesPicture() {
  Picture pic;
  pic.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0x3AB7C9), Hex(0x163E7A), Smoothstep(0.0f, 256.0f, p.y));
    const float shaft = 0.5f + 0.5f * std::sin(p.x * 0.045f + p.y * 0.018f);
    Glow(c, Hex(0xFFFFFF), 0.07f * shaft * shaft * (1.0f - p.y / 256.0f));
  });
  const V2 tilt = Polar(1.0f, kPi / 4);
  static const ColourLoop kFilm(
      std::array{Hex(0xFFC2E2), Hex(0xFFF0B3), Hex(0xB8F2FF), Hex(0xD4C2FF)});
  Dice dice(5);
  for (int i = 0; i < 17; ++i) {
    const float r = 6.0f + 36.0f * std::pow(dice.Next(), 1.7f);
    const V2 centre{dice.Range(10, 246), dice.Range(10, 246)};
    const float hue = dice.Next();
    pic.Around(centre, r + 2, [&](V2 p, Colour& c) {
      const V2 q = p - centre;
      const float dist = Len(q);
      const float a = Coverage(dist - r);
      if (a <= 0.0f) return;
      const float t = dist / r;
      Over(c, Hex(0xE6F8FF), a * (0.05f + 0.4f * std::pow(t, 5.0f)));
      // A thin film: the rim's colour turns with the angle around the bubble.
      const Colour film = kFilm(Angle(q) / kTau + hue + t * 0.2f);
      Glow(c, film, 0.5f * Coverage(std::fabs(dist - r + 0.9f) - (0.6f + r * 0.025f)));
      const float spot =
          SdEllipse(Rotate(q - V2{-0.42f * r, -0.42f * r}, tilt), 0.12f * r, 0.24f * r);
      Glow(c, Hex(0xFFFFFF), 0.85f * Coverage(spot));
      Glow(c, Hex(0xFFFFFF),
           0.35f * Coverage(SdArc(p, centre, r * 0.78f, kPi / 4, 0.35f) - 0.08f * r));
    });
  }
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry BubblesEntry() {
  return {.name = "Bubbles", .build = BuildBubbles, .picture = DrawBubblesPicture};
}

}  // namespace kestrel
