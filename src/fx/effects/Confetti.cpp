// Confetti: pieces of coloured paper flutter down through a slow board of round pegs,
// tumbling and flipping as they bounce from peg to peg, and gather in the bins at the
// bottom in little heaps. Every so often the floor of the bins slides open and the heaps
// drop away, and the pieces come back from the top, so there are never more than a fixed
// number. Where the stream comes in wanders slowly, so the heaps grow in different places.
// The pieces are Box2D bodies; the speed sets how fast the simulation runs, from slow
// motion at 1 to a brisk shower at 10.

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
#include "fx/effects/kit/Picture.h"
#include "platform/core/GameObject.h"
#include "platform/services/PhysicsWorld.h"

namespace kestrel {

namespace {

class ConfettiFX : public platform::ComponentOf<ConfettiFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "ConfettiFX";

  ConfettiFX() = default;
  // A copy builds its own board and pieces when it wakes.
  ConfettiFX(const ConfettiFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Piece {
    b2Body* body = nullptr;
    Colour colour;
    float flip = 0;      // turn about its long axis, radians: how much of its face shows
    float flipRate = 0;  // rad/s while it flies
    float flutterPhase = 0;
  };

  void BuildBoard(b2World& world);
  void Drop(Piece& piece, float y);
  void Push(double step);
  void PaintBoard();

  platform::PhysicsWorld* world_ = nullptr;
  std::vector<Piece> pieces_;
  std::vector<size_t> waiting_;  // pieces off the board, ready to fall again
  std::vector<b2Vec2> pegs_;
  b2Body* floor_ = nullptr;
  std::mt19937 random_{0xC0FF377u};
  double simulated_ = 0;
  double dropCredit_ = 0;        // pieces owed to the stream
  double floorChanged_ = -100;   // simulated time the floor last opened or closed
  std::vector<uint32_t> board_;  // the background with the pegs and bins, painted once
};

constexpr float kWorldWidth = 5.4f;  // metres; the height follows the texture (9.6 m)
// Paper falls slowly: light gravity, and air drag that grows with the square of the speed
// so that a piece in free fall settles at about sqrt(gravity / drag) = 1 m/s.
constexpr float kGravity = 5.0f;
constexpr float kAirDrag = 5.0f;  // 1/m
// A piece tilted against the air it falls through is pushed sideways, so it swoops from
// side to side; an unsteady twist keeps it tumbling.
constexpr float kGlide = 2.2f;        // 1/m
constexpr float kFlutter = 22.0f;     // rad/s², peak
constexpr float kFlutterRate = 2.6f;  // rad/s
// A piece slower than this (m/s) above the bins is resting somewhere and gets a push.
constexpr float kStuck = 0.15f;
constexpr float kNudge = 3.0f;         // m/s²
constexpr float kSmallestFlip = 2.5f;  // rad/s, of the turn about the long axis
constexpr float kLargestFlip = 8.0f;
constexpr float kHalfLength = 0.1f;  // of a piece, metres
constexpr float kHalfWidth = 0.05f;
constexpr int kPieceCount = 150;
constexpr int kFirstInTheAir = 40;  // so the board is not empty when it starts
// The board: staggered rows of pegs above a row of bins, whose floor sits above the
// playback controls at the bottom of the screen so the heaps are not hidden behind them.
constexpr float kPegRadius = 0.085f;
constexpr int kPegRows = 8;
constexpr float kTopPegRow = 8.5f;
constexpr float kPegRowGap = 0.62f;
constexpr float kPegGap = 0.68f;
constexpr float kFloorTop = 1.95f;
constexpr float kFloorHalfThickness = 0.06f;
constexpr float kBinTop = 3.2f;
constexpr float kBinWidth = 0.6f;
constexpr float kDividerHalfWidth = 0.025f;
// The stream: pieces a second, most coming in around a point that wanders across the
// top, the rest anywhere along it.
constexpr double kDropRate = 10.0;
constexpr double kStreamPeriod = 47.0;  // seconds to wander across and back
constexpr float kStreamSpread = 0.8f;   // metres, one standard deviation
constexpr float kInTheStream = 0.65f;
// The floor stays shut while the heaps grow, then opens for long enough to empty them.
constexpr double kClosedFor = 16.0;
constexpr double kOpenFor = 4.0;
constexpr double kSlideTime = 0.4;  // seconds the floor's plates take to slide
// Pieces below this (metres) or beside the walls have left the board.
constexpr float kGone = -0.6f;  // below the bottom edge, where they are out of sight

constexpr std::array<Colour, 8> kPaper = {{
    {0.98f, 0.42f, 0.38f},  // coral
    {1.00f, 0.78f, 0.28f},  // gold
    {0.36f, 0.86f, 0.66f},  // mint
    {0.38f, 0.66f, 1.00f},  // sky
    {0.68f, 0.48f, 0.98f},  // violet
    {1.00f, 0.52f, 0.76f},  // pink
    {0.74f, 0.90f, 0.32f},  // lime
    {0.98f, 0.96f, 0.92f},  // white
}};

float WorldHeight(int width, int height) {
  return kWorldWidth * static_cast<float>(height) / static_cast<float>(width);
}

}  // namespace

void ConfettiFX::Awake() {
  PixelFX::Awake();
  world_ = GetComponent<platform::PhysicsWorld>();
  if (!world_) return;
  b2World& world = world_->world();
  world.SetGravity(b2Vec2(0, -kGravity));
  BuildBoard(world);

  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  pieces_.resize(kPieceCount);
  for (size_t i = 0; i < pieces_.size(); ++i) {
    Piece& piece = pieces_[i];
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.angularDamping = 2.0f;
    def.enabled = false;
    piece.body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(kHalfLength, kHalfWidth);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 1.0f;
    fixture.friction = 0.45f;
    fixture.restitution = 0.3f;
    piece.body->CreateFixture(&fixture);
    piece.colour = kPaper[i % kPaper.size()];
    waiting_.push_back(i);
  }
  const float top = WorldHeight(width, height);
  for (int i = 0; i < kFirstInTheAir; ++i) {
    const size_t next = waiting_.back();
    waiting_.pop_back();
    Drop(pieces_[next], kBinTop + (top - kBinTop) * unit(random_));
  }
  world_->beforeStep = [self = platform::Ref<ConfettiFX>(this)](double step) {
    if (ConfettiFX* fx = self.get()) fx->Push(step);
  };
  PaintBoard();
}

void ConfettiFX::BuildBoard(b2World& world) {
  const float top = WorldHeight(width, height);
  b2BodyDef def;
  b2Body* board = world.CreateBody(&def);
  for (float x : {0.0f, kWorldWidth}) {
    b2EdgeShape wall;
    wall.SetTwoSided(b2Vec2(x, kGone - 1), b2Vec2(x, top + 2));
    board->CreateFixture(&wall, 0.0f);
  }
  b2FixtureDef pegFixture;
  b2CircleShape peg;
  peg.m_radius = kPegRadius;
  pegFixture.shape = &peg;
  pegFixture.restitution = 0.45f;
  pegFixture.friction = 0.3f;
  for (int row = 0; row < kPegRows; ++row) {
    const float y = kTopPegRow - static_cast<float>(row) * kPegRowGap;
    // Every other row sits half a gap across, so nothing falls straight through.
    for (float x = row % 2 == 0 ? kPegGap / 2 : kPegGap; x < kWorldWidth - kPegRadius;
         x += kPegGap) {
      peg.m_p.Set(x, y);
      board->CreateFixture(&pegFixture);
      pegs_.emplace_back(x, y);
    }
  }
  b2PolygonShape divider;
  const float dividerHalfHeight = (kBinTop - kFloorTop) / 2;
  for (float x = kBinWidth; x < kWorldWidth - kBinWidth / 2; x += kBinWidth) {
    divider.SetAsBox(kDividerHalfWidth, dividerHalfHeight, b2Vec2(x, kFloorTop + dividerHalfHeight),
                     0);
    board->CreateFixture(&divider, 0.0f);
  }
  b2Body* floor = world.CreateBody(&def);
  b2PolygonShape plate;
  plate.SetAsBox(kWorldWidth / 2, kFloorHalfThickness,
                 b2Vec2(kWorldWidth / 2, kFloorTop - kFloorHalfThickness), 0);
  floor->CreateFixture(&plate, 0.0f);
  floor_ = floor;
}

void ConfettiFX::Drop(Piece& piece, float y) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> spread(0.0f, 1.0f);
  const auto stream =
      static_cast<float>(0.5 + 0.3 * std::sin(2 * std::numbers::pi * simulated_ / kStreamPeriod));
  const float aim = unit(random_) < kInTheStream
                        ? stream * kWorldWidth + kStreamSpread * spread(random_)
                        : kWorldWidth * unit(random_);
  const float x = std::clamp(aim, kHalfLength, kWorldWidth - kHalfLength);
  b2Body& body = *piece.body;
  body.SetEnabled(true);
  body.SetTransform(b2Vec2(x, y), 2 * kPi * unit(random_));
  body.SetLinearVelocity(b2Vec2(0.3f * spread(random_), -0.6f));
  body.SetAngularVelocity(2.0f * spread(random_));
  body.SetAwake(true);
  piece.flip = 2 * kPi * unit(random_);
  piece.flipRate = (unit(random_) < 0.5f ? -1.0f : 1.0f) *
                   (kSmallestFlip + (kLargestFlip - kSmallestFlip) * unit(random_));
  piece.flutterPhase = 2 * kPi * unit(random_);
}

