// Vortex: a whirlpool of glowing beads. They are swept round and drawn in towards the
// centre, bumping and jostling one another as the spiral tightens; at the core each is flung
// out again, so the whirl never empties. Every bead leaves a faint fading trail over a
// deep violet glow that darkens to black at the edges, where faint spiral arms turn with
// the flow. The beads are Box2D bodies; the speed sets how fast the simulation runs, from
// a slow swirl at 1 to a brisk whirl at 10.

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <box2d/box2d.h>

#include "fx/effects/BodyPainting.h"
#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"
#include "platform/services/PhysicsWorld.h"

namespace kestrel {

namespace {

class VortexFX : public platform::ComponentOf<VortexFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "VortexFX";

  VortexFX() = default;
  // A copy fills its own world with beads when it wakes.
  VortexFX(const VortexFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Bead {
    b2Body* body = nullptr;
    float radius = 0;
    float hue = 0;         // its own shift of the palette, 0..1
    bool flung = false;    // on its way out from the core
    float flungTo = 0;     // the radius where it joins the flow again
    b2Vec2 painted{0, 0};  // where it was at the previous paint, in pixels
  };

  void Push(double step);
  void PaintBackground();

  platform::PhysicsWorld* world_ = nullptr;
  std::vector<Bead> beads_;
  std::mt19937 random_{0x5717A1u};
  std::vector<float> trails_;      // red, green, blue light per pixel, fading
  std::vector<float> background_;  // red, green, blue per pixel
  std::vector<uint8_t> armPhase_;  // per pixel: where it lies along the spiral arms
  std::array<float, 256> arm_{};   // the arms' brightness along that phase
  bool firstPaint_ = true;
};

constexpr float kWorldWidth = 5.4f;  // metres; the height follows the texture (9.6 m)
constexpr int kBeadCount = 150;
constexpr float kSmallestBead = 0.05f;  // radius, metres
constexpr float kLargestBead = 0.075f;
// The flow is worked out on a circle and stretched upright by this much, so that the
// whirl fills the tall screen.
constexpr float kStretch = 1.5f;
// The swirl goes round at circulation / (2π r) far out and slows to a still eye inside the
// core radius, the way a real vortex does; at its fastest, near the core, about 3 m/s.
constexpr float kCirculation = 3.6f;  // m²/s
constexpr float kCoreRadius = 0.6f;   // metres
// Beads drift inwards faster the nearer they are, as water does down a drain: the same
// number crosses every circle, so they do not crowd the middle.
constexpr float kInflowFlux = 0.4f;       // m²/s
constexpr float kInflowSoftening = 0.3f;  // metres
// Beyond the whirl (in the corners of the screen) they are drawn in harder, so none linger.
constexpr float kRimPull = 0.6f;  // 1/s per metre beyond the farthest rejoin radius
// How quickly a bead takes up the flow around it (1/s); once flung out, it feels only a
// little of the swirl while its outward speed is braked, so it coasts out to about where
// it was aimed before it is drawn in again.
constexpr float kFollow = 2.0f;
constexpr float kFlungFollow = 0.35f;
constexpr float kFlingBrake = 2.0f;  // 1/s: from speed v it coasts v / kFlingBrake further
constexpr float kFlingDone = 0.3f;   // m/s outwards, below which it rejoins the flow
// A bead that reaches the eye is flung out to rejoin the flow between these radii (metres,
// on the unstretched circle).
constexpr float kEye = 0.45f;
constexpr float kNearestRejoin = 1.8f;
constexpr float kFarthestRejoin = 2.8f;
// A flung bead flies through the crowd (it meets only the walls and other flung beads),
// so the core cannot clog.
constexpr uint16_t kWallLayer = 0x1;
constexpr uint16_t kFlowLayer = 0x2;
constexpr uint16_t kFlungLayer = 0x4;
// Trails fade to about a third in this many FX seconds; a jump longer than kLongestTrail pixels
// (a paint after a long pause) starts afresh instead of drawing a streak across the screen.
constexpr double kTrailTime = 0.45;
constexpr float kLongestTrail = 40.0f;
constexpr float kTrailBrightness = 0.5f;
// Faint spiral arms turn in the background.
constexpr int kArms = 3;
constexpr float kArmWinding = 2.2f;  // turns of phase per e-fold of radius
constexpr float kArmTurn = 0.25f;    // rad/s
constexpr float kArmDepth = 0.22f;   // how much they brighten the background

// Colours from far out (cool blue-violet) through magenta to a warm pink near the core.
Colour BeadColour(float reach, float hue) {
  const Colour outer{0.38f, 0.42f, 1.0f};
  const Colour middle{0.92f, 0.32f, 0.92f};
  const Colour inner{1.0f, 0.78f, 0.82f};
  const float t = std::clamp(reach + (hue - 0.5f) * 0.3f, 0.0f, 1.0f);
  return t < 0.5f ? Mix(inner, middle, t * 2) : Mix(middle, outer, t * 2 - 1);
}

void SetFlung(b2Body& body, bool flung) {
  b2Filter filter;
  filter.categoryBits = flung ? kFlungLayer : kFlowLayer;
  filter.maskBits = static_cast<uint16_t>(kWallLayer | filter.categoryBits);
  body.GetFixtureList()->SetFilterData(filter);
}

}  // namespace

void VortexFX::Awake() {
  PixelFX::Awake();
  world_ = GetComponent<platform::PhysicsWorld>();
  if (!world_) return;
  b2World& world = world_->world();
  world.SetGravity(b2Vec2(0, 0));

  const float worldHeight = kWorldWidth * static_cast<float>(height) / static_cast<float>(width);
  b2BodyDef def;
  b2Body* walls = world.CreateBody(&def);
  const b2Vec2 corners[] = {{0, 0}, {kWorldWidth, 0}, {kWorldWidth, worldHeight}, {0, worldHeight}};
  b2ChainShape frame;
  frame.CreateLoop(corners, 4);
  walls->CreateFixture(&frame, 0.0f);

  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const b2Vec2 centre(kWorldWidth / 2, worldHeight / 2);
  beads_.resize(kBeadCount);
  for (Bead& bead : beads_) {
    bead.radius = kSmallestBead + (kLargestBead - kSmallestBead) * unit(random_);
    bead.hue = unit(random_);
    // Spread evenly over the disc of the whirl.
    const float reach = kFarthestRejoin * std::sqrt(0.05f + 0.95f * unit(random_));
    const float angle = 2 * kPi * unit(random_);
    b2BodyDef beadDef;
    beadDef.type = b2_dynamicBody;
    beadDef.position = centre + b2Vec2(reach * std::cos(angle), reach * kStretch * std::sin(angle));
    bead.body = world.CreateBody(&beadDef);
    b2CircleShape circle;
    circle.m_radius = bead.radius;
    b2FixtureDef fixture;
    fixture.shape = &circle;
    fixture.density = 1.0f;
    fixture.friction = 0.1f;
    fixture.restitution = 0.6f;
    bead.body->CreateFixture(&fixture);
    SetFlung(*bead.body, false);
  }
  world_->beforeStep = [self = platform::Ref<VortexFX>(this)](double step) {
    if (VortexFX* fx = self.get()) fx->Push(step);
  };
  PaintBackground();
}

void VortexFX::Push(double /*step*/) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float worldHeight = kWorldWidth * static_cast<float>(height) / static_cast<float>(width);
  const b2Vec2 centre(kWorldWidth / 2, worldHeight / 2);
  for (Bead& bead : beads_) {
    b2Body& body = *bead.body;
    // Position and velocity on the unstretched circle, where the flow is simple.
    const b2Vec2 offset = body.GetPosition() - centre;
    const b2Vec2 q(offset.x, offset.y / kStretch);
    const b2Vec2 velocity = body.GetLinearVelocity();
    const b2Vec2 qVelocity(velocity.x, velocity.y / kStretch);
    const float reach = std::max(q.Length(), 1e-3f);
    const b2Vec2 out = (1 / reach) * q;
    const b2Vec2 round(-out.y, out.x);  // counter-clockwise
    if (!bead.flung && reach < kEye) {
      bead.flung = true;
      SetFlung(body, true);
      bead.flungTo = kNearestRejoin + (kFarthestRejoin - kNearestRejoin) * unit(random_);
      const b2Vec2 thrown =
          kFlingBrake * (bead.flungTo - reach) * out + b2Dot(qVelocity, round) * round;
      body.SetLinearVelocity(b2Vec2(thrown.x, thrown.y * kStretch));
      continue;
    }
    if (bead.flung && (reach >= bead.flungTo || b2Dot(qVelocity, out) < kFlingDone)) {
      bead.flung = false;
      SetFlung(body, false);
    }
    const float swirl = kCirculation * reach / (reach * reach + kCoreRadius * kCoreRadius);
    const b2Vec2 wanted = swirl * round;
    b2Vec2 towards;
    if (bead.flung) {
      towards = kFlungFollow * b2Dot(wanted - qVelocity, round) * round -
                kFlingBrake * b2Dot(qVelocity, out) * out;
    } else {
      const float inflow = kInflowFlux / (reach + kInflowSoftening) +
                           kRimPull * std::max(0.0f, reach - kFarthestRejoin);
      towards = kFollow * (wanted - inflow * out - qVelocity);
    }
    // Going round a circle at speed u needs a pull to the centre of u²/r as well; it is
    // worked out from how fast the bead goes round, not how fast the flow does, or a
    // crowded core that is held back by its neighbours would be crushed inwards.
    const float around = std::min(b2Dot(qVelocity, round), swirl);
    const b2Vec2 accel = towards - (around * around / reach) * out;
    body.ApplyForceToCenter(body.GetMass() * b2Vec2(accel.x, accel.y * kStretch), true);
  }
}

