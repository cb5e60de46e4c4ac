// Tunnel: flying down an endless tunnel lined with soft hexagonal tiles whose colours drift
// slowly; the far end fades into darkness and the centre sways a little. A faster speed flies
// forward faster and turns the tunnel faster.
// The look-up tables that map a pixel to its place on the tunnel wall are worked out once, at
// Awake; painting a frame only reads them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildTunnel(platform::Engine& engine, platform::GameObject& slot);

class TunnelFX : public platform::ComponentOf<TunnelFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "TunnelFX";

  TunnelFX() = default;
  // The tables are derived state: a copy works out its own at its Awake.
  TunnelFX(const TunnelFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // Where one pixel lands on the wall, for one position of the centre.
  struct WallPoint {
    uint16_t around;  // angle, a whole turn = 65536
    uint16_t depth;   // distance along the tunnel in texels, with 3 fraction bits
    uint8_t fog;      // 255 = clear, 0 = lost in the dark
    uint8_t level;    // the texture detail level that suits the pixel's footprint
  };

  void BuildWallTables();
  void BuildTileTexture();

  // The centre moves in half-pixel steps: one table for each of the four half-pixel
  // phases, each with a margin around the screen that the centre may sway into.
  std::array<std::vector<WallPoint>, 4> wall_;
  int tableWidth_ = 0;
  // The tile texture and its smaller detail levels, one after the other: each texel holds
  // brightness in the high byte and a hue offset in the low byte.
  std::vector<uint16_t> tiles_;
  std::vector<size_t> levelStart_;
};

}  // namespace kestrel