void ConfettiFX::Push(double step) {
  simulated_ += step;
  const auto dt = static_cast<float>(step);

  // The floor's cycle: shut while the heaps grow, then open until they have fallen away.
  const bool shut = std::fmod(simulated_, kClosedFor + kOpenFor) < kClosedFor;
  if (shut != floor_->IsEnabled()) {
    floor_->SetEnabled(shut);
    floorChanged_ = simulated_;
    // Heaps that have gone to sleep would hang in the air over an open floor.
    if (!shut) {
      for (Piece& piece : pieces_) piece.body->SetAwake(true);
    }
  }

  const float top = WorldHeight(width, height);
  for (dropCredit_ += kDropRate * step; dropCredit_ >= 1 && !waiting_.empty(); dropCredit_ -= 1) {
    const size_t next = waiting_.back();
    waiting_.pop_back();
    Drop(pieces_[next], top + 2 * kHalfLength);
  }
  // Credit does not pile up while every piece is on the board.
  if (waiting_.empty()) dropCredit_ = std::min(dropCredit_, 1.0);

  const auto now = static_cast<float>(simulated_);
  for (size_t i = 0; i < pieces_.size(); ++i) {
    Piece& piece = pieces_[i];
    b2Body& body = *piece.body;
    if (!body.IsEnabled()) continue;
    const b2Vec2 at = body.GetPosition();
    if (at.y < kGone || at.x < -kHalfLength || at.x > kWorldWidth + kHalfLength) {
      body.SetEnabled(false);
      waiting_.push_back(i);
      continue;
    }
    // In the bins the pieces settle (and may sleep); above them they flutter, and a piece
    // that has come to rest on a peg or the top of a divider is nudged off it.
    if (at.y < kBinTop - kHalfWidth) continue;
    const b2Vec2 velocity = body.GetLinearVelocity();
    const float speed = velocity.Length();
    piece.flip += piece.flipRate * dt;
    const float mass = body.GetMass();
    b2Vec2 force = -(mass * kAirDrag * speed) * velocity;
    if (speed > 1e-3f) {
      const b2Vec2 along = body.GetWorldVector(b2Vec2(1, 0));
      const b2Vec2 heading = (1 / speed) * velocity;
      // sin 2α of the angle between the piece and its path: no push when it falls flat
      // or edge first, most at 45 degrees.
      const float sin2a = 2 * b2Cross(along, heading) * b2Dot(along, heading);
      force += (mass * kGlide * sin2a * speed * speed) * b2Vec2(-heading.y, heading.x);
    }
    const float flutter = std::sin(now * kFlutterRate + piece.flutterPhase);
    if (speed < kStuck) force.x += mass * kNudge * (flutter < 0 ? -1.0f : 1.0f);
    body.ApplyForceToCenter(force, true);
    body.ApplyTorque(body.GetInertia() * kFlutter * flutter, true);
  }
}