void VortexFX::Advance(double /*dt*/) {
  if (world_) world_->timeScale = Pace(speed());
}

void VortexFX::PaintBackground() {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  background_.resize(count * 3);
  armPhase_.resize(count);
  trails_.assign(count * 3, 0.0f);
  const Colour violet{0.30f, 0.08f, 0.46f};
  const float cx = static_cast<float>(width) / 2;
  const float cy = static_cast<float>(height) / 2;
  const float farthest = cx * 1.35f;  // the unstretched radius at which it is black
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const float dx = static_cast<float>(col) + 0.5f - cx;
      const float dy = (cy - static_cast<float>(row) - 0.5f) / kStretch;
      const float reach = std::sqrt(dx * dx + dy * dy) / farthest;
      const float glow = std::max(0.0f, 1 - reach);
      const float level = glow * glow * (0.35f + 0.65f * glow);
      const size_t i =
          static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
      background_[i * 3] = violet.r * level + 0.004f;
      background_[i * 3 + 1] = violet.g * level;
      background_[i * 3 + 2] = violet.b * level + 0.008f;
      // The arms trail behind the swirl: phase grows with the angle and falls with radius.
      const float phase = static_cast<float>(kArms) * std::atan2(dy, dx) -
                          kArmWinding * 2 * kPi * std::log(std::max(reach, 0.02f));
      const float turns = phase / (2 * kPi);
      armPhase_[i] = static_cast<uint8_t>(
          static_cast<int>(std::floor((turns - std::floor(turns)) * 256.0f)) & 0xFF);
    }
  }
  for (size_t i = 0; i < arm_.size(); ++i) {
    const float s =
        0.5f + 0.5f * std::cos(2 * kPi * static_cast<float>(i) / static_cast<float>(arm_.size()));
    arm_[i] = kArmDepth * s * s;
  }
}