void ConfettiFX::Advance(double /*dt*/) {
  if (world_) world_->timeScale = Pace(speed());
}

void ConfettiFX::PaintBoard() {
  board_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Dusk violet, a little lighter towards the top.
  const Colour high{0.14f, 0.11f, 0.26f};
  const Colour low{0.05f, 0.04f, 0.11f};
  for (int row = 0; row < height; ++row) {
    const float down = static_cast<float>(row) / static_cast<float>(height - 1);
    for (int col = 0; col < width; ++col) {
      const float across = static_cast<float>(col) / static_cast<float>(width - 1) - 0.5f;
      // A soft vignette towards the sides.
      const float side = 1 - 0.35f * across * across * 4;
      const Colour c = Mix(high, low, down);
      board_[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)] =
          Pack(c.r * side, c.g * side, c.b * side);
    }
  }
  const WorldToPixels map(width, height, kWorldWidth);
  PixelCanvas canvas(board_.data(), width, height);
  const Colour shadow{0.0f, 0.0f, 0.03f};
  const Colour pearl{0.56f, 0.57f, 0.70f};
  const Colour rod{0.34f, 0.32f, 0.48f};
  const float dividerHalfHeight = map.Length((kBinTop - kFloorTop) / 2);
  for (float x = kBinWidth; x < kWorldWidth - kBinWidth / 2; x += kBinWidth) {
    const float cx = map.X(x), cy = map.Y(kFloorTop) - dividerHalfHeight;
    const float halfWidth = std::max(map.Length(kDividerHalfWidth), 0.8f);
    canvas.Box(cx, cy, halfWidth, dividerHalfHeight, 0, rod, 1);
    canvas.Disc(cx, cy - dividerHalfHeight, halfWidth, rod, 1);
  }
  const float pegRadius = map.Length(kPegRadius);
  for (const b2Vec2& peg : pegs_) {
    const float cx = map.X(peg.x), cy = map.Y(peg.y);
    canvas.Disc(cx + 0.3f * pegRadius, cy + 0.45f * pegRadius, pegRadius * 1.1f, shadow, 0.45f);
    canvas.Disc(cx, cy, pegRadius, pearl, 1);
    canvas.Glow(cx - 0.35f * pegRadius, cy - 0.35f * pegRadius, pegRadius * 0.6f, Colour{1, 1, 1},
                0.35f);
  }
}

void ConfettiFX::Paint(uint32_t* pixels, double /*time*/, double /*sinceLastPaint*/) {
  std::copy(board_.begin(), board_.end(), pixels);
  const WorldToPixels map(width, height, kWorldWidth);
  PixelCanvas canvas(pixels, width, height);

  // The floor's two plates slide out from under the bins towards the walls.
  const double sinceChange = std::clamp((simulated_ - floorChanged_) / kSlideTime, 0.0, 1.0);
  const auto eased = static_cast<float>(sinceChange * sinceChange * (3 - 2 * sinceChange));
  const float shown = floor_->IsEnabled() ? eased : 1 - eased;
  if (shown > 0) {
    const float halfSpan = map.Length(kWorldWidth / 4) * shown;
    const float cy = map.Y(kFloorTop - kFloorHalfThickness);
    const float halfThickness = map.Length(kFloorHalfThickness);
    const Colour plate{0.40f, 0.38f, 0.55f};
    canvas.Box(halfSpan, cy, halfSpan, halfThickness, 0, plate, 1);
    canvas.Box(static_cast<float>(width) - halfSpan, cy, halfSpan, halfThickness, 0, plate, 1);
  }

  const float halfLength = map.Length(kHalfLength);
  const float halfWidth = map.Length(kHalfWidth);
  for (const Piece& piece : pieces_) {
    const b2Body& body = *piece.body;
    if (!body.IsEnabled()) continue;
    const b2Vec2 at = body.GetPosition();
    // Turning about its long axis, a piece shows its face, its edge, then its back.
    const float face = std::cos(piece.flip);
    const float showing = std::abs(face);
    const Colour front = piece.colour;
    const Colour back = Mix(piece.colour, Colour{0.1f, 0.06f, 0.16f}, 0.2f);
    const Colour c = Mix(face > 0 ? front : back, Colour{1, 1, 1},
                         0.25f * showing * showing * showing * showing);
    const float shade = 0.72f + 0.28f * showing;
    canvas.Box(map.X(at.x), map.Y(at.y), halfLength, std::max(halfWidth * showing, 0.35f),
               body.GetAngle(), Colour{c.r * shade, c.g * shade, c.b * shade}, 1);
  }
}