void VortexFX::Paint(uint32_t* pixels, double time, double sinceLastPaint) {
  const WorldToPixels map(width, height, kWorldWidth);
  const float worldHeight = kWorldWidth * static_cast<float>(height) / static_cast<float>(width);
  const b2Vec2 centre(kWorldWidth / 2, worldHeight / 2);
  const auto fade = static_cast<float>(std::exp(-sinceLastPaint / kTrailTime));
  for (float& light : trails_) light *= fade;

  for (Bead& bead : beads_) {
    const b2Vec2 at = bead.body->GetPosition();
    const b2Vec2 now(map.X(at.x), map.Y(at.y));
    const b2Vec2 from = firstPaint_ ? now : bead.painted;
    bead.painted = now;
    const b2Vec2 path = now - from;
    const float length = path.Length();
    if (length > kLongestTrail) continue;
    const b2Vec2 offset = at - centre;
    const float reach = std::hypot(offset.x, offset.y / kStretch) / kFarthestRejoin;
    const Colour c = BeadColour(reach, bead.hue);
    const float radius = map.Length(bead.radius) * 0.9f;
    // Stamp the stretch it moved along since the last paint; the brightest stamp wins, so
    // a bead that sits still does not burn in.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(from.x, now.x) - radius)));
    const int x1 =
        std::min(width - 1, static_cast<int>(std::ceil(std::max(from.x, now.x) + radius)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(from.y, now.y) - radius)));
    const int y1 =
        std::min(height - 1, static_cast<int>(std::ceil(std::max(from.y, now.y) + radius)));
    const float lengthSquared = std::max(length * length, 1e-6f);
    for (int row = y0; row <= y1; ++row) {
      for (int col = x0; col <= x1; ++col) {
        const b2Vec2 p(static_cast<float>(col) + 0.5f - from.x,
                       static_cast<float>(row) + 0.5f - from.y);
        const float t = std::clamp(b2Dot(p, path) / lengthSquared, 0.0f, 1.0f);
        const float d = (p - t * path).Length();
        if (d >= radius) continue;
        const float w = 1 - d / radius;
        const float light =
            kTrailBrightness * w * w * (0.4f + 0.6f * t);  // brighter towards the bead
        float* px = &trails_[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                              static_cast<size_t>(col)) *
                             3];
        px[0] = std::max(px[0], c.r * light);
        px[1] = std::max(px[1], c.g * light);
        px[2] = std::max(px[2], c.b * light);
      }
    }
  }
  firstPaint_ = false;

  const auto turn = static_cast<int>(
      std::floor(static_cast<float>(time) * kArmTurn * kArms / (2 * kPi) * 256.0f));
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    const float arm = 1 + arm_[static_cast<size_t>((armPhase_[i] + 256 - (turn & 0xFF)) & 0xFF)];
    pixels[i] = Pack(background_[i * 3] * arm + trails_[i * 3],
                     background_[i * 3 + 1] * arm + trails_[i * 3 + 1],
                     background_[i * 3 + 2] * arm + trails_[i * 3 + 2]);
  }

  PixelCanvas canvas(pixels, width, height);
  for (const Bead& bead : beads_) {
    const b2Vec2 at = bead.body->GetPosition();
    const b2Vec2 offset = at - centre;
    const float reach = std::hypot(offset.x, offset.y / kStretch) / kFarthestRejoin;
    const Colour c = BeadColour(reach, bead.hue);
    const float radius = map.Length(bead.radius);
    canvas.Glow(bead.painted.x, bead.painted.y, radius * 2.6f, c, 0.35f);
    canvas.Disc(bead.painted.x, bead.painted.y, radius * 0.85f, Mix(c, Colour{1, 1, 1}, 0.3f), 1);
  }
}

namespace {

void BuildVortex(platform::Engine& /*engine*/, platform::GameObject& slot) {
  slot.AddComponent<platform::PhysicsWorld>();
  AddPixelFX<VortexFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawVortexPicture() {
  Picture pic;
  // Everything but the swirl's pattern depends on the radius alone.
  auto eye = [](float r) { return Smoothstep(14.0f, 21.0f, r); };
  const Radial<float> twist(182.0f,
                            [](float r) { return 2.6f * std::log(std::max(r, 0.5f) / 128.0f); });
  const Radial<Colour> base(182.0f, [&](float r) {
    const float rn = r / 128.0f, rim = (rn - 0.17f) / 0.05f;
    const Colour tint =
        Ramp(Hex(0xCFF4FF), Hex(0x3D7BFF), Hex(0x6A2FD6), Smoothstep(0.12f, 0.9f, rn));
    Colour c = Mix(Hex(0x120A2E), Hex(0x05030E), Smoothstep(0.3f, 1.2f, rn));
    Glow(c, tint, 0.6f * std::exp(-rim * rim));
    return c * eye(r);
  });
  const Radial<Colour> arms(182.0f, [&](float r) {
    const float rn = r / 128.0f;
    const float glow = Smoothstep(0.1f, 0.26f, rn) * std::exp(-(rn - 0.3f) * (rn - 0.3f) / 0.16f);
    return Ramp(Hex(0xCFF4FF), Hex(0x3D7BFF), Hex(0x6A2FD6), Smoothstep(0.12f, 0.9f, rn)) *
           (1.1f * glow * eye(r));
  });
  pic.Fill([&](V2 p, Colour& c) {
    const V2 q = p - V2{128, 128};
    const float r = Len(q);
    const float swirl = Angle(q) + twist(r);
    const float arm = Smoothstep(-0.2f, 1.0f, std::sin(4.0f * swirl));
    const float streaks = 0.6f + 0.4f * std::sin(13.0f * swirl + 6.0f * r / 128.0f);
    c = base(r) + arms(r) * (arm * streaks);
  });
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry VortexEntry() {
  return {.name = "Vortex", .build = BuildVortex, .picture = DrawVortexPicture};
}

}  // namespace kestrel