namespace {

void BuildConfetti(platform::Engine& /*engine*/, platform::GameObject& slot) {
  slot.AddComponent<platform::PhysicsWorld>();
  AddPixelFX<ConfettiFX>(slot);
}

// --- The picture the gallery shows without a thumbnail ---------------------------------

platform::Sprite DrawConfettiPicture() {
  Picture pic;
  pic.Fill([](V2 p, Colour& c) {
    c = Mix(Hex(0xFFF7EE), Hex(0xFFE6E1), Smoothstep(0.0f, 256.0f, p.y));
  });
  static constexpr std::array<uint32_t, 7> kColours{0xFF5E7E, 0xFFB627, 0x2EC4B6, 0x5B8CFF,
                                                    0x9B5DE5, 0xF15BB5, 0x00BBF9};
  Dice dice(13);
  for (int cell = 0; cell < 64; ++cell) {
    if (dice.Next() < 0.15f) continue;
    const V2 centre{(cell % 8) * 32.0f + dice.Range(4, 28), (cell / 8) * 32.0f + dice.Range(4, 28)};
    const int kind = dice.Below(5);
    const V2 turn = Polar(1.0f, -dice.Range(0, kPi));
    const float w = dice.Range(5.0f, 8.0f), h = dice.Range(2.0f, 3.4f);
    const float arc = dice.Range(5.0f, 8.0f);
    const Colour tint = Hex(kColours[static_cast<size_t>(dice.Below(7))]) * dice.Range(0.85f, 1.0f);
    auto piece = [&](V2 p) {
      const V2 q = Rotate(p - centre, turn);
      if (kind == 3) return Len(q) - 3.6f;
      if (kind == 4)
        return SdArc(q, {0, arc * 0.6f}, arc, -kPi / 2, 1.0f) - 1.6f;  // a curl of ribbon
      return SdRoundBox(q, {w, h}, 1.0f);
    };
    pic.Around(centre, 14, [&](V2 p, Colour& c) {
      Over(c, Hex(0x7A3B2E), 0.14f * Coverage(piece(p - V2{1.5f, 2.5f}) - 0.5f));
      Over(c, tint, Coverage(piece(p)));
    });
  }
  return pic.Finish(kFxPictureCorner);
}

}  // namespace

FxEntry ConfettiEntry() {
  return {.name = "Confetti", .build = BuildConfetti, .picture = DrawConfettiPicture};
}

}  // namespace kestrel
